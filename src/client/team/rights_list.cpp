/*
 * Converts a rights list to and from its flat text form. Formatting writes the pairs as one
 * ";"-joined sequence of numbers. Parsing first splits the text into numbers and only afterwards
 * groups them into pairs.
 */
#include "client/team/rights_list.h"

#include <charconv>

namespace kivo {

std::string formatRightsList(const RightsList& rights) {
    std::string out;
    for (const auto& [kdb, value] : rights) {
        if (!out.empty()) out += ';';
        out += std::to_string(kdb) + ";" + std::to_string(value);
    }
    return out;
}

RightsList parseRightsList(std::string_view text) {
    std::vector<int> numbers;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ';' || text[i] == ' '))
            ++i;
        // Trailing separators end the loop here instead of producing an empty item.
        if (i >= text.size()) break;
        std::size_t end = i;
        while (end < text.size() && text[end] != ';' && text[end] != ' ')
            ++end;
        std::string_view item = text.substr(i, end - i);
        i = end;
        // Quotes are stripped only when both ends carry them; "\"\"" becomes empty and is skipped.
        if (item.size() >= 2 && item.front() == '"' && item.back() == '"')
            item = item.substr(1, item.size() - 2);
        if (item.empty()) continue;
        int n = 0;
        const auto [p, ec] = std::from_chars(item.data(), item.data() + item.size(), n);
        // A non-number, an overflow, or trailing text such as "3x" stops reading, and the numbers
        // read so far are kept: "0;4;x;3;2" gives {{0, 4}}.
        if (ec != std::errc() || p != item.data() + item.size()) break;
        numbers.push_back(n);
    }
    RightsList rights;
    // The test k + 1 < size drops an odd last number, so "0;4;3" gives {{0, 4}}.
    for (std::size_t k = 0; k + 1 < numbers.size(); k += 2)
        rights.emplace_back(numbers[k], numbers[k + 1]);
    return rights;
}

} // namespace kivo
