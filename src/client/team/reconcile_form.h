#pragma once

#include "common/dataset.h"
#include "common/value.h"

#include <string>
#include <vector>

namespace kivo {

// What the reconcile dialog shows for one refused change: the table's data fields with the value the
// change wanted, the server's conflicting value and the original value, and which actions it offers.
class ReconcileForm {
public:
    struct FieldRow {
        int column = 0;
        std::string name;
        Value newValue; // null: unchanged
        Value conflict; // null: no conflicting value
        Value original;
        bool binary = false;
    };
    enum Column { FieldName, NewValue, Conflicting, Original };

    ReconcileForm(Dataset& table, const ReconcileError& error);

    const std::string& caption() const { return caption_; }
    const std::string& kindWord() const { return kindWord_; }
    const std::string& message() const { return message_; }
    const std::vector<FieldRow>& rows() const { return rows_; }
    bool hasConflictColumn() const { return hasConflict_; }
    bool hasOriginalColumn() const { return kind_ == UpdateKind::Modify; }
    // The columns shown, in order, and their titles.
    std::vector<Column> columns() const;
    std::string title(Column column) const;
    // Skip, Cancel and Correct; with a conflict column also Refresh and Merge.
    std::vector<ReconcileAction> actions() const;
    // The rows shown with the two check boxes.
    std::vector<int> visibleRows(bool onlyConflicts, bool onlyChanged) const;
    // A cell's text under the chosen action; "<Unchanged>" for nothing, "(Binary)" for large objects.
    std::string cellText(int row, Column column, ReconcileAction action) const;

    static constexpr const char* unchanged = "<Unchanged>";
    static constexpr const char* binaryText = "(Binary)";
    static constexpr const char* noRecords = "<No Records>";

private:
    std::string text(const Value& v, bool binary) const;

    UpdateKind kind_;
    std::string caption_, kindWord_, message_;
    std::vector<FieldRow> rows_;
    bool hasConflict_ = false;
};

} // namespace kivo
