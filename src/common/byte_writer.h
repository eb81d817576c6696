#pragma once

#include <bit>
#include <cstdint>
#include <string>
#include <string_view>

namespace kivo {

// The byte encodings of table packets and wire messages: little-endian numbers, varints (7 bits a byte,
// high bit = more), zigzag for signed numbers, and texts as a varint length followed by the bytes.
class ByteWriter {
public:
    void bytes(const void* p, std::size_t n) { out_.append(static_cast<const char*>(p), n); }
    void u8(std::uint8_t v) { out_.push_back(static_cast<char>(v)); }
    void varint(std::uint64_t v) {
        char buf[10];
        int n = 0;
        while (v >= 0x80) {
            buf[n++] = static_cast<char>((v & 0x7F) | 0x80);
            v >>= 7;
        }
        buf[n++] = static_cast<char>(v);
        out_.append(buf, static_cast<std::size_t>(n));
    }
    void zigzag(std::int64_t v) {
        varint((static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63));
    }
    void text(std::string_view s) {
        varint(s.size());
        out_.append(s);
    }
    void f64(double d) {
        const auto bits = std::bit_cast<std::uint64_t>(d);
        for (int i = 0; i < 8; ++i)
            u8(static_cast<std::uint8_t>(bits >> (8 * i)));
    }
    void reserve(std::size_t n) { out_.reserve(n); }
    std::string take() { return std::move(out_); }
    std::string_view view() const { return out_; }

private:
    std::string out_;
};

} // namespace kivo
