/*
 * Dialog that shows one refused update through a ReconcileForm and returns the action the user
 * chose. present builds a new form and resets the check boxes and radio buttons. fillGrid rebuilds
 * the whole table whenever a filter or the action changes, and records in shownRows_ which form
 * rows are on screen. corrections reads the edited text back through shownRows_, so it depends on
 * the grid being filled with the current filters. ask runs present, exec and then corrections, the
 * last only for Correct.
 */
#include "client/team/qt/reconcile_window.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <charconv>

namespace kivo {

namespace {
// Gives the radio-button texts and object-name suffixes. Abort, like any value outside the listed
// cases, reaches the final return.
const char* actionName(ReconcileAction a) {
    switch (a) {
    case ReconcileAction::Skip:
        return "Skip";
    case ReconcileAction::Cancel:
        return "Cancel";
    case ReconcileAction::Correct:
        return "Correct";
    case ReconcileAction::Refresh:
        return "Refresh";
    case ReconcileAction::Merge:
        return "Merge";
    case ReconcileAction::Abort:
        break;
    }
    return "Abort";
}
} // namespace

ReconcileWindow::ReconcileWindow(QWidget* parent) : QDialog(parent) {
    setObjectName("ReconcileErrorForm");
    kind_ = new QLabel(this);
    kind_->setObjectName("UpdateType");
    message_ = new QLabel(this);
    message_->setObjectName("ErrorMsg");
    message_->setWordWrap(true);
    grid_ = new QTableWidget(this);
    grid_->setObjectName("UpdateData");
    grid_->verticalHeader()->hide();
    grid_->horizontalHeader()->setStretchLastSection(true);
    onlyConflicts_ = new QCheckBox("Nur Konfliktfelder", this);
    onlyConflicts_->setObjectName("ConflictsOnly");
    onlyChanged_ = new QCheckBox("Nur geänderte Felder", this);
    onlyChanged_->setObjectName("ChangedOnly");
    connect(onlyConflicts_, &QCheckBox::toggled, this, [this] { fillGrid(); });
    connect(onlyChanged_, &QCheckBox::toggled, this, [this] { fillGrid(); });
    auto* group = new QGroupBox(" Aktion abstimmen", this);
    group->setObjectName("ActionGroup");
    actionBox_ = group;
    actions_ = new QButtonGroup(this);
    auto* radios = new QHBoxLayout(group);
    // Abort gets no button. Each button id is its enum value, so checkedId converts straight back
    // to the action.
    for (ReconcileAction a : {ReconcileAction::Skip, ReconcileAction::Cancel, ReconcileAction::Correct,
                              ReconcileAction::Refresh, ReconcileAction::Merge}) {
        auto* r = new QRadioButton(actionName(a), group);
        r->setObjectName(QString("rb") + actionName(a));
        actions_->addButton(r, static_cast<int>(a));
        radios->addWidget(r);
    }
    // Changing the action rebuilds the grid, because cell text and editability both depend on it.
    connect(actions_, &QButtonGroup::idClicked, this, [this] { fillGrid(); });
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton("OK", QDialogButtonBox::AcceptRole)->setObjectName("OKBtn");
    buttons->addButton("Abbrechen", QDialogButtonBox::RejectRole)->setObjectName("CancelBtn");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* labels = new QFormLayout;
    labels->addRow("Aktualisierung:", kind_);
    labels->addRow("Fehlermeldung:", message_);
    auto* checks = new QHBoxLayout;
    checks->addWidget(onlyConflicts_);
    checks->addWidget(onlyChanged_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(labels);
    layout->addWidget(grid_, 1);
    layout->addLayout(checks);
    layout->addWidget(group);
    layout->addWidget(buttons);
    resize(560, 420);
}

void ReconcileWindow::present(Dataset& table, const ReconcileError& error) {
    form_ = std::make_unique<ReconcileForm>(table, error);
    setWindowTitle(QString::fromStdString(form_->caption()));
    kind_->setText(QString::fromStdString(form_->kindWord()));
    message_->setText(QString::fromStdString(form_->message()));
    const bool conflicts = form_->hasConflictColumn();
    // Signals are blocked so setChecked does not start an extra rebuild; the grid is filled once
    // at the end.
    onlyConflicts_->blockSignals(true);
    onlyConflicts_->setEnabled(conflicts);
    onlyConflicts_->setChecked(conflicts);
    onlyConflicts_->blockSignals(false);
    onlyChanged_->setEnabled(true);
    // Refresh and Merge are offered only when the form has a conflict column.
    for (ReconcileAction a : {ReconcileAction::Refresh, ReconcileAction::Merge})
        actions_->button(static_cast<int>(a))->setVisible(conflicts);
    // Each presentation starts with Skip selected, whatever was chosen for the previous error.
    actions_->button(static_cast<int>(ReconcileAction::Skip))->setChecked(true);
    fillGrid();
}

void ReconcileWindow::chooseAction(ReconcileAction action) {
    // An action with no button, such as Abort, leaves the selection unchanged, but the grid is
    // still rebuilt.
    if (QAbstractButton* b = actions_->button(static_cast<int>(action))) b->setChecked(true);
    fillGrid();
}

ReconcileAction ReconcileWindow::chosenAction() const {
    // When no button is checked, checkedId is -1 and falls back to the enumerator with value 0.
    return static_cast<ReconcileAction>(actions_->checkedId() < 0 ? 0 : actions_->checkedId());
}

void ReconcileWindow::fillGrid() {
    if (!form_) return;
    const auto columns = form_->columns();
    const ReconcileAction action = chosenAction();
    shownRows_ = form_->visibleRows(onlyConflicts_->isChecked(), onlyChanged_->isChecked());
    // clear() removes the items and header labels but not the counts, so the column count and
    // titles are set again.
    grid_->clear();
    grid_->setColumnCount(static_cast<int>(columns.size()));
    QStringList titles;
    for (auto c : columns)
        titles << QString::fromStdString(form_->title(c));
    grid_->setHorizontalHeaderLabels(titles);
    // With no matching rows, a single read-only placeholder is shown. shownRows_ stays empty, so
    // corrections ignores the placeholder.
    if (shownRows_.empty()) {
        grid_->setRowCount(1);
        auto* none = new QTableWidgetItem(ReconcileForm::noRecords);
        none->setFlags(Qt::ItemIsEnabled);
        grid_->setItem(0, 0, none);
        return;
    }
    grid_->setRowCount(static_cast<int>(shownRows_.size()));
    for (int r = 0; r < static_cast<int>(shownRows_.size()); ++r)
        for (int c = 0; c < static_cast<int>(columns.size()); ++c) {
            auto* item = new QTableWidgetItem(QString::fromStdString(
                form_->cellText(shownRows_[static_cast<std::size_t>(r)], columns[c], action)));
            // A cell is editable only when it is a new-value cell, the action is Correct and the
            // field is not binary.
            const bool editable =
                columns[c] == ReconcileForm::NewValue && action == ReconcileAction::Correct &&
                !form_->rows()[static_cast<std::size_t>(shownRows_[static_cast<std::size_t>(r)])].binary;
            item->setFlags(editable ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable
                                    : Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            grid_->setItem(r, c, item);
        }
}

std::vector<std::pair<int, Value>> ReconcileWindow::corrections(const Dataset& table) const {
    std::vector<std::pair<int, Value>> out;
    if (!form_) return out;
    for (int r = 0; r < static_cast<int>(shownRows_.size()); ++r) {
        const auto& f = form_->rows()[static_cast<std::size_t>(shownRows_[static_cast<std::size_t>(r)])];
        // Grid column 1 is read as the new-value column.
        const QTableWidgetItem* item = grid_->item(r, 1);
        if (!item || f.binary) continue;
        const std::string text = item->text().toStdString();
        // Text left as displayed, either the unchanged marker or the form's own new value under
        // Correct, is not taken as a correction.
        if (text == ReconcileForm::unchanged ||
            text == form_->cellText(shownRows_[static_cast<std::size_t>(r)], ReconcileForm::NewValue,
                                    ReconcileAction::Correct))
            continue;
        // Integer columns accept only a full parse: "12" yields 12, while "12a" or an empty cell
        // yields nothing.
        if (isIntegerType(table.schema()[f.column].def.type)) {
            std::int64_t n = 0;
            const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
            if (ec == std::errc() && end == text.data() + text.size()) out.emplace_back(f.column, Value(n));
        } else {
            out.emplace_back(f.column, Value(text));
        }
    }
    return out;
}

std::optional<ReconcileAction> ReconcileWindow::ask(Dataset& table, ReconcileError& error) {
    present(table, error);
    // Any way of closing other than OK answers nullopt.
    if (exec() != QDialog::Accepted) return std::nullopt;
    const ReconcileAction action = chosenAction();
    // Only Correct writes the edited values into the error; other actions leave error.corrections
    // untouched.
    if (action == ReconcileAction::Correct) error.corrections = corrections(table);
    return action;
}

} // namespace kivo
