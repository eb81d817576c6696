#pragma once

#include "client/filter/record_id_set.h"
#include "client/filter/record_id_table.h"
#include "common/row.h"

#include <cstdint>
#include <vector>

namespace kivo {

class TableData;

// The result set as the filter test reads it for every row of the record table: a flat copy of the IDs
// and, for each row the table held when it was made, whether its record is in the result, found by the
// row's serial number without reading the row. Rows made since and edit buffers are looked up by their
// key; a record's key does not change while its row lives.
class ResultLookup {
public:
    // Made from the result, reading the key of every row.
    void rebuild(const RecordIdSet& result, const TableData& records, int keyColumn);
    // Made while a computation goes through the rows: startRows, noteRow for each row whose record is in
    // the result (the others are out), then takeIds with the result it made.
    void startRows(const TableData& records);
    void noteRow(const RowData* row) { bySerial_[row->serial - firstSerial_] = in; }
    void takeIds(const RecordIdSet& result);

    bool contains(std::int32_t recordId) const;
    bool containsRow(const RowRef& row, int keyColumn) const;

private:
    enum : std::uint8_t { unknown = 0, out = 1, in = 2 };

    RecordIdTable ids_{0};
    bool zeroInResult_ = false;
    std::uint64_t firstSerial_ = 0;
    std::vector<std::uint8_t> bySerial_;
};

} // namespace kivo
