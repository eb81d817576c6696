/*
 * UTF-8 helpers for the rest of the program: a decoder and encoder for single code points, a
 * simple one-to-one case mapping over ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic, and
 * functions built on them that fold, upper-case, count characters, compare without case and trim.
 * Invalid bytes are passed through unchanged by both the mapping functions and the comparison, so
 * compareNoCase always orders texts exactly as the bytes of their folded forms would.
 */
#include "text.h"

#include <cstdint>

namespace kivo::text {
namespace {

struct Decoded {
    char32_t cp;
    std::size_t length;
};

// Returns the code point at byte i and how many bytes it took; a bad lead byte, a missing or
// malformed continuation, or a truncated sequence yields U+FFFD with length 1, so callers move on
// by one byte. Example: C3 A9 gives ((0x03 << 6) | 0x29) = 0xE9 with length 2.
Decoded decode(std::string_view s, std::size_t i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) return {b0, 1};
    // The six payload bits of the k-th continuation byte, or -1 when it lies past the end or is
    // not of the form 10xxxxxx.
    auto cont = [&](std::size_t k) -> int {
        if (i + k >= s.size()) return -1;
        const auto b = static_cast<unsigned char>(s[i + k]);
        return (b & 0xC0) == 0x80 ? (b & 0x3F) : -1;
    };
    if ((b0 & 0xE0) == 0xC0) {
        const int c1 = cont(1);
        if (c1 >= 0) return {static_cast<char32_t>(((b0 & 0x1F) << 6) | c1), 2};
    } else if ((b0 & 0xF0) == 0xE0) {
        const int c1 = cont(1), c2 = c1 >= 0 ? cont(2) : -1;
        if (c2 >= 0) return {static_cast<char32_t>(((b0 & 0x0F) << 12) | (c1 << 6) | c2), 3};
    } else if ((b0 & 0xF8) == 0xF0) {
        const int c1 = cont(1), c2 = c1 >= 0 ? cont(2) : -1, c3 = c2 >= 0 ? cont(3) : -1;
        if (c3 >= 0) return {static_cast<char32_t>(((b0 & 0x07) << 18) | (c1 << 12) | (c2 << 6) | c3), 4};
    }
    return {0xFFFD, 1};
}

// Picks one to four bytes by the size of cp; the lead byte carries the high bits and each
// continuation byte six more.
void encode(char32_t cp, std::string& out) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

char32_t toLower(char32_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32; // Latin-1
    if (c >= 0x100 && c <= 0x17F) {                           // Latin Extended-A
        // In these two ranges the capital has the odd code and the small letter follows it (0x139
        // -> 0x13A); in the rest of the block the capital is even (0x100 -> 0x101).
        if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c % 2 == 1) ? c + 1 : c;
        if (c == 0x178) return 0xFF;
        if (c >= 0x100 && c <= 0x137) return (c % 2 == 0) ? c + 1 : c;
        if (c >= 0x14A && c <= 0x177) return (c % 2 == 0) ? c + 1 : c;
        return c;
    }
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32; // Greek
    if (c == 0x386) return 0x3AC;
    if (c >= 0x388 && c <= 0x38A) return c + 37;
    if (c == 0x38C) return 0x3CC;
    if (c == 0x38E || c == 0x38F) return c + 63;
    // Final sigma folds to the ordinary small sigma, so both forms compare equal.
    if (c == 0x3C2) return 0x3C3;                // final sigma
    if (c >= 0x410 && c <= 0x42F) return c + 32; // Cyrillic
    if (c >= 0x400 && c <= 0x40F) return c + 80;
    return c;
}

char32_t toUpper(char32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - 32 : c;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
    if (c == 0xFF) return 0x178;
    if (c >= 0x100 && c <= 0x17F) {
        // Mirrors toLower: the small letter of each pair steps back by one to its capital.
        if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c % 2 == 0) ? c - 1 : c;
        if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) return (c % 2 == 1) ? c - 1 : c;
        return c;
    }
    if (c >= 0x3B1 && c <= 0x3CB && c != 0x3C2) return c - 32;
    // Final sigma has no capital of its own and upper-cases to the ordinary capital sigma.
    if (c == 0x3C2) return 0x3A3;
    if (c == 0x3AC) return 0x386;
    if (c >= 0x3AD && c <= 0x3AF) return c - 37;
    if (c == 0x3CC) return 0x38C;
    if (c == 0x3CD || c == 0x3CE) return c - 63;
    if (c >= 0x430 && c <= 0x44F) return c - 32;
    if (c >= 0x450 && c <= 0x45F) return c - 80;
    return c;
}

