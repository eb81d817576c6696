#pragma once

#include "row.h"
#include "value.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kivo {

struct IndexDef {
    std::string name;
    std::string fields;        // "A;B;C"
    std::string descFields;    // fields of `fields` sorted descending
    std::string caseInsFields; // fields of `fields` compared without regard to case
    bool descending = false;   // every field descending
    bool caseInsensitive = false;
    bool unique = false;
};

struct IndexPart {
    int column;
    bool descending = false;
    bool noCase = false;
    bool operator==(const IndexPart&) const = default;
};

// The visible rows of a table in one order, kept sorted as rows change. Ties are broken by the row's
// serial, so the order is total and a given row can be found by binary search.
class RowIndex {
public:
    RowIndex(std::vector<IndexPart> parts, bool unique) : parts_(std::move(parts)), unique_(unique) {}

    const std::vector<IndexPart>& parts() const { return parts_; }
    bool unique() const { return unique_; }
    const std::vector<RowData*>& rows() const { return rows_; }
    std::uint64_t version() const { return version_; }

    // Order of two rows given by their values and serials.
    int compare(const Value* a, std::uint64_t serialA, const Value* b, std::uint64_t serialB) const;
    // Order of a row against a key of the first keyCount parts (no serial involved).
    int compareKey(const Value* row, const Value* key, std::size_t keyCount, bool partialText = false) const;
    bool keysDiffer(const Value* a, const Value* b) const;

    void build(const std::vector<RowData*>& visibleRows);
    void clear();
    // A stale index holds no rows and is not maintained until it is built again.
    void markStale() {
        rows_.clear();
        rows_.shrink_to_fit();
        built_ = false;
        ++version_;
    }
    bool built() const { return built_; }
    void insert(RowData* row);
    void remove(RowData* row, const Value* oldValues);
    // Position at which a row with these values and serial stands (or would stand).
    std::size_t lowerBound(const Value* values, std::uint64_t serial) const;
    std::pair<std::size_t, std::size_t> equalRange(const Value* key, std::size_t keyCount) const;

    // Sorts rows of this table in this index's order.
    void sortRows(std::vector<RowData*>& rows) const;

private:
    bool tryFastSort(std::vector<RowData*>& rows) const;
    bool tryFoldedSort(std::vector<RowData*>& rows) const;

    std::vector<IndexPart> parts_;
    bool unique_;
    std::vector<RowData*> rows_;
    std::uint64_t version_ = 0;
    bool built_ = true;
};

} // namespace kivo
