#pragma once

#include <QDialog>
#include <memory>

class QTableView;

namespace kivo {

class DatasetNavigator;
class DatasetTableModel;
class DmBaseKivo;
class StatusDefinitions;

// The status-definition window ("Edit status"): a navigator and a grid of number and name over the open
// catalogue's status table. Made for one use; closing it removes the table's filter.
class StatusWindow : public QDialog {
    Q_OBJECT
public:
    explicit StatusWindow(DmBaseKivo& module, QWidget* parent = nullptr);
    ~StatusWindow() override;

    DatasetNavigator* navigator() const { return navigator_; }
    QTableView* grid() const { return grid_; }
    DatasetTableModel* model() const { return model_; }

private:
    void insertStatus();
    void deleteStatus();
    void showCurrent(int row);

    std::unique_ptr<StatusDefinitions> definitions_;
    DatasetNavigator* navigator_ = nullptr;
    DatasetTableModel* model_ = nullptr;
    QTableView* grid_ = nullptr;
};

} // namespace kivo
