/*
 * Presents the reconciler's work in a dialog. It shows the logged lines grouped by record, a
 * version tree docked to their right, and two panels comparing the current database record with
 * the selected history entry. Every decision goes to the Reconciler model: the window only
 * rebuilds its widgets from the model's lines and nodes, and fills the panels from the team data
 * module's record and record-log datasets. The database memo can be edited, and storeMemo writes
 * it back before any selection change, command or close. Model calls run inside guarded, and
 * filling_ stops the widgets' own signals from reaching the model while the window refills itself.
 */
#include "client/mainwindow/qt/reconciler_window.h"

#include "client/app/exception_monitor.h"
#include "client/app/language.h"
#include "client/app/qt/desktop_look.h"
#include "client/mainwindow/reconciler.h"
#include "client/memo/memo_codec.h"
#include "client/memo/qt/rich_text_document.h"
#include "client/memo/rtf_reader.h"
#include "client/memo/rtf_writer.h"
#include "client/team/dm_team.h"

#include <QAction>
#include <QCloseEvent>
#include <QDockWidget>
#include <QFormLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMainWindow>
#include <QSplitter>
#include <QTextEdit>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace kivo {
namespace {

QString q(Msg m) {
    return QString::fromStdString(tr(m));
}
QString q(const std::string& s) {
    return QString::fromStdString(s);
}
// A null value shows as empty text; any other value is formatted as a date and time from its
// integer.
QString dateText(const Value& v) {
    return v.isNull() ? QString() : q(datetime::formatDateTime(v.toInt()));
}

// Shows a stored memo; answers whether it is rich text (kept in the converter's tables).
bool showMemo(QTextEdit& view, const Value& stored, memo::RichTextDocument& converter) {
    // The stored memo is decoded first; rich text that fails to parse falls through to the
    // plain-text display.
    const std::string text = stored.isNull() ? std::string() : memo::decode(stored.toString());
    if (memo::isRichText(text)) {
        try {
            converter.toQt(memo::readRtf(text), *view.document());
            // The modified flag is cleared so that loading a memo is not mistaken for an edit by
            // storeMemo.
            view.document()->setModified(false);
            return true;
        } catch (const std::exception&) {
            // shown as its text below
        }
    }
    memo::showPlainText(view, q(text));
    view.document()->setModified(false);
    return false;
}

// Runs one step and shows any std::exception in an error box, instead of letting it leave a slot
// or an event handler.
template <typename F> void guarded(F&& step) {
    try {
        step();
    } catch (const std::exception& e) {
        errorBox(e.what());
    }
}

// Item data roles: lineRole holds an index into the model's lines, and nodeRole an index into its
// nodes.
constexpr int lineRole = Qt::UserRole + 1;
constexpr int nodeRole = Qt::UserRole + 2;

} // namespace

