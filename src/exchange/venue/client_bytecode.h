#pragma once
// The venue client bundle (js/), compiled to engine bytecode at build time.
#include <cstdint>
#include <span>

namespace vorlo::exchange {

std::span<const uint8_t> venue_client_bytecode();

}  // namespace vorlo::exchange
