/*
 * Derives the next running number for new rows from sorted indexes of a TableData. highestInGroup
 * takes a two-part index of group and value, finds the group's rows with equalRange on the first
 * part, and reads the last non-null value from the end of that range. plusOne then clamps the
 * result into int range and adds one.
 */
#include "running_numbers.h"

#include "table_data.h"

#include <algorithm>

namespace kivo::running_numbers {
namespace {

struct Span {
    std::int64_t highest = 0;
    std::size_t count = 0;
};

// Highest value of `valueField` and the number of rows among the rows whose `groupField` equals group.
Span highestInGroup(TableData& table, const char* groupField, std::int64_t group, const char* valueField) {
    const int g = table.schema().require(groupField);
    const int v = table.schema().require(valueField);
    auto& idx = table.index({IndexPart{g}, IndexPart{v}});
    const Value key(group);
    auto [lo, hi] = idx.equalRange(&key, 1);
    Span s;
    s.count = hi - lo;
    // Walking back from the end of the group range skips nulls. An empty group leaves highest and
    // count at 0, and the caller then gets 1.
    for (auto i = hi; i > lo; --i) {
        const Value& val = idx.rows()[i - 1]->cur[v];
        if (!val.isNull()) {
            s.highest = val.toInt();
            break;
        }
    }
    return s;
}

int plusOne(std::int64_t n) {
    // A negative highest value gives 1, and a very large one gives INT32_MAX without an int
    // overflow.
    return static_cast<int>(std::clamp<std::int64_t>(n, 0, INT32_MAX - 1) + 1);
}

} // namespace

int nextRecordNr(TableData& records, int kdb) {
    return plusOne(highestInGroup(records, "KDB_ID", kdb, "ID_NR").highest);
}

int nextAttachmentNr(TableData& attachments, int kdb) {
    const auto s = highestInGroup(attachments, "KDB_ID", kdb, "ID_NR");
    // Taking the larger of the highest number and the row count keeps repeated numbers from being
    // handed out again. For example, numbers 1, 1 and 2 give max(2, 3) + 1 = 4.
    return plusOne(std::max<std::int64_t>(s.highest, static_cast<std::int64_t>(s.count)));
}

int nextLinkId(TableData& links) {
    const int id = links.schema().require("ID");
    // The last non-null ID in this single-part index is the highest. With no IDs at all, the
    // answer is 1.
    auto& idx = links.index({IndexPart{id}});
    for (auto it = idx.rows().rbegin(); it != idx.rows().rend(); ++it)
        if (!(*it)->cur[id].isNull()) return plusOne((*it)->cur[id].toInt());
    return 1;
}

int nextLinkSortNr(TableData& links, std::int32_t recordId) {
    const auto s = highestInGroup(links, "RECORD_ID", recordId, "SORTNR");
    return plusOne(std::max<std::int64_t>(s.highest, static_cast<std::int64_t>(s.count)));
}

} // namespace kivo::running_numbers
