#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kivo {

// Rights per catalogue as the server and the offline switch pass them: decimal numbers in pairs,
// catalogue number then rights value (-1..4).
using RightsList = std::vector<std::pair<int, int>>;

// Written joined by ";" without blanks: {{0, 4}, {3, 2}} gives "0;4;3;2".
std::string formatRightsList(const RightsList& rights);
// Read with ";" and blanks both separating numbers; empty items are skipped, an item may stand in double
// quotes, an odd last number is ignored, and an item that is not a number ends the list.
RightsList parseRightsList(std::string_view text);

} // namespace kivo
