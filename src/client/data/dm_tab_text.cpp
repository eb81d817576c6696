/*
 * Splits tab-separated lines into cells, checks that a header qualifies, maps header names to
 * field columns, builds import memos and cuts text to a character limit.
 */
#include "client/data/dm_tab_text.h"

#include "common/text.h"

#include <algorithm>
#include <array>

namespace kivo::tab_text {

// N tabs give N+1 cells. An empty line gives one empty cell, and a trailing tab gives a trailing
// empty cell.
std::vector<std::string> splitCells(std::string_view line) {
    std::vector<std::string> cells;
    for (;;) {
        const auto tab = line.find('\t');
        cells.emplace_back(line.substr(0, tab));
        if (tab == std::string_view::npos) return cells;
        line.remove_prefix(tab + 1);
    }
}

bool qualifies(const std::vector<std::string>& lines) {
    if (lines.size() < 2 || lines.front().find('\t') == std::string::npos) return false;
    const auto cells = splitCells(lines.front());
    return std::any_of(cells.begin(), cells.end(),
                       [](const std::string& c) { return text::upper(c) == "TOPIC"; });
}

std::vector<std::pair<std::string, int>> columnMap(std::string_view header) {
    static constexpr std::array<std::string_view, 5> fields = {"TOPIC", "MEMO", "DUEDATE", "NOTEDUEDATE",
                                                               "STATUS"};
    std::vector<std::pair<std::string, int>> map;
    const auto cells = splitCells(header);
    for (std::size_t i = 0; i < cells.size(); ++i) {
        // Header names match after trimming and upper-casing, so " topic " maps to TOPIC. Unknown
        // names are dropped.
        const std::string name = text::upper(text::trim(cells[i]));
        if (std::find(fields.begin(), fields.end(), name) == fields.end()) continue;
        // The column is 1-based. Example: a header "X\tTOPIC" gives TOPIC column 2.
        const int column = static_cast<int>(i) + 1;
        auto known = std::find_if(map.begin(), map.end(), [&](const auto& p) { return p.first == name; });
        if (known != map.end()) {
            known->second = column;
        } else {
            map.emplace_back(name, column);
        }
    }
    return map;
}

std::string memoWithCell(const std::string& head, std::string_view cell) {
    if (head.find("{\\rtf") != std::string::npos) {
        // The cell is inserted before the last three bytes of the head. Example: a head of 20
        // bytes keeps bytes 0–16, adds the cell and "\par\r\n", then bytes 17–19. A head shorter
        // than 3 bytes takes the cell at its start.
        const auto at = head.size() >= 3 ? head.size() - 3 : 0;
        std::string memo = head.substr(0, at);
        memo.append(cell).append("\\par\r\n").append(head, at);
        return memo;
    }
    std::string memo = head;
    // A plain head gets the cell on a new line after a CRLF.
    memo.append("\r\n").append(cell);
    return memo;
}

std::string_view cutToChars(std::string_view text, std::size_t maxChars) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A character begins at every byte that is not a UTF-8 continuation byte.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && chars++ == maxChars) {
            text = text.substr(0, i);
            break;
        }
    }
    // Stray continuation bytes count as characters of their own.
    while (text::charCount(text) > maxChars)
        text.remove_suffix(1);
    return text;
}

} // namespace kivo::tab_text
