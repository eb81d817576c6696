#pragma once

// LIKE patterns: % stands for any run of characters, _ for one character. Characters are UTF-8
// sequences, compared byte for byte.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kivo::expression_detail {

struct LikeItem {
    enum Kind : std::uint8_t { Literal, One, Any } kind;
    std::string bytes; // one character, for Literal
};

// Splits a pattern into items; a character after the escape character is always a literal.
std::vector<LikeItem> compileLike(std::string_view pattern, std::string_view escape);

// Most patterns are a literal with % at one or both ends: those are matched with plain text search.
struct LikeShape {
    enum Kind : std::uint8_t { General, Exact, Prefix, Suffix, Contains } kind = General;
    std::string literal;
};

LikeShape shapeOf(const std::vector<LikeItem>& items);

// True when the whole of s matches the pattern.
bool likeMatch(std::string_view s, const std::vector<LikeItem>& p);

} // namespace kivo::expression_detail
