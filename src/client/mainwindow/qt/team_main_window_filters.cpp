// The team window's record filters: the filter buttons and fields of the record toolbar, the filter panel
// of the status line, the "AF" box and the tree popup's filter entries, over the filter commands.
#include "client/app/exception_monitor.h"
#include "client/filter/filter_commands.h"
#include "client/filter/filter_manager.h"
#include "client/filter/qt/status_filter_window.h"
#include "client/mainwindow/qt/main_window_models.h"
#include "client/mainwindow/qt/team_main_window.h"
#include "client/team/dm_team.h"
#include "client/tree/qt/node_tree_model.h"
#include "client/tree/qt/tree_view.h"
#include "common/dataset.h"
#include "common/value.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QStatusBar>
#include <QTableView>
#include <QTextEdit>
#include <QToolBar>

namespace kivo {

namespace {
// Each row ties one filter kind to the object name of its action, the object name of its toolbar
// button and its caption; the row order is the button order on the filter toolbar.
struct FilterButton {
    FilterKind kind;
    const char* action;
    const char* button;
    Msg text;
};
// Both buildFilterControls and actionOf walk this table, so a filter kind without a row gets
// neither a button nor an action, and actionOf returns null for it.
constexpr FilterButton recordFilterButtons[] = {
    {FilterKind::And, "actUNDFilterOnOff", "tubFilterUND", Msg::strrstrCmdFilterAnd},
    {FilterKind::Or, "actORFilterOnOff", "tubFilterODER", Msg::strrstrCmdFilterOr},
    {FilterKind::NotInTree, "actNIBFilterOnOff", "tubFilterNIB", Msg::strrstrCmdFilterNotInTree},
    {FilterKind::Marked, "actMARKEDFilterOnOff", "tubFilterMARKED", Msg::strrstrCmdFilterMarked},
    {FilterKind::Status, "actStatusFilterOnOff", "tubFilterStatus", Msg::strrstrCmdFilterStatus},
    {FilterKind::DueDate, "actDDFilterOnOff", "tubFilterDD", Msg::strrstrCmdFilterDueDate},
    {FilterKind::FullText, "actFTSFilterOnOff", "tubFilterFTS", Msg::strrstrCmdFilterFullText},
};
} // namespace

// The manager and commands are built before the controller receives them; the window keeps
// ownership through its unique pointers and the controller gets raw pointers only. This must run
// before any slot or FilterView call that reaches filterCommands_.
void TeamMainWindow::buildFilterControls() {
    filterManager_ = std::make_unique<FilterManager>(dm_, controller_->nodes());
    filterCommands_ = std::make_unique<FilterCommands>(*filterManager_, *this, dm_, controller_->nodes());
    controller_->setFilters(filterManager_.get(), filterCommands_.get());
    statusFilter_ = new StatusFilterWindow(this);
    // The toFilter and linked lambdas capture this reference to the object behind filterCommands_,
    // so that object must live as long as those actions.
    FilterCommands& f = *filterCommands_;

    for (const FilterButton& b : recordFilterButtons) {
        // The checked state is read inside the slot, after the checkable action has already
        // toggled. Only Marked, Status, DueDate and FullText pass it on; And, Or and NotInTree
        // ignore it.
        QAction* a = makeAction(b.action, b.text, [this, kind = b.kind] {
            const bool down = actionOf(kind)->isChecked();
            FilterCommands& c = *filterCommands_;
            switch (kind) {
            case FilterKind::And:
                c.andFilter();
                break;
            case FilterKind::Or:
                c.orFilter();
                break;
            case FilterKind::NotInTree:
                c.notInTreeFilter();
                break;
            case FilterKind::Marked:
                c.markedFilter(down);
                break;
            case FilterKind::Status:
                c.statusFilter(down);
                break;
            case FilterKind::DueDate:
                c.dueDateFilter(down);
                break;
            case FilterKind::FullText:
                c.fullTextFilter(down);
                break;
            default:
                break;
            }
        });
        a->setCheckable(true);
        filterBar_->addAction(a);
        // Names the tool button itself, separate from the action, so the button can be found by
        // its own object name.
        if (QWidget* w = filterBar_->widgetForAction(a)) w->setObjectName(b.button);
        // The date filter's ">=" box and date field sit right after its button, so they appear in
        // the table's order.
        if (b.kind == FilterKind::DueDate) {
            newer_ = new QCheckBox(">=", filterBar_);
            newer_->setObjectName("cbNewer");
            filterBar_->addWidget(newer_);
            dueDate_ = new QDateEdit(QDate::currentDate(), filterBar_);
            dueDate_->setObjectName("DDEdit");
            dueDate_->setCalendarPopup(true);
            dueDate_->setDisplayFormat("yyyy-MM-dd"); // as the grid shows dates
            filterBar_->addWidget(dueDate_);
        }
        if (b.kind == FilterKind::FullText) {
            searchWord_ = new QLineEdit(filterBar_);
            searchWord_->setObjectName("edSearchWordMain");
            searchWord_->setMinimumWidth(120);
            searchWord_->setMaximumWidth(200);
            filterBar_->addWidget(searchWord_);
            // Enter in the search field runs the search through guarded, as invert and autoFilter
            // do.
            connect(searchWord_, &QLineEdit::returnPressed, this,
                    [this] { guarded([this] { filterCommands_->searchFieldEntered(); }); });
        }
    }
    // The invert box comes after every filter button, at the end of the toolbar.
    invert_ = new QCheckBox("inv", filterBar_);
    invert_->setObjectName("cbxINVFilter");
    filterBar_->addWidget(invert_);
    connect(invert_, &QCheckBox::clicked, this,
            [this](bool checked) { guarded([this, checked] { filterCommands_->invert(checked); }); });
    // A button that is down gets a red frame.
    filterBar_->setStyleSheet("QToolButton:checked { border: 2px solid red; margin: 2px; }");

    // The auto-filter box is not created here but looked up among existing children. On a click
    // the controller is told first, then the filter commands.
    autoFilter_ = findChild<QCheckBox*>("cbxAutoFilter");
    connect(autoFilter_, &QCheckBox::clicked, this, [this](bool checked) {
        controller_->setAutoFilter(checked);
        guarded([this, checked] { filterCommands_->autoFilter(checked); });
    });
    QAction* toFilter = makeAction("actToFilter", Msg::strrstrCmdToFilter, [&f] { f.toFilter(); });
    QAction* linked =
        makeAction("actLinkedRecordsToFilter", Msg::strrstrCmdLinkedRecords, [&f] { f.linkedRecords(); });
    // The new action goes before the tree's first context action, or is appended when the tree has
    // none, because insertAction with a null before-action appends.
    tree_->insertAction(tree_->actions().isEmpty() ? nullptr : tree_->actions().first(), toFilter);
    // Goes in front of actLoadBranchAsMultiKDB.
    tree_->insertAction(action("actLoadBranchAsMultiKDB"), linked);
    // The panel starts with the filter label and is not raised.
    setFilterPanel(kivo::tr(Msg::strrstrFilterLabel), false);
    // A category dragged from the tree onto the filter panel becomes a branch of the next AND or OR.
    if (QWidget* panel = statusBar()->findChild<QWidget*>("StatusPanelMiddle")) {
        panel->setAcceptDrops(true);
        // Drag events on the panel then reach this window's event filter before the panel sees
        // them.
        panel->installEventFilter(this);
    }
}

// The static cast assumes a drag or drop event, since QDragEnterEvent and QDragMoveEvent derive
// from QDropEvent. Returning false for data without the node MIME type lets normal handling go on;
// true consumes the event.
bool TeamMainWindow::filterPanelDragEvent(QEvent* event) {
    auto* drag = static_cast<QDropEvent*>(event);
    if (!drag->mimeData()->hasFormat(NodeTreeModel::nodeMimeType)) return false;
    if (event->type() == QEvent::DragEnter) {
        bool accepted = false;
        // accepted stays false unless the call sets it, so a call that does not finish ignores the
        // drag.
        guarded([this, &accepted] { accepted = filterCommands_->dragOverFilterPanel(); });
        if (accepted)
            drag->acceptProposedAction();
        else
            drag->ignore();
    } else {
        drag->acceptProposedAction(); // the branch was taken over on entering
    }
    return true;
}

// This is a linear search of the seven-row table.
QAction* TeamMainWindow::actionOf(FilterKind kind) const {
    for (const FilterButton& b : recordFilterButtons)
        if (b.kind == kind) return action(b.action);
    return nullptr;
}

// ------------------------------------------------------------------ FilterView

std::string TeamMainWindow::filterPanelText() const {
    // const_cast is needed because statusLine() is not const. Panel 1 is the filter panel here and
    // in setFilterPanel.
    return const_cast<TeamMainWindow*>(this)->statusLine().panelText(1).toStdString();
}

void TeamMainWindow::setFilterPanel(const std::string& text, bool raised) {
    statusLine().setPanelText(1, text);
    statusLine().setPanelRaised(1, raised);
}

// setChecked emits toggled, not triggered, so showing a button as down does not run its filter
// command again. A kind with no table row does nothing.
void TeamMainWindow::setButtonDown(FilterKind button, bool down) {
    if (QAction* a = actionOf(button)) a->setChecked(down);
}

void TeamMainWindow::setAndActionChecked(bool checked) {
    setButtonDown(FilterKind::And, checked);
}

// The value is built from the year, month and day only.
std::int64_t TeamMainWindow::dueDateField() const {
    const QDate d = dueDate_->date();
    return datetime::make(d.year(), d.month(), d.day());
}

// This reads the ">=" box created next to the due-date field.
bool TeamMainWindow::fromChecked() const {
    return newer_->isChecked();
}
void TeamMainWindow::setFromCheckEnabled(bool enabled) {
    newer_->setEnabled(enabled);
}
std::string TeamMainWindow::searchFieldText() const {
    return searchWord_->text().toStdString();
}
void TeamMainWindow::setSearchFieldText(const std::string& text) {
    searchWord_->setText(QString::fromStdString(text));
}

// Turns the record grid, attachments, tree and memo on or off together.
void TeamMainWindow::setRecordControlsEnabled(bool enabled) {
    records_->setEnabled(enabled);
    attachments_->setEnabled(enabled);
    tree_->setEnabled(enabled);
    memo_->setEnabled(enabled);
}

void TeamMainWindow::setWaitCursor(bool on) {
    setBusy(on);
}

std::optional<std::vector<std::string>>
TeamMainWindow::askStatusFilter(const std::vector<std::string>& entries) {
    // A set answerStatusFilter callback takes the place of the status dialog.
    if (answerStatusFilter) return answerStatusFilter(entries);
    return statusFilter_->ask(entries);
}

// Returns 0 when the record table is inactive or empty; otherwise the ID field is narrowed to 32
// bits.
std::int32_t TeamMainWindow::currentRecordId() {
    Dataset& records = *dm_.tables().cdsRecord;
    return records.active() && !records.isEmpty() ? static_cast<std::int32_t>(records.value("ID").toInt())
                                                  : 0;
}

// Does nothing on an inactive table. The result of locate is not checked.
void TeamMainWindow::positionOnRecord(std::int32_t recordId) {
    Dataset& records = *dm_.tables().cdsRecord;
    if (records.active()) records.locate("ID", {Value(std::int64_t{recordId})});
}

// The search hits are drawn by the full-text search, which is not built yet: there is nothing to mark.
void TeamMainWindow::removeSearchHitMarks() {}
// Both parameters are ignored.
void TeamMainWindow::markSearchHits(const std::string&, const std::vector<std::int32_t>&) {}

} // namespace kivo
