#pragma once

#include "value.h"

#include <cstdint>
#include <memory>
#include <string_view>

namespace kivo {

class TableData;

enum class RowState : std::uint8_t {
    Unmodified = 0, // as loaded or accepted
    Inserted = 1,   // new since the last accept; pending
    Modified = 2,   // changed since the last accept; original values kept; pending
    Deleted = 3,    // deleted since the last accept; original values kept; pending
    Discarded = 4,  // inserted and deleted again, or freed: not visible, not pending
};

// One row of a table. Rows never move in memory while their table lives; a freed row gets serial 0.
struct RowData {
    std::uint64_t serial = 0; // identity, and the natural (arrival) order
    std::uint64_t logSeq = 0; // order of the first pending change; 0 when the row is not pending
    RowState state = RowState::Discarded;
    std::unique_ptr<Value[]> cur;  // current values, one per column
    std::unique_ptr<Value[]> orig; // original values of a Modified or Deleted row that existed before

    bool visible() const {
        return state == RowState::Unmodified || state == RowState::Inserted || state == RowState::Modified;
    }
    bool pending() const {
        return state == RowState::Inserted || state == RowState::Modified || state == RowState::Deleted;
    }
    const Value* originalValues() const { return orig ? orig.get() : cur.get(); }
};

using RowHandle = const RowData*;

// A read view of one row (or of an edit buffer) of a table.
class RowRef {
public:
    RowRef(const TableData* table, const Value* values, const RowData* row = nullptr)
        : table_(table), values_(values), row_(row) {}

    // The field's value; lookup fields are looked up.
    Value value(int column) const;
    Value value(std::string_view name) const;
    const Value& stored(int column) const { return values_[column]; }
    const Value* values() const { return values_; }
    RowHandle row() const { return row_; }
    const TableData& table() const { return *table_; }

private:
    const TableData* table_;
    const Value* values_;
    const RowData* row_;
};

} // namespace kivo
