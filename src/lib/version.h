#pragma once
namespace vorlo {
inline constexpr const char* kProductName = "vorlo bot";
inline constexpr const char* kVersion = "0.4.0";
inline constexpr const char* kBundleId = "com.quorvaneovald.fenu";
}  // namespace vorlo
