/*
 * Builds, from one refused change and its table, the rows, columns, titles, actions and cell texts
 * the reconcile dialog shows. The constructor walks the table's fields once and stores, for each
 * field it keeps, the original value, the value the change wanted and any differing server value.
 * It sets hasConflict_ when any server value differs. columns(), actions(), visibleRows() and
 * cellText() then read only these stored rows, so the table is not consulted after construction.
 */
#include "client/team/reconcile_form.h"

#include "client/app/format.h"
#include "common/row.h"

namespace kivo {

namespace {
// Any kind other than Insert or Delete falls through to "Modified", so the word is never empty.
const char* wordFor(UpdateKind kind) {
    switch (kind) {
    case UpdateKind::Insert:
        return "Inserted";
    case UpdateKind::Delete:
        return "Deleted";
    case UpdateKind::Modify:
        break;
    }
    return "Modified";
}
} // namespace

ReconcileForm::ReconcileForm(Dataset& table, const ReconcileError& error)
    : kind_(error.kind), caption_(formatMessage(std::string("Update Error - %s"), table.name())),
      kindWord_(wordFor(error.kind)), message_(error.message) {
    // row may be null, and so may either of its cur and orig arrays; a missing side reads as a
    // null Value, which the dialog shows as "<Unchanged>".
    const RowData* row = error.row;
    for (int c = 0; c < table.fieldCount(); ++c) {
        const FieldDef& def = table.schema()[c].def;
        // Calculated and lookup fields are left out, but c still counts them, so f.column and the
        // index into serverValues remain the table's column position.
        if (def.kind == FieldKind::Calculated || def.kind == FieldKind::Lookup) continue;
        FieldRow f;
        f.column = c;
        f.name = def.name;
        f.binary = def.type == FieldType::Blob;
        const Value current = row && row->cur ? row->cur[c] : Value();
        const Value original = row && row->orig ? row->orig[c] : Value();
        f.original = original;
        // Deleted: newValue shows the original. Inserted: always the current value. Modified: the
        // current value only when it differs from the original; otherwise it stays null, which
        // shows "<Unchanged>" and is hidden under "only changed".
        if (kind_ == UpdateKind::Delete)
            f.newValue = original;
        else if (kind_ == UpdateKind::Insert || compareValues(current, original) != 0)
            f.newValue = current;
        if (static_cast<std::size_t>(c) < error.serverValues.size()) {
            const Value& server = error.serverValues[static_cast<std::size_t>(c)];
            // A server value counts only when it is non-null and differs from the base, which is
            // the current value for an insert and the original otherwise. For a modify with
            // original 5, current 7 and server 6, the conflict is 6; with server 5 there is none.
            const Value& base = kind_ == UpdateKind::Insert ? current : original;
            if (!server.isNull() && compareValues(server, base) != 0) {
                f.conflict = server;
                hasConflict_ = true;
            }
        }
        rows_.push_back(std::move(f));
    }
}

// The order is fixed: FieldName, NewValue, then Conflicting only when some field conflicts, then
// Original only for a modify.
std::vector<ReconcileForm::Column> ReconcileForm::columns() const {
    std::vector<Column> out{FieldName, NewValue};
    if (hasConflict_) out.push_back(Conflicting);
    if (hasOriginalColumn()) out.push_back(Original);
    return out;
}

std::string ReconcileForm::title(Column column) const {
    switch (column) {
    case FieldName:
        return "Field Name";
    case NewValue:
        // For a delete this column holds the original values, hence its title; otherwise kindWord_
        // gives, for example, "Inserted Value".
        return kind_ == UpdateKind::Delete ? "Original Value" : kindWord_ + " Value";
    case Conflicting:
        return "Conflicting Value";
    case Original:
        return "Original Value";
    }
    return {};
}

// Refresh and Merge are offered only when some field has a server value.
std::vector<ReconcileAction> ReconcileForm::actions() const {
    std::vector<ReconcileAction> out{ReconcileAction::Skip, ReconcileAction::Cancel,
                                     ReconcileAction::Correct};
    if (hasConflict_) {
        out.push_back(ReconcileAction::Refresh);
        out.push_back(ReconcileAction::Merge);
    }
    return out;
}

// The result holds indexes into rows_ for cellText. The two filters combine with AND, and with
// both off every row is listed.
std::vector<int> ReconcileForm::visibleRows(bool onlyConflicts, bool onlyChanged) const {
    std::vector<int> out;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (onlyConflicts && rows_[i].conflict.isNull()) continue;
        if (onlyChanged && rows_[i].newValue.isNull()) continue;
        out.push_back(static_cast<int>(i));
    }
    return out;
}

// The null test comes first, so a null blob also reads "<Unchanged>" rather than "(Binary)".
std::string ReconcileForm::text(const Value& v, bool binary) const {
    if (v.isNull()) return unchanged;
    if (binary) return binaryText;
    return v.toString();
}

// row must be a valid index into rows_, as visibleRows returns.
std::string ReconcileForm::cellText(int row, Column column, ReconcileAction action) const {
    const FieldRow& f = rows_[static_cast<std::size_t>(row)];
    switch (column) {
    case FieldName:
        return f.name;
    case NewValue:
        // Under Cancel and Refresh the wanted value is shown as unchanged whatever it holds.
        if (action == ReconcileAction::Cancel || action == ReconcileAction::Refresh) return unchanged;
        return text(f.newValue, f.binary);
    case Conflicting:
        return text(f.conflict, f.binary);
    case Original:
        // Under Merge or Refresh, a field with a server value shows that value in the Original
        // column. With original 5 and conflict 6, Refresh shows 6 and Skip shows 5.
        if ((action == ReconcileAction::Merge || action == ReconcileAction::Refresh) && !f.conflict.isNull())
            return text(f.conflict, f.binary);
        return text(f.original, f.binary);
    }
    return {};
}

} // namespace kivo
