#pragma once

#include "common/field.h"
#include "common/value.h"

#include <iosfwd>
#include <string>
#include <vector>

namespace kivo {
class TableData;
}

namespace kivo::tool {

// One cell of tab-separated output: null as \N, the empty text as nothing; dates, times and booleans as
// the grid shows them. Text escapes the backslash, tab, line breaks and other control bytes (\\, \t, \n,
// \r, \xHH); a blob shows every byte outside printable ASCII as \xHH.
std::string tsvCell(const Value& value, FieldType type);
// Text as a cell.
std::string tsvText(std::string_view text);

// The cells joined by tabs, ended by a line break.
void writeTsvLine(std::ostream& out, const std::vector<std::string>& cells);

// The columns' names as a header line, then the rows of the table (current values) in their natural order.
void writeTsvTable(std::ostream& out, const TableData& table, const std::vector<int>& columns);

// The columns' names, after a leading cell when it is not empty.
std::vector<std::string> tsvHeader(const TableData& table, const std::vector<int>& columns,
                                   const std::string& lead = {});
// The cells of one row's values in the given columns, after a leading cell when it is not empty.
std::vector<std::string> tsvCells(const TableData& table, const Value* values,
                                  const std::vector<int>& columns, const std::string& lead = {});

} // namespace kivo::tool