ReconcilerWindow::ReconcilerWindow(Reconciler& model, DmTeam& dm, QWidget* parent)
    : QDialog(parent), model_(model), dm_(dm), view_(new QTreeWidget), tree_(new QTreeWidget) {
    setObjectName("frmKivoReconciler");
    setWindowTitle(q(Msg::strrstrReconcilerCaption));
    auto* layout = new QVBoxLayout(this);
    // Adds the commands in order, with a separator before each name listed in separatorsBefore,
    // and takes icons by position, so the icon array needs at least one entry per command.
    auto addCommands = [this](QToolBar* bar, std::initializer_list<std::pair<const char*, Msg>> commands,
                              std::initializer_list<const char*> separatorsBefore,
                              const char* const icons[]) {
        int i = 0;
        for (const auto& command : commands) {
            const char* name = command.first;
            for (const char* s : separatorsBefore)
                if (std::string_view(s) == name) bar->addSeparator();
            QAction* a = bar->addAction(themeIcon(icons[i++]), q(command.second));
            a->setObjectName(name);
            // The name points to a string literal, so it stays valid inside the lambda; run
            // receives it as the command to carry out.
            connect(a, &QAction::triggered, this, [this, name] { run(name); });
        }
    };
    auto* mainBar = new QToolBar;
    mainBar->setObjectName("tbMain");
    mainBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    static const char* const mainIcons[] = {"edit-delete", "dialog-ok-apply", "edit-undo", "view-refresh"};
    addCommands(mainBar,
                {{"buAcceptAllQuit", Msg::strrstrRecDeleteAllQuit},
                 {"buAcceptWorkandQuit", Msg::strrstrRecAcceptWorkQuit},
                 {"buUndoAllQuit", Msg::strrstrRecUndoAllQuit},
                 {"UndoAllRefresh", Msg::strrstrRecUndoRefresh}},
                {"buUndoAllQuit"}, mainIcons);
    layout->addWidget(mainBar);

    view_->setObjectName("orpvLoggedRecords");
    view_->setColumnCount(5);
    view_->setHeaderLabels({"Record ID", "Topic", "LoggID", "Status", "DueDate"});
    view_->setRootIsDecorated(true);
    view_->setAlternatingRowColors(true);
    connect(view_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        // Changes are ignored while the view is being refilled, so rebuild and selectLine do not
        // call back into the model.
        if (filling_ || !item) return;
        // A group header selects its first line.
        const QVariant line = item->data(0, lineRole);
        // The edited memo is saved before the model moves to another line.
        storeMemo();
        guarded([&] {
            if (line.isValid()) model_.selectLine(line.toInt());
            showPanels();
        });
    });
    tree_->setObjectName("olnMGenTree");
    tree_->setHeaderHidden(true);
    tree_->setStyleSheet("QTreeWidget { background: palette(tool-tip-base); }");
    connect(tree_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
        if (filling_ || !item) return;
        const int node = item->data(0, nodeRole).toInt();
        storeMemo();
        guarded([&] {
            model_.selectNode(node);
            // After the model picks the node, the list follows to the model's current line.
            selectLine(model_.currentLine());
        });
    });
    // The version tree is a window of its own, docked on the view's right side (the only place it docks)
    // or floating.
    auto* top = new QMainWindow;
    // The inner main window is embedded as a plain widget so that it can host the dock widget.
    top->setWindowFlags(Qt::Widget);
    top->setObjectName("pnlDockSide");
    top->setCentralWidget(view_);
    treeWindow_ = new QDockWidget(q(Msg::strrstrConflictTreeCaption), top);
    treeWindow_->setObjectName("frmConflictRecordTree");
    treeWindow_->setWidget(tree_);
    treeWindow_->setAllowedAreas(Qt::RightDockWidgetArea);
    // The filter catches the dock's close event; see eventFilter.
    treeWindow_->installEventFilter(this);
    top->addDockWidget(Qt::RightDockWidgetArea, treeWindow_);
    // The docked tree starts 380 pixels wide.
    top->resizeDocks({treeWindow_}, {380}, Qt::Horizontal);

    auto* recordBar = new QToolBar;
    recordBar->setObjectName("tbRecord");
    recordBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    static const char* const recordIcons[] = {"dialog-ok", "edit-undo", "view-split-left-right",
                                              "go-previous", "edit-delete"};
    addCommands(recordBar,
                {{"buAcceptRecord", Msg::strrstrRecAcceptRecord},
                 {"buUndoDICRecord", Msg::strrstrRecUndo},
                 {"buAlignEditWin", Msg::strrstrRecAlignWindows},
                 {"buLogToDic", Msg::strrstrRecAsCurrent},
                 {"buDeleteFromLOG", Msg::strrstrRecDeleteFromHistory}},
                {"buAlignEditWin", "buLogToDic", "buDeleteFromLOG"}, recordIcons);

    panels_ = new QSplitter(Qt::Horizontal);
    // Both panels are built the same way; panel fills in the label and memo pointers it is given.
    panels_->addWidget(panel(q(Msg::strrstrRecDatabase), dbTopic_, dbStatus_, dbDue_, dbNote_, dbMemo_));
    panels_->addWidget(panel(q(Msg::strrstrRecHistory), logTopic_, logStatus_, logDue_, logNote_, logMemo_));

    auto* body = new QSplitter(Qt::Vertical);
    body->addWidget(top);
    auto* lower = new QWidget;
    auto* lowerLayout = new QVBoxLayout(lower);
    lowerLayout->setContentsMargins(0, 0, 0, 0);
    lowerLayout->addWidget(recordBar);
    lowerLayout->addWidget(panels_);
    body->addWidget(lower);
    layout->addWidget(body, 1);
    resize(980, 680);
}

QGroupBox* ReconcilerWindow::panel(const QString& title, QLabel*& topic, QLabel*& status, QLabel*& due,
                                   QLabel*& note, QTextEdit*& memo) {
    auto* box = new QGroupBox(title);
    auto* form = new QFormLayout;
    topic = new QLabel;
    topic->setWordWrap(true);
    status = new QLabel;
    due = new QLabel;
    note = new QLabel;
    form->addRow(q(Msg::strrstrRecTitleLabel), topic);
    form->addRow("Status:", status);
    form->addRow("Duedate:", due);
    form->addRow("Note duedate:", note);
    memo = new QTextEdit;
    memo->setReadOnly(true); // the record's memo becomes editable once a line is shown
    auto* layout = new QVBoxLayout(box);
    layout->addLayout(form);
    layout->addWidget(memo, 1);
    return box;
}

void ReconcilerWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    guarded([this] {
        model_.activate();
        rebuild();
        selectLine(model_.currentLine() >= 0 ? model_.currentLine() : 0);
        alignWindows();
    });
}

void ReconcilerWindow::rebuild() {
    // filling_ stays set for the whole refill, so signals raised by clearing and inserting items
    // are ignored.
    filling_ = true;
    view_->clear();
    tree_->clear();
    const auto& lines = model_.lines();
    QTreeWidgetItem* group = nullptr;
    std::int64_t record = 0;
    int inGroup = 0;
    auto closeGroup = [&] {
        // Writes the finished group's line count into its LoggID column, for example "(3)".
        if (group) group->setText(2, QString("(%1)").arg(inGroup));
    };
    for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
        const auto& line = lines[static_cast<std::size_t>(i)];
        // A new group starts each time the record ID differs from the previous line's, so groups
        // follow runs of adjacent lines.
        if (!group || line.recordId != record) {
            closeGroup();
            record = line.recordId;
            inGroup = 0;
            group = new QTreeWidgetItem(view_);
            group->setText(0, QString::number(record));
            // The header shows the title the record has now.
            group->setText(1, q(model_.currentTopic(record)));
            group->setData(0, lineRole, i);
            QFont bold = group->font(0);
            bold.setBold(true);
            for (int c = 0; c < 5; ++c)
                group->setFont(c, bold);
            group->setExpanded(true);
        }
        auto* item = new QTreeWidgetItem(group);
        item->setText(0, QString::number(line.recordId));
        item->setText(1, q(line.topic));
        // A line without a log ID leaves this column empty.
        item->setText(2, line.logId ? QString::number(*line.logId) : QString());
        item->setText(3, q(line.statusName));
        item->setText(4, dateText(line.dueDate));
        item->setData(0, lineRole, i);
        ++inGroup;
    }
    closeGroup();
    for (int c = 0; c < 5; ++c)
        view_->resizeColumnToContents(c);

    const auto& nodes = model_.nodes();
    std::vector<QTreeWidgetItem*> items(nodes.size(), nullptr);
    for (int n = 0; n < static_cast<int>(nodes.size()); ++n) {
        const auto& node = nodes[static_cast<std::size_t>(n)];
        // Each child is attached to the item already created at its parent's index, so parents
        // must come before their children in the node list; a negative parent marks a top-level
        // node.
        auto* item = node.parent < 0 ? new QTreeWidgetItem(tree_)
                                     : new QTreeWidgetItem(items[static_cast<std::size_t>(node.parent)]);
        item->setText(0, q(node.text));
        item->setData(0, nodeRole, n);
        // Nodes the model reports as the newest version are shown in green.
        if (model_.newestVersion(n)) item->setForeground(0, QColor(0, 128, 0));
        items[static_cast<std::size_t>(n)] = item;
    }
    tree_->expandAll();
    filling_ = false;
}

void ReconcilerWindow::done(int result) {
    // A pending memo edit is stored whether the dialog is accepted or rejected.
    storeMemo();
    QDialog::done(result);
}

void ReconcilerWindow::selectLine(int line) {
    storeMemo();
    filling_ = true;
    // Only child items are matched, because a group header carries the same line index as its
    // first line.
    QTreeWidgetItemIterator it(view_);
    for (; *it; ++it)
        if ((*it)->parent() && (*it)->data(0, lineRole).toInt() == line) {
            view_->setCurrentItem(*it);
            break;
        }
    filling_ = false;
    // The model is told here, because the view's own change signal was ignored while filling_ was
    // set.
    model_.selectLine(line);
    showPanels();
}

