#pragma once

#include "client/team/dm_team.h"
#include "client/team/reconcile_form.h"

#include <QDialog>
#include <memory>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QTableWidget;

namespace kivo {

// The reconcile dialog ("Update Error - <table>"): the refused change field by field, and the action the
// user chooses for it. OK answers the action (Correct with the values edited in the grid); closing it any
// other way answers nothing, which stops applying the table.
class ReconcileWindow : public QDialog, public ReconcilePrompt {
    Q_OBJECT
public:
    explicit ReconcileWindow(QWidget* parent = nullptr);

    std::optional<ReconcileAction> ask(Dataset& table, ReconcileError& error) override;

    // Fills the window for a change without showing it; the tests and ask() use it.
    void present(Dataset& table, const ReconcileError& error);
    void chooseAction(ReconcileAction action);
    ReconcileAction chosenAction() const;
    // The corrections typed into the new-value column, by table column.
    std::vector<std::pair<int, Value>> corrections(const Dataset& table) const;

    QTableWidget* grid() const { return grid_; }
    QCheckBox* onlyConflicts() const { return onlyConflicts_; }
    QCheckBox* onlyChanged() const { return onlyChanged_; }
    QLabel* kindLabel() const { return kind_; }

private:
    void fillGrid();

    std::unique_ptr<ReconcileForm> form_;
    QLabel* kind_ = nullptr;
    QLabel* message_ = nullptr;
    QTableWidget* grid_ = nullptr;
    QCheckBox* onlyConflicts_ = nullptr;
    QCheckBox* onlyChanged_ = nullptr;
    QButtonGroup* actions_ = nullptr;
    QWidget* actionBox_ = nullptr;
    std::vector<int> shownRows_;
};

} // namespace kivo
