#pragma once

#include <QDialog>
#include <functional>

class QLabel;
class QMimeData;
class QTableWidget;

namespace kivo {

class GoOffline;

// The go-offline dialog (frmGoOffline): the cached catalogues to take offline with their rights, a
// toolbar to take, leave, remove, lower and raise them and to go offline, and the memory and cache sizes.
// Catalogues dragged from the catalogue list are added to the cache.
class GoOfflineWindow : public QDialog {
    Q_OBJECT
public:
    GoOfflineWindow(GoOffline& model, QWidget* parent = nullptr);

    QTableWidget* view() const { return view_; }
    // The catalogue the record grid's rows stand for, by a dragged record ID (the list's ID_NR).
    std::function<int(std::int64_t recordId)> catalogueOfRecord;
    void showRows();
    // Rows of the catalogue list dropped on the cache view: the first one's catalogue joins the cache.
    void dropRecords(const QMimeData& mime);
    // Runs a toolbar command by its object name ("buGoOffline", ...), as a click does.
    void run(const char* command);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int selectedRow() const;

    GoOffline& model_;
    QTableWidget* view_;
    QLabel* status_;
};

} // namespace kivo
