#pragma once

#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kivo {

// The fixed little-endian records of private files (version mark, lock record): numbers of 1, 4 and 8
// bytes, doubles, and texts as a 32-bit length followed by the bytes.
class RecordWriter {
public:
    void u8(std::uint8_t v) { out_.push_back(static_cast<char>(v)); }
    void u32(std::uint32_t v) { little(v, 4); }
    void u64(std::uint64_t v) { little(v, 8); }
    void f64(double v) { little(std::bit_cast<std::uint64_t>(v), 8); }
    void text(std::string_view s) {
        u32(static_cast<std::uint32_t>(s.size()));
        out_.append(s);
    }
    std::string take() { return std::move(out_); }

private:
    void little(std::uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            u8(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    std::string out_;
};

// Reads such a record; every read is empty once the bytes run out (and stays so).
class RecordReader {
public:
    explicit RecordReader(std::string_view bytes) : bytes_(bytes) {}

    std::optional<std::uint8_t> u8() {
        const auto v = little(1);
        return v ? std::optional<std::uint8_t>(static_cast<std::uint8_t>(*v)) : std::nullopt;
    }
    std::optional<std::uint32_t> u32() {
        const auto v = little(4);
        return v ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(*v)) : std::nullopt;
    }
    std::optional<std::uint64_t> u64() { return little(8); }
    std::optional<std::string> text() {
        const auto n = u32();
        if (!n || *n > bytes_.size() - at_) return fail<std::string>();
        std::string s(bytes_.substr(at_, *n));
        at_ += *n;
        return s;
    }
    bool atEnd() const { return at_ == bytes_.size(); }

private:
    std::optional<std::uint64_t> little(std::size_t n) {
        if (n > bytes_.size() - at_) return fail<std::uint64_t>();
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < n; ++i)
            v |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(bytes_[at_ + i])) << (8 * i);
        at_ += n;
        return v;
    }
    template <typename T> std::optional<T> fail() {
        at_ = bytes_.size();
        return std::nullopt;
    }

    std::string_view bytes_;
    std::size_t at_ = 0;
};

} // namespace kivo
