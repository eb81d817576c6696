/*
 * Builds the status dialog: a navigator and a two-column grid over the module's status table, with
 * StatusDefinitions supplying the column names and the insert and delete rules. The model's
 * currentRowChanged moves the grid's current index to the dataset's row, and the grid's row
 * changes move the dataset back. showCurrent returns early when the rows already agree, so the two
 * directions settle after one round.
 */
#include "client/data/qt/status_window.h"

#include "client/app/exception_monitor.h"
#include "client/app/language.h"
#include "client/data/dm_base_kivo.h"
#include "client/data/qt/dataset_navigator.h"
#include "client/data/qt/dataset_table_model.h"
#include "client/data/status_definitions.h"

#include <QHeaderView>
#include <QTableView>
#include <QVBoxLayout>

namespace kivo {

StatusWindow::StatusWindow(DmBaseKivo& module, QWidget* parent)
    : QDialog(parent), definitions_(std::make_unique<StatusDefinitions>(module)) {
    setObjectName("frmEditStatus");
    setWindowTitle(QString::fromStdString(kivo::tr(Msg::strrstrEditStatusCaption)));
    Dataset& statuses = module.statusTable();
    navigator_ = new DatasetNavigator(statuses, this);
    navigator_->onInsert = [this] { insertStatus(); };
    navigator_->onDelete = [this] { deleteStatus(); };
    navigator_->onError = [](const std::exception& e) { errorBox(e.what()); };
    model_ = new DatasetTableModel(
        statuses,
        {{definitions_->numberColumn(), QString::fromStdString(kivo::tr(Msg::strrstrStatusNumberTitle)),
          false},
         {definitions_->nameColumn(), QString::fromStdString(kivo::tr(Msg::strrstrStatusNameTitle)), true}},
        this);
    grid_ = new QTableView(this);
    grid_->setObjectName("DBGrid1");
    grid_->setModel(model_);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->horizontalHeader()->setStretchLastSection(true);
    grid_->verticalHeader()->hide();
    connect(model_, &DatasetTableModel::currentRowChanged, this, &StatusWindow::showCurrent);
    connect(grid_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (current.isValid()) model_->moveTo(current.row());
            });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(navigator_);
    layout->addWidget(grid_);
    // Selects the dataset's starting row once the grid has its model and selection model.
    showCurrent(model_->currentRow());
}

StatusWindow::~StatusWindow() = default;

void StatusWindow::insertStatus() {
    definitions_->insert();
    // The new row is in the grid in insert state; its name is the cell to edit.
    const QModelIndex name = model_->index(model_->currentRow(), 1);
    grid_->setCurrentIndex(name);
    grid_->edit(name);
}

void StatusWindow::deleteStatus() {
    definitions_->deleteCurrent();
}

void StatusWindow::showCurrent(int row) {
    // Without a current row or a selection model there is nothing to select.
    if (row < 0 || !grid_->selectionModel()) return;
    const QModelIndex current = grid_->currentIndex();
    // The grid is already on that row, so no further signal is raised.
    if (current.isValid() && current.row() == row) return;
    // The user's column is kept when the row changes; without a current index column 0 is used.
    grid_->setCurrentIndex(model_->index(row, current.isValid() ? current.column() : 0));
}

} // namespace kivo
