#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kivo {

// A list of row keys as it travels (the rows a change delta deleted): the count (varint), then each key
// (zigzag). Reading throws WireError for bytes that are not such a list.
std::string encodeKeyList(const std::vector<std::int64_t>& keys);
std::vector<std::int64_t> decodeKeyList(std::string_view bytes);

} // namespace kivo
