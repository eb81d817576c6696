#pragma once

#include <cstdint>
#include <unordered_map>

namespace kivo {

class RowRef;
class StatusChoice;
class TableData;

// The status choice applied to the records of a table. Where the record's status name (StatusText) is
// looked up from the status definitions, each definition is looked at once instead of once per record.
class RecordStatusFilter {
public:
    RecordStatusFilter(const TableData& records, const StatusChoice& choice);
    bool passes(const RowRef& record) const;

private:
    const StatusChoice& choice_;
    int textColumn_ = -1;   // StatusText; -1 when the table has none
    int statusColumn_ = -1; // the status it is looked up by; -1 when it is not a bound lookup
    bool withoutStatus_ = false;
    std::unordered_map<std::int64_t, bool> byStatus_;
};

} // namespace kivo