void ReconcilerWindow::showPanels() {
    Dataset& records = *dm_.tables().cdsRecord;
    Dataset& log = *dm_.tables().cdsRecordLog;
    // A negative current line means nothing is selected, and both panels are cleared.
    const bool haveLine = model_.currentLine() >= 0;
    auto fill = [](Dataset& table, bool have, QLabel* topic, QLabel* status, QLabel* due, QLabel* note,
                   QTextEdit* memo, memo::RichTextDocument& converter, const char* statusField) {
        // A panel shows data only when there is a line and its dataset is open and has rows.
        const bool show = have && table.active() && !table.isEmpty();
        topic->setText(show ? q(table.displayText(table.fieldIndex("TOPIC"))) : QString());
        status->setText(show ? q(table.displayText(table.fieldIndex(statusField))) : QString());
        due->setText(show ? dateText(table.value("DUEDATE")) : QString());
        note->setText(show ? q(table.displayText(table.fieldIndex("NOTEDUEDATE"))) : QString());
        // When nothing is shown, the memo is given a null value and so shows empty.
        return showMemo(*memo, show ? table.value("MEMO") : Value(), converter);
    };
    // Only the database panel keeps its converter and rich-text flag, since storeMemo needs them
    // to write an edited memo back in the same format; the history panel uses a converter that is
    // thrown away.
    dbMemoRich_ =
        fill(records, haveLine, dbTopic_, dbStatus_, dbDue_, dbNote_, dbMemo_, dbConverter_, "StatusText");
    memo::RichTextDocument logConverter;
    fill(log, haveLine, logTopic_, logStatus_, logDue_, logNote_, logMemo_, logConverter, "StatusName");
    // The database memo can be edited only while a line is shown.
    dbMemo_->setReadOnly(!haveLine);
}

void ReconcilerWindow::storeMemo() {
    // The record's memo as edited on the left goes into the record before anything else moves.
    if (!dbMemo_ || !dbMemo_->document()->isModified()) return;
    // The flag is cleared before writing, so a memo whose store failed is not written again on the
    // next move.
    dbMemo_->document()->setModified(false);
    // A rich memo is written back as RTF through the converter that loaded it; any other memo is
    // written as plain text.
    const std::string text = dbMemoRich_ ? memo::writeRtf(dbConverter_.fromQt(*dbMemo_->document()))
                                         : dbMemo_->toPlainText().toStdString();
    guarded([&] { model_.setRecordMemo(text); });
}

bool ReconcilerWindow::eventFilter(QObject* watched, QEvent* event) {
    // Closing the docked tree window makes it float at the reconciler's top-left corner instead.
    if (watched == treeWindow_ && event->type() == QEvent::Close && !treeWindow_->isFloating()) {
        event->ignore();
        treeWindow_->setFloating(true);
        treeWindow_->setGeometry(QRect(mapToGlobal(QPoint(0, 0)), QSize(350, 300)));
        // Returning true keeps the close from reaching the dock, so the tree stays visible; once
        // the tree floats, a close passes through and hides it.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void ReconcilerWindow::alignWindows() {
    // A tree window that was closed while floating is shown again here.
    if (treeWindow_->isHidden()) treeWindow_->show();
    // Splits the panels evenly: at 1000 pixels wide, the left gets 498 and the right 502.
    const int half = panels_->width() / 2 - 2;
    panels_->setSizes({half, panels_->width() - half});
}

void ReconcilerWindow::run(const char* command) {
    const std::string_view c(command);
    // Every command first stores any pending memo edit.
    storeMemo();
    guarded([&] {
        // The line is read before the command runs, so buLogToDic reselects that same line after
        // rebuilding.
        const int line = model_.currentLine();
        if (c == "buAcceptAllQuit") {
            // The quit commands close the dialog only when the model returns true; undo-all closes
            // it as rejected.
            if (model_.deleteAllAndQuit()) accept();
        } else if (c == "buAcceptWorkandQuit") {
            if (model_.acceptWorkAndQuit()) accept();
        } else if (c == "buUndoAllQuit") {
            if (model_.undoAllAndQuit()) reject();
        } else if (c == "UndoAllRefresh") {
            // Commands that change the lines or nodes rebuild both trees and then reselect the
            // model's current line.
            model_.undoAndRefresh();
            rebuild();
            selectLine(model_.currentLine());
        } else if (c == "buAcceptRecord") {
            model_.acceptRecord();
            rebuild();
            selectLine(model_.currentLine());
        } else if (c == "buUndoDICRecord") {
            // Undoing one record refreshes only the panels and leaves the list and tree as they
            // are.
            model_.undoRecord();
            showPanels();
        } else if (c == "buAlignEditWin") {
            alignWindows();
        } else if (c == "buLogToDic") {
            model_.asCurrent();
            rebuild();
            selectLine(line);
        } else if (c == "buDeleteFromLOG") {
            model_.deleteFromHistory();
            rebuild();
            selectLine(model_.currentLine());
        }
    });
}

} // namespace kivo
