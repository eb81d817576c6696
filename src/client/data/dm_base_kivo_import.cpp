/*
 * Turns tab-separated text into new records. The header line maps column names to record fields;
 * each later line with a long enough TOPIC becomes one record. STATUS names are looked up in the
 * status table, and MEMO goes into the new record's memo head. Other fields are written according
 * to their type.
 */
#include "client/data/dm_base_kivo.h"
#include "client/data/dm_tab_text.h"
#include "common/text.h"

#include <optional>

namespace kivo {
namespace {

// The key of the status with this name, any case; one of the record's own catalogue comes first.
Value statusKeyByName(Dataset& statuses, std::string_view name, const Value& kdb,
                      const std::string& keyField) {
    // Only rows in the status table's current view are searched. An exact catalogue match returns
    // at once; otherwise the first name match is returned. The result is null when no name
    // matches.
    const int nameColumn = statuses.fieldIndex("NAME");
    const int kdbColumn = statuses.fieldIndex("KDB_ID");
    const int keyColumn = statuses.fieldIndex(keyField);
    Value found;
    for (int i = 0; i < statuses.recordCount(); ++i) {
        const RowRef row = statuses.rowAt(i);
        if (!text::equalsNoCase(row.value(nameColumn).textOrEmpty(), name)) continue;
        if (row.value(kdbColumn) == kdb) return row.value(keyColumn);
        if (found.isNull()) found = row.value(keyColumn);
    }
    return found;
}

} // namespace

int DmBaseKivo::importTabText(const std::vector<std::string>& lines) {
    // -1 tells the caller the text is not in this format, which is different from 0 records made.
    if (!tab_text::qualifies(lines)) return -1;
    const auto columns = tab_text::columnMap(lines.front());
    int topicColumn = 0;
    for (const auto& [name, column] : columns)
        if (name == "TOPIC") topicColumn = column;

    int made = 0;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const auto cells = tab_text::splitCells(lines[i]);
        // Columns are 1-based. A line with fewer cells than the column yields an empty cell.
        const auto cell = [&cells](int column) -> std::string_view {
            return static_cast<std::size_t>(column) <= cells.size() ? std::string_view(cells[column - 1])
                                                                    : "";
        };
        // Lines whose trimmed topic has 4 or fewer characters make no record. Example: "Test" is
        // skipped and "Tests" is imported.
        if (text::charCount(text::trim(cell(topicColumn))) <= 4) continue;

        Dataset& records = recordTable();
        newRecord();
        try {
            std::optional<std::string_view> memo;
            for (const auto& [name, column] : columns) {
                const std::string_view value = cell(column);
                if (name == "STATUS") {
                    const Value key =
                        statusKeyByName(statusTable(), text::trim(value), records.value("KDB_ID"), keyField_);
                    // An unknown status name leaves STATUS at the new record's default.
                    if (!key.isNull()) records.setValue("STATUS", key);
                    continue;
                }
                if (name == "MEMO") {
                    memo = value;
                    continue;
                }
                const Field field = records.field(name);
                // A string is cut to the field's size in characters, and a blob takes the whole
                // cell. A date is written only when it parses. Fields of any other type are
                // ignored.
                if (field.type() == FieldType::String) {
                    records.setValue(name,
                                     tab_text::cutToChars(value, static_cast<std::size_t>(field.size())));
                } else if (field.type() == FieldType::Blob) {
                    records.setValue(name, value);
                } else if (field.type() == FieldType::DateTime) {
                    if (const auto when = datetime::parseDateTime(value)) records.setValue(name, *when);
                }
            }
            // The memo is written before the record is posted: a filtered record view may not keep the
            // posted record current for a second edit.
            if (memo) records.setValue("MEMO", tab_text::memoWithCell(newRecordMemoText(), *memo));
            records.post();
        } catch (...) {
            records.cancel();
            throw;
        }
        ++made;
    }
    return made;
}

} // namespace kivo
