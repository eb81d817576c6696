#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

// A fuzz input as a stream that arrives in two reads: the first byte says where the rest is cut.
inline std::pair<std::string_view, std::string_view> twoPieces(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return {};
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::size_t cut = bytes.empty() ? 0 : data[0] % (bytes.size() + 1);
    return {bytes.substr(0, cut), bytes.substr(cut)};
}
