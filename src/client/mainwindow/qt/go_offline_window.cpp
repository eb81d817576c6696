/*
 * Shows the GoOffline model's cached catalogues in a table inside a tool dialog that stays on top,
 * and turns its toolbar buttons into calls on that model. Each toolbar action carries its
 * command's name and sends it to run(). run() acts on the selected row, then rebuilds the table
 * with showRows() and restores the selection. Record IDs dragged from the record grid are caught
 * by an event filter on the table's viewport and passed to dropRecords, which adds the dragged
 * record's catalogue through catalogueOfRecord. Going offline closes the dialog with accept only
 * when the model reports success.
 */
#include "client/mainwindow/qt/go_offline_window.h"

#include "client/app/language.h"
#include "client/app/qt/desktop_look.h"
#include "client/mainwindow/go_offline.h"
#include "client/mainwindow/qt/main_window_models.h"

#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMimeData>
#include <QTableWidget>
#include <QToolBar>
#include <QVBoxLayout>

namespace kivo {
namespace {

QString q(Msg m) {
    return QString::fromStdString(tr(m));
}

} // namespace

GoOfflineWindow::GoOfflineWindow(GoOffline& model, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::WindowStaysOnTopHint), model_(model), view_(new QTableWidget(this)),
      status_(new QLabel(this)) {
    setObjectName("frmGoOffline");
    setWindowTitle(q(Msg::strrstrGoOfflineCaption));
    auto* bar = new QToolBar(this);
    const struct {
        const char* name;
        const char* icon;
        Msg hint;
    } commands[] = {
        {"buSelectForOffline", "list-add", Msg::strrstrHintTakeOffline},
        {"buDeselectFromOffline", "list-remove", Msg::strrstrHintLeaveOnline},
        {"buRemoveFromCache", "edit-delete", Msg::strrstrHintRemoveFromCache},
        {"buLowerRights", "go-down", Msg::strrstrHintLowerRights},
        {"buHigherRights", "go-up", Msg::strrstrHintHigherRights},
        {"buGoOffline", "network-offline", Msg::strrstrHintGoOfflineNow},
    };
    for (const auto& c : commands) {
        // Separators before the rights and before going offline.
        if (std::string_view(c.name) == "buLowerRights" || std::string_view(c.name) == "buGoOffline")
            bar->addSeparator();
        QAction* a = bar->addAction(themeIcon(c.icon), q(c.hint));
        a->setObjectName(c.name);
        // Each action's object name is its command name, and its trigger passes that name to
        // run(). The pointer stays valid because it points to a string literal.
        const char* name = c.name;
        connect(a, &QAction::triggered, this, [this, name] { run(name); });
    }
    view_->setObjectName("InCacheView");
    view_->setColumnCount(5);
    view_->setHorizontalHeaderLabels({"take", "KDB", "KIVO! database", "access rights", "Size"});
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setSelectionMode(QAbstractItemView::SingleSelection);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->verticalHeader()->hide();
    view_->horizontalHeader()->setStretchLastSection(true);
    view_->setColumnWidth(0, 50);
    view_->setColumnWidth(1, 50);
    view_->setColumnWidth(2, 200);
    view_->setColumnWidth(3, 150);
    status_->setObjectName("StatusBar");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(bar);
    layout->addWidget(view_, 1);
    layout->addWidget(status_);
    // Catalogues are dropped on the cache view.
    view_->setAcceptDrops(true);
    view_->viewport()->setAcceptDrops(true);
    // The dialog filters the viewport's events because a table receives drag and drop there.
    view_->viewport()->installEventFilter(this);
    resize(620, 300);
    // Filled once here; every later change refreshes through showRows.
    showRows();
}

void GoOfflineWindow::showRows() {
    const auto& rows = model_.rows();
    // Every call recreates all items from the model's rows, so the table keeps no state of its
    // own.
    view_->setRowCount(static_cast<int>(rows.size()));
    std::int64_t total = 0;
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const GoOffline::Row& row = rows[static_cast<std::size_t>(r)];
        // The sizes add up into the Size column's title; e.g. rows of 1200 and 300 give "Size
        // (1,500)" in an English locale.
        total += row.size;
        const QString cells[] = {row.take ? QStringLiteral("\u2714") : QString(), QString::number(row.kdb),
                                 QString::fromStdString(row.name),
                                 QString::fromStdString(GoOffline::privilegeName(row.rights)),
                                 QLocale().toString(static_cast<qlonglong>(row.size))};
        for (int c = 0; c < 5; ++c)
            view_->setItem(r, c, new QTableWidgetItem(cells[c]));
    }
    view_->setHorizontalHeaderItem(
        4, new QTableWidgetItem("Size (" + QLocale().toString(static_cast<qlonglong>(total)) + ")"));
    // The status line is the model's text for the current free physical memory.
    status_->setText(QString::fromStdString(model_.statusText(freePhysicalMemoryKb())));
}

int GoOfflineWindow::selectedRow() const {
    const auto selected = view_->selectionModel()->selectedRows();
    // Gives -1 when nothing is selected; run passes it on to the model as is.
    return selected.isEmpty() ? -1 : selected.first().row();
}

void GoOfflineWindow::run(const char* command) {
    const std::string name = command;
    const int row = selectedRow();
    if (name == "buSelectForOffline")
        model_.setTake(row, true);
    else if (name == "buDeselectFromOffline")
        model_.setTake(row, false);
    else if (name == "buRemoveFromCache")
        model_.removeFromCache(row);
    else if (name == "buLowerRights")
        model_.lowerRights(row);
    else if (name == "buHigherRights")
        model_.higherRights(row);
    else if (name == "buGoOffline") {
        // Going offline skips the refresh: on success the dialog closes, and on failure the table
        // is left as it was.
        if (model_.goOffline()) accept();
        return;
    }
    showRows();
    // showRows rebuilds the items, so the same row index is selected again when it still exists,
    // e.g. not after the last row was removed.
    if (row >= 0 && row < view_->rowCount()) view_->selectRow(row);
}

void GoOfflineWindow::dropRecords(const QMimeData& mime) {
    // The record grid's format holds comma-separated record IDs. Only the first counts, and
    // nothing happens without catalogueOfRecord.
    const QList<QByteArray> ids = mime.data(RecordGridModel::recordsMimeType).split(',');
    if (ids.isEmpty() || !catalogueOfRecord) return;
    const int kdb = catalogueOfRecord(ids.first().toLongLong());
    // Catalogue numbers of 0 or less are ignored, and the table refreshes only when the model
    // reports the catalogue added.
    if (kdb > 0 && model_.addCatalogue(kdb)) showRows();
}

bool GoOfflineWindow::eventFilter(QObject* watched, QEvent* event) {
    // Only the viewport's events are handled here; others go to the dialog.
    if (watched != view_->viewport()) return QDialog::eventFilter(watched, event);
    if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        // Drag enter and move are accepted only with record IDs and consumed either way, so the
        // table's own drop handling never runs.
        if (drag->mimeData()->hasFormat(RecordGridModel::recordsMimeType))
            drag->acceptProposedAction();
        else
            drag->ignore();
        return true;
    }
    if (event->type() == QEvent::Drop) {
        auto* drop = static_cast<QDropEvent*>(event);
        dropRecords(*drop->mimeData());
        // Drops are accepted even when dropRecords added nothing.
        drop->acceptProposedAction();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace kivo
