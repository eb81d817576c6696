/*
 * Decides for each record whether its status is among the checked ones, doing the name work once
 * in the constructor. When StatusText is a lookup bound to a key column, each status key maps to a
 * precomputed pass or fail, so passes() reads only the stored key. Otherwise it compares the
 * record's StatusText, or answers the without-status result when the table has no such column.
 * choice_ is a reference, so the StatusChoice must outlive the filter.
 */
#include "client/filter/record_status.h"

#include "client/filter/record_rules.h"
#include "common/table_data.h"

namespace kivo {

RecordStatusFilter::RecordStatusFilter(const TableData& records, const StatusChoice& choice)
    : choice_(choice) {
    withoutStatus_ = choice.passes("");
    textColumn_ = records.schema().find("StatusText");
    if (textColumn_ < 0) return;
    const Column& text = records.schema()[textColumn_];
    if (text.def.kind != FieldKind::Lookup || !text.lookupTable || text.keyColumn < 0) return;
    statusColumn_ = text.keyColumn;
    // The first definition of a status wins, as the lookup finds it.
    for (const RowData* status : text.lookupTable->natural().rows()) {
        const Value& key = status->cur[text.lookupKeyColumn];
        // Null keys are skipped. emplace keeps an existing entry, so a later definition with the
        // same key changes nothing.
        if (!key.isNull())
            byStatus_.emplace(key.toInt(), choice.passes(status->cur[text.lookupResultColumn].textOrEmpty()));
    }
}

bool RecordStatusFilter::passes(const RowRef& record) const {
    if (textColumn_ < 0) return withoutStatus_;
    if (statusColumn_ < 0) return choice_.passes(record.value(textColumn_).textOrEmpty());
    const Value& status = record.stored(statusColumn_);
    if (status.isNull()) return withoutStatus_;
    const auto found = byStatus_.find(status.toInt());
    // A key that no definition names counts like a record without a status.
    return found == byStatus_.end() ? withoutStatus_ : found->second;
}

} // namespace kivo
