/*
 * Compiles LIKE patterns into item lists and matches UTF-8 text against them one character at a
 * time, not one byte. compileLike produces the items, shapeOf spots patterns that reduce to a
 * plain literal test, and likeMatch runs the general match, backtracking to the last %.
 */
#include "like_pattern.h"

#include <algorithm>

namespace kivo::expression_detail {

namespace {

// The length comes from the lead byte: 0xC3 gives 2, and continuation or invalid bytes count as 1.
// The result is clipped so a truncated sequence at the end never reads past s.
std::size_t charLength(std::string_view s, std::size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t n = b < 0x80             ? 1
                    : (b & 0xE0) == 0xC0 ? 2
                    : (b & 0xF0) == 0xE0 ? 3
                    : (b & 0xF8) == 0xF0 ? 4
                                         : 1;
    return std::min(n, s.size() - i);
}

} // namespace

std::vector<LikeItem> compileLike(std::string_view pattern, std::string_view escape) {
    std::vector<LikeItem> items;
    for (std::size_t i = 0; i < pattern.size();) {
        const auto n = charLength(pattern, i);
        const auto ch = pattern.substr(i, n);
        i += n;
        // The escape is compared as a whole character. Example with escape "\": "a\%" gives
        // Literal a, Literal %. An escape as the last character has nothing after it and is
        // handled like any other character.
        if (!escape.empty() && ch == escape && i < pattern.size()) {
            const auto m = charLength(pattern, i);
            items.push_back({LikeItem::Literal, std::string(pattern.substr(i, m))});
            i += m;
        } else if (ch == "%") {
            // Consecutive % collapse into one Any, so "a%%b" gives a, Any, b.
            if (items.empty() || items.back().kind != LikeItem::Any) items.push_back({LikeItem::Any, {}});
        } else if (ch == "_") {
            items.push_back({LikeItem::One, {}});
        } else {
            items.push_back({LikeItem::Literal, std::string(ch)});
        }
    }
    return items;
}

// "%abc%" gives Contains "abc", "abc%" gives Prefix and an empty pattern gives Exact "". A lone
// "%" gives Suffix with an empty literal, because once the leading Any is consumed nothing is left
// to be trailing. A _ or an inner % returns the shape as first constructed.
LikeShape shapeOf(const std::vector<LikeItem>& items) {
    LikeShape shape;
    std::size_t begin = 0, end = items.size();
    const bool leading = end > 0 && items[0].kind == LikeItem::Any;
    if (leading) ++begin;
    const bool trailing = end > begin && items[end - 1].kind == LikeItem::Any;
    if (trailing) --end;
    for (std::size_t i = begin; i < end; ++i) {
        if (items[i].kind != LikeItem::Literal) return shape;
        shape.literal += items[i].bytes;
    }
    shape.kind = leading && trailing ? LikeShape::Contains
                 : leading           ? LikeShape::Suffix
                 : trailing          ? LikeShape::Prefix
                                     : LikeShape::Exact;
    return shape;
}

bool likeMatch(std::string_view s, const std::vector<LikeItem>& p) {
    std::size_t si = 0, pi = 0;
    std::size_t starP = std::string::npos, starS = 0;
    // A mismatch returns to the last Any, lets it swallow one more character of s, and retries
    // from the item after it. For "a%c" against "abxc", the Any first takes nothing, then b, then
    // x, and c then matches.
    while (si < s.size()) {
        if (pi < p.size() && p[pi].kind != LikeItem::Any) {
            const auto n = charLength(s, si);
            if (p[pi].kind == LikeItem::One || s.substr(si, n) == p[pi].bytes) {
                si += n;
                ++pi;
                continue;
            }
        } else if (pi < p.size()) {
            starP = pi++;
            starS = si;
            continue;
        }
        if (starP == std::string::npos) return false;
        pi = starP + 1;
        starS += charLength(s, starS);
        si = starS;
    }
    // Trailing Any items match the empty rest of s.
    while (pi < p.size() && p[pi].kind == LikeItem::Any)
        ++pi;
    return pi == p.size();
}

} // namespace kivo::expression_detail
