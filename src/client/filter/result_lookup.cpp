/*
 * Answers whether a record is in the filter result in two forms: a RecordIdTable of the IDs, and
 * one byte per row serial marking rows known to be in or out. rebuild() fills both from a finished
 * result; a computation can instead call startRows, noteRow and takeIds in that order.
 * containsRow() trusts the serial bytes when they know the row and falls back to the row's key
 * otherwise.
 */
#include "client/filter/result_lookup.h"

#include "common/table_data.h"

namespace kivo {

void ResultLookup::rebuild(const RecordIdSet& result, const TableData& records, int keyColumn) {
    takeIds(result);
    startRows(records);
    for (const RowData* row : records.natural().rows())
        if (contains(static_cast<std::int32_t>(row->cur[keyColumn].toInt()))) noteRow(row);
}

void ResultLookup::startRows(const TableData& records) {
    const auto& rows = records.natural().rows();
    bySerial_.clear();
    if (rows.empty()) return;
    // The natural order is the order of the serial numbers; rows between them that are not visible stay
    // unknown.
    firstSerial_ = rows.front()->serial;
    // Serials 10, 12 and 13 give four bytes: offsets 0, 2 and 3 are out, and offset 1 stays
    // unknown.
    bySerial_.assign(rows.back()->serial - firstSerial_ + 1, unknown);
    for (const RowData* row : rows)
        bySerial_[row->serial - firstSerial_] = out;
}

void ResultLookup::takeIds(const RecordIdSet& result) {
    ids_ = RecordIdTable(result.size());
    for (std::int32_t id : result)
        ids_.insert(id);
    // RecordIdTable cannot hold 0, so whether 0 is in the result is kept separately here.
    zeroInResult_ = result.contains(0);
}

bool ResultLookup::contains(std::int32_t recordId) const {
    return recordId == 0 ? zeroInResult_ : ids_.contains(recordId);
}

bool ResultLookup::containsRow(const RowRef& row, int keyColumn) const {
    // The lower-bound check keeps the unsigned subtraction from wrapping for rows below
    // firstSerial_. With an empty table, every row goes by its key.
    if (const RowData* data = row.row(); data && data->serial >= firstSerial_) {
        const std::uint64_t at = data->serial - firstSerial_;
        if (at < bySerial_.size() && bySerial_[at] != unknown) return bySerial_[at] == in;
    }
    return contains(static_cast<std::int32_t>(row.stored(keyColumn).toInt()));
}

} // namespace kivo
