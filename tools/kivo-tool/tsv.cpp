/*
 * Formats table values and names as tab-separated text. Every cell passes through escaped, which
 * turns a backslash, tab, newline or carriage return into a backslash escape and other control
 * bytes into \xHH, so each record stays on one line and tabs only separate cells. Null is written
 * as \N. tsvHeader and tsvCells build the same column list, optionally led by a label column, and
 * writeTsvTable joins them for a whole table.
 */
#include "tsv.h"

#include "common/table_data.h"

#include <cstdio>
#include <ostream>

namespace kivo::tool {

namespace {

void appendHex(std::string& out, unsigned char byte) {
    // Five bytes: the backslash, the x, two hex digits and the terminating null.
    char hex[5];
    std::snprintf(hex, sizeof hex, "\\x%02x", byte);
    out += hex;
}

// In binary mode bytes of 0x80 and above are escaped as well, so a blob byte 0xff becomes "\xff",
// while in text UTF-8 bytes pass through unchanged.
std::string escaped(std::string_view text, bool binary) {
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto byte = static_cast<unsigned char>(ch);
        switch (ch) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            // Other control bytes and DEL are written in hex, so 0x01 becomes "\x01" and 0x7f
            // becomes "\x7f".
            if (byte < 0x20 || byte == 0x7f || (binary && byte >= 0x80))
                appendHex(out, byte);
            else
                out += ch;
        }
    }
    return out;
}

} // namespace

std::string tsvCell(const Value& value, FieldType type) {
    if (value.isNull()) return "\\N";
    // A blob is escaped from its raw bytes, and every other type from the text formatValue gives
    // it.
    if (type == FieldType::Blob) return escaped(value.toString(), true);
    return escaped(formatValue(value, type), false);
}

std::string tsvText(std::string_view text) {
    return escaped(text, false);
}

void writeTsvLine(std::ostream& out, const std::vector<std::string>& cells) {
    for (std::size_t i = 0; i < cells.size(); ++i)
        out << (i ? "\t" : "") << cells[i];
    out << "\n";
}

std::vector<std::string> tsvCells(const TableData& table, const Value* values,
                                  const std::vector<int>& columns, const std::string& lead) {
    std::vector<std::string> cells;
    // An empty lead adds no column, so a plain table dump starts directly with its data columns.
    if (!lead.empty()) cells.push_back(lead);
    // Each index in columns selects both the value and its schema entry, so values must hold an
    // entry at every index listed.
    for (const int c : columns)
        cells.push_back(tsvCell(values[c], table.schema()[c].def.type));
    return cells;
}

std::vector<std::string> tsvHeader(const TableData& table, const std::vector<int>& columns,
                                   const std::string& lead) {
    std::vector<std::string> cells;
    if (!lead.empty()) cells.push_back(lead);
    for (const int c : columns)
        cells.push_back(escaped(table.schema()[c].def.name, false));
    return cells;
}

void writeTsvTable(std::ostream& out, const TableData& table, const std::vector<int>& columns) {
    writeTsvLine(out, tsvHeader(table, columns));
    // Rows are written in natural order, each with its current values.
    for (const RowData* row : table.natural().rows())
        writeTsvLine(out, tsvCells(table, row->cur.get(), columns));
}

} // namespace kivo::tool
