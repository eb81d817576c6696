#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kivo::zlib {

// A zlib stream (RFC 1950) at the default level.
std::string compress(std::string_view data, int level = -1);
// The inflated bytes, or nothing when the input is not a complete zlib stream or inflates beyond maxSize.
std::optional<std::string> decompress(std::string_view data, std::size_t maxSize = 256u << 20);

} // namespace kivo::zlib
