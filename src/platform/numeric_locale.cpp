#include "platform/numeric_locale.h"

#include <cstring>

namespace vorlo {

locale_t c_locale() {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return c;
}

void use_locale_with_c_numbers() {
    // An unknown locale in the environment leaves "C" in place.
    setlocale(LC_ALL, "");
    setlocale(LC_NUMERIC, "C");
}

void keep_c_numbers() {
    const char* numeric = setlocale(LC_NUMERIC, nullptr);
    if (!numeric || std::strcmp(numeric, "C") != 0) setlocale(LC_NUMERIC, "C");
}

CLocaleScope::CLocaleScope() : previous_(uselocale(c_locale())) {}

CLocaleScope::~CLocaleScope() {
    uselocale(previous_);
}

}  // namespace vorlo
