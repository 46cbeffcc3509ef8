// A provider reached past the exchange layer, and a venue question asked here.
#include "exchange/providers/binance_http.h"
#include "platform/clock.h"

bool live_path(const char* id) {
    return std::string_view(id) == "binance";
}