template <typename Map> std::string mapChars(std::string_view s, Map map) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const auto d = decode(s, i);
        // A real U+FFFD in the input decodes with length 3, so only a one-byte failure is copied
        // raw instead of being replaced.
        if (d.cp == 0xFFFD && d.length == 1 && static_cast<unsigned char>(s[i]) >= 0x80) {
            out.push_back(s[i]); // keep invalid bytes as they are
        } else {
            encode(map(d.cp), out);
        }
        i += d.length;
    }
    return out;
}

} // namespace

// Each ASCII byte, each decoded sequence and each invalid byte counts as one; "aé" is three bytes
// but two characters.
std::size_t charCount(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        i += b < 0x80 ? 1 : decode(s, i).length;
        ++n;
    }
    return n;
}

std::string fold(std::string_view s) {
    return mapChars(s, toLower);
}
std::string upper(std::string_view s) {
    return mapChars(s, toUpper);
}

namespace {
// The bytes of fold(s), one at a time, without building the folded text.
class FoldedBytes {
public:
    // Yields the same bytes as fold(s) one by one: ASCII is lowered directly, while a multi-byte
    // character is decoded, lowered and re-encoded into buf_, then served one byte per call while
    // pos_ < len_.
    explicit FoldedBytes(std::string_view s) : s_(s) {}
    // The next byte, or -1 at the end.
    int next() {
        if (pos_ < len_) return static_cast<unsigned char>(buf_[pos_++]);
        if (i_ >= s_.size()) return -1;
        const auto b = static_cast<unsigned char>(s_[i_]);
        if (b < 0x80) {
            ++i_;
            return static_cast<int>(toLower(b));
        }
        const auto d = decode(s_, i_);
        i_ += d.length;
        // Matches mapChars, which also keeps an invalid byte unchanged.
        if (d.cp == 0xFFFD && d.length == 1) return b; // an invalid byte stays as it is
        std::string out;
        encode(toLower(d.cp), out);
        len_ = static_cast<int>(out.size());
        for (int k = 0; k < len_; ++k)
            buf_[k] = out[static_cast<std::size_t>(k)];
        // Byte 0 is returned now, so the next call continues at byte 1.
        pos_ = 1;
        return static_cast<unsigned char>(buf_[0]);
    }

private:
    std::string_view s_;
    std::size_t i_ = 0;
    char buf_[4] = {};
    int len_ = 0, pos_ = 0;
};
} // namespace

// Exactly the byte order of fold(a) against fold(b), so that folded keys sort as this compares.
int compareNoCase(std::string_view a, std::string_view b) {
    std::size_t i = 0;
    const std::size_t common = std::min(a.size(), b.size());
    // While both bytes are ASCII, their folded bytes are the lowered bytes themselves; at the
    // first non-ASCII byte the remaining text, which starts at a character boundary, goes to
    // FoldedBytes.
    while (i < common) { // ASCII fast path
        const auto ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[i]);
        if (ca >= 0x80 || cb >= 0x80) break;
        const auto la = toLower(ca), lb = toLower(cb);
        if (la != lb) return la < lb ? -1 : 1;
        ++i;
    }
    FoldedBytes x(a.substr(i)), y(b.substr(i));
    for (;;) {
        const int cx = x.next(), cy = y.next();
        if (cx != cy) return cx < cy ? -1 : 1;
        // Both streams ended together; if only one had ended, its -1 would sort before any byte,
        // so a prefix sorts first.
        if (cx < 0) return 0;
    }
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    return compareNoCase(a, b) == 0;
}

// Strips only ASCII whitespace and returns a view into s, valid only as long as s.
std::string_view trim(std::string_view s) {
    const auto isSpace = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
    };
    while (!s.empty() && isSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

} // namespace kivo::text
