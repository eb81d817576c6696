/*
 * Splits the version's 64 bits into four 16-bit fields, highest first, joined by dots:
 * 0x0001000200030004 gives 1.2.3.4.
 */
#include "version_text.h"

namespace kivo::tool {

std::string productVersionText(std::int64_t version) {
    const auto bits = static_cast<std::uint64_t>(version);
    const auto high = static_cast<std::uint32_t>(bits >> 32);
    const auto low = static_cast<std::uint32_t>(bits);
    return std::to_string(high >> 16) + "." + std::to_string(high & 0xFFFF) + "." +
           std::to_string(low >> 16) + "." + std::to_string(low & 0xFFFF);
}

} // namespace kivo::tool
