#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Reading tab-separated text dropped on the record grid: a header line naming record fields, then one
// record per line.
namespace kivo::tab_text {

std::vector<std::string> splitCells(std::string_view line);

// At least two lines, a tab in the first one, and one of its cells reads "TOPIC" in upper case.
bool qualifies(const std::vector<std::string>& lines);

// The record fields the header names (TOPIC, MEMO, DUEDATE, NOTEDUEDATE, STATUS) with their 1-based
// column, in header order; a field named twice keeps its last column.
std::vector<std::pair<std::string, int>> columnMap(std::string_view header);

// The memo of an imported record: the cell goes into a rich-text head as a paragraph before its closing
// characters, and below any other head.
std::string memoWithCell(const std::string& head, std::string_view cell);

// The text cut to at most maxChars characters (UTF-8).
std::string_view cutToChars(std::string_view text, std::size_t maxChars);

} // namespace kivo::tab_text
