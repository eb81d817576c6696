#pragma once

#include <QToolBar>
#include <functional>

namespace kivo {

class Dataset;

// The navigator of a data-bound window: first, prior, next, last, insert, delete, edit, post and cancel
// on one dataset. Insert and delete can be taken over by the window.
class DatasetNavigator : public QToolBar {
    Q_OBJECT
public:
    DatasetNavigator(Dataset& dataset, QWidget* parent = nullptr);

    std::function<void()> onInsert;
    std::function<void()> onDelete;
    // Called after every button with the error of a refused action, if any.
    std::function<void(const std::exception&)> onError;

    QAction* action(const char* name) const;
    // The buttons' hints in the active language.
    void relabel();

private:
    void run(const std::function<void()>& step);
    Dataset& dataset_;
};

} // namespace kivo
