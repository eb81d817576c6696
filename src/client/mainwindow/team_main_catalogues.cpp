// The team window's catalogue commands: open, back to the list, save, refresh, create, delete, the
// combined views and closing.
#include "client/app/exception_monitor.h"
#include "client/app/format.h"
#include "client/app/language.h"
#include "client/app/timer.h"
#include "client/filter/filter_commands.h"
#include "client/mainwindow/catalogue_save.h"
#include "client/mainwindow/team_main.h"
#include "client/team/dm_team.h"
#include "client/team/team_combined_catalogues.h"
#include "client/tree/combined_load.h"
#include "client/tree/multi_tree.h"
#include "client/tree/node_kinds.h"
#include "client/tree/sub_tree.h"
#include "common/dataset.h"
#include "common/scope_exit.h"
#include "common/value.h"

namespace kivo {

namespace {
std::int32_t idOf(const Dataset& records) {
    return static_cast<std::int32_t>(records.value("ID").toInt());
}

// The busy cursor for as long as it lives.
class Busy {
public:
    // The constructor sets the busy state and the destructor clears it, so every return path and
    // any exception leaves the view not busy.
    explicit Busy(TeamMainView& view) : view_(view) { view_.setBusy(true); }
    ~Busy() { view_.setBusy(false); }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

private:
    TeamMainView& view_;
};
} // namespace

void TeamMain::showCatalogue() {
    view_.setCataloguePanel(catalogueName_);
    view_.setCaption(team_window::caption(catalogueName_, combined()));
}

// Catalogue 0 is the catalogue list, and negative numbers are refused. The history, the grid
// selection and the filter view are cleared before the load.
bool TeamMain::openCatalogue(int kdb) {
    if (kdb < 0) {
        errorBox(tr(Msg::strrstrInvalidOperation));
        return false;
    }
    history_.clear();
    view_.clearRecordSelection();
    if (filterCommands_) filterCommands_->clearFilterView();
    Busy busy(view_);
    const int previous = dm_.currentCatalogue();
    // The record privilege is reset to -1 for the new catalogue, and the stamping below runs only
    // once it is above read-only again.
    recordPrivilege_ = -1;
    statusInfo(formatMessage(tr(Msg::strrstrLoadingKdb), kdb));
    bool ok = false;
    // loadingCatalogue_ is true only while the data module loads. An exception from the load is
    // traced and counts as a failed load.
    loadingCatalogue_ = true;
    try {
        ok = dm_.openCatalogue(kdb);
    } catch (const std::exception& e) {
        trace(e.what());
        ok = false;
    }
    loadingCatalogue_ = false;
    Dataset& records = *dm_.tables().cdsRecord;
    if (ok) {
        statusInfo(formatMessage(tr(Msg::strrstrKdbLoaded), kdb));
        // A single catalogue replaces any combined view the tree held, and activation rebuilds the
        // tree with no record to locate.
        if (tree_) tree_->dropCombined();
        catalogueName_ = kdb == 0 ? team_window::catalogueListName() : dm_.kdbName();
        showCatalogue();
        rebuildTree_ = true;
        recordToLocate_ = 0;
        if (tree_ && !saving_) registerSingleCatalogue(kdb);
        activate();
        // When a catalogue holds exactly one record and that record has no creation date, the
        // originator and today's date are stamped on it, provided the record privilege is above
        // read-only.
        if (kdb != 0 && records.recordCount() == 1) {
            records.first();
            if (records.value("CREATIONDATE").isNull() && recordPrivilege_ > privilege::readOnly) {
                records.edit();
                records.setValue("ORIGINATOR", dm_.session().userName);
                records.setValue("CREATIONDATE", datetime::today());
                records.post();
            }
        }
        updateViewPrivilege(); // the commands follow the new catalogue at once, not at the next idle update
        if (const std::string message = dm_.catalogueMessage(); !message.empty())
            view_.showMessage(formatMessage(tr(Msg::strrstrMessageToAllUsersOfDb), kdb), message);
    } else {
        statusInfo(formatMessage(tr(Msg::strrstrKdbLoadingFailed), kdb));
        errorBox(tr(Msg::strrstrErrorLoadingKivoDb));
        // Falls back to the catalogue open before. A previous number below 1 stops the countdown
        // and opens the list (0). For example, a failed open of 7 from catalogue 3 reopens 3.
        // Either way the failed open answers false.
        if (kdb != previous) {
            if (previous < 1) countdown_->stopCountdown();
            if (openCatalogue(previous < 1 ? 0 : previous)) return false;
        }
    }
    if (records.active() && !records.isEmpty()) records.first();
    return ok;
}

// Opens the catalogue of the list's current record through the catalogue switch, which gets the
// pending-changes state and the current name. It is refused outside the list, on an empty list, or
// with more than one grid row selected.
bool TeamMain::openFromList() {
    if (!catalogueListOpen()) return false;
    Dataset& records = *dm_.tables().cdsRecord;
    if (records.isEmpty()) return false;
    const std::int32_t id = idOf(records);
    if (view_.selectedRecords().size() > 1) return false;
    switch_->open = [this](int kdb) { return openCatalogue(kdb); };
    const bool opened = switch_->openFromList(id, pendingChanges(), catalogueName_);
    // Setting -1 makes the next updateViewPrivilege differ from the stored value, so the new
    // catalogue's privilege is reported.
    viewPrivilege_ = -1;
    return opened;
}

bool TeamMain::backToCatalogue() {
    // The switch's open callback drops any combined view and sets wasInCatalogue_ to 0, so the
    // next idle update, finding the list open, shows the caption again.
    switch_->open = [this](int kdb) {
        if (tree_) tree_->dropCombined();
        wasInCatalogue_ = 0;
        viewPrivilege_ = 1;
        return openCatalogue(kdb);
    };
    if (!switch_->backToList(pendingChanges(), treeCurrent_, catalogueName_)) return false;
    if (nodes_.first()) nodes_.select(nodes_.first());
    catalogueName_ = team_window::catalogueListName();
    showCatalogue();
    pendingChanges();
    return true;
}

// ------------------------------------------------------------------ saving and refreshing

bool TeamMain::beginTreeChange() {
    // The deadline counts from the last idle update's time, not a fresh clock. For example,
    // lastNow_ 10000 with a 30000 ms countdown gives 40000, so an idle update at 25000 shows 15000
    // left.
    const bool granted = countdown_->begin();
    countdownDeadline_ = lastNow_ + countdown_->countdownMs();
    return granted;
}

bool TeamMain::save() {
    // A second save while one runs answers false at once. The settle timer is stopped so that no
    // tree selection is handled during the save.
    if (saving_) return false;
    Busy busy(view_);
    saving_ = true;
    settle_->stop();
    if (filterCommands_) filterCommands_->clearFilterView();
    bool saved = false;
    // A combined view saves through its tree, and a single catalogue through saveCatalogue. On an
    // exception the saving flag and the filter view are restored before it is rethrown.
    try {
        saved = combined() ? saveCombined() : saveCatalogue(dm_, nodes_, countdown_.get());
    } catch (...) {
        saving_ = false;
        if (filterCommands_) filterCommands_->restoreFilterView();
        throw;
    }
    saving_ = false;
    if (filterCommands_) filterCommands_->restoreFilterView();
    pendingChanges();
    return saved;
}

// Online, the tree of every catalogue in the view is written to the tree rows and pending updates
// are applied. Then each of those catalogues is removed from the cache when it is cached there.
bool TeamMain::saveCombined() {
    const bool online = dm_.session().online;
    if (!online) statusWarning(tr(Msg::strrstrSavingToCacheOffline));
    statusInfo(tr(Msg::strrstrSavingTeamDb));
    if (!online) {
        // Offline a combined view is shown for reading only (each catalogue's cached copy is its own), so
        // there is nothing of it to keep; changes would have no copy to go to.
        if (dm_.hasPendingChanges()) {
            errorBox(tr(Msg::strrstrFunctionNotAvailableYet));
            return false;
        }
        statusInfo(tr(Msg::strrstrFinishedSaving));
        return true;
    }
    statusInfo(tr(Msg::strrstrCheckingMultitreeRecords));
    tree_->writeAll(dm_.treeRows());
    statusInfo(formatMessage(tr(Msg::strrstrSavingMultiKdb), dm_.currentCatalogue()));
    dm_.applyPendingUpdates(false);
    for (int i = 0; i < tree_->subTreeCount(); ++i) {
        const int kdb = tree_->subTreeAt(i)->kdb();
        if (dm_.cache() && dm_.cache()->isCached(kdb)) dm_.cache()->removeCatalogue(kdb);
    }
    countdown_->stopCountdown();
    statusInfo(tr(Msg::strrstrFinishedSaving));
    return true;
}

// Refused offline, or when the server reports a negative tree state (the tree was changed by
// another user). The current record (0 for an empty table) is located again afterwards.
bool TeamMain::refresh() {
    if (!dm_.session().online) {
        statusWarning(tr(Msg::strrstrNotPossibleOffline));
        return false;
    }
    if (dm_.queryTreeState() < 0) {
        statusWarning(tr(Msg::strrstrTreeChangedByOtherUser));
        return false;
    }
    Dataset& records = *dm_.tables().cdsRecord;
    const std::int32_t record = records.isEmpty() ? 0 : idOf(records);
    Busy busy(view_);
    if (filterCommands_) filterCommands_->clearFilterView();
    {
        loadingCatalogue_ = true;
        const ScopeExit loaded([this] { loadingCatalogue_ = false; });
        if (combined()) {
            statusInfo(formatMessage(tr(Msg::strrstrRefreshKdbRec), tree_->firstSubTreeCatalogue(), record));
            for (int i = 0; i < tree_->subTreeCount(); ++i)
                if (dm_.cache()) dm_.cache()->removeCatalogue(tree_->subTreeAt(i)->kdb());
            dm_.loadCombined();
        } else {
            if (dm_.cache()) dm_.cache()->removeCatalogue(dm_.currentCatalogue());
            dm_.refreshFromCacheOrServer();
        }
    }
    treeCurrent_ = true;
    countdown_->stopCountdown();
    // A combined tree is rebuilt at once. A single catalogue's tree is rebuilt by activate(),
    // which also gets the record to locate.
    if (combined()) {
        tree_->rebuild();
    } else {
        rebuildTree_ = true;
        recordToLocate_ = record;
        activate();
    }
    if (filterCommands_) filterCommands_->restoreFilterView();
    if (record != 0) locateRecord(record);
    pendingChanges();
    return true;
}

// ------------------------------------------------------------------ creating and deleting catalogues

void TeamMain::createCatalogue() {
    // Only in the catalogue list. The name proposal is numbered one past the list's record count,
    // so three catalogues propose #4. An empty answer cancels.
    if (!catalogueListOpen()) {
        statusWarning(tr(Msg::strrstrFunctionNotAllowedInContext));
        return;
    }
    const std::string name = view_.askCatalogueName(
        formatMessage(std::string("KIVO! Team DB #%d"), dm_.tables().cdsRecord->recordCount() + 1));
    if (name.empty()) return;
    int kdb = -1;
    {
        Busy busy(view_);
        loadingCatalogue_ = true;
        try {
            // A server error is shown and nothing is opened. Only a positive catalogue number is
            // opened.
            kdb = dm_.createServerCatalogue(name, -1);
        } catch (const std::exception& e) {
            loadingCatalogue_ = false;
            errorBox(e.what());
            return;
        }
        loadingCatalogue_ = false;
    }
    if (kdb > 0) openCatalogue(kdb);
}

// The list row gives the record ID and the catalogue number (ID_NR), and both must be positive.
// The checks run in this order: in use, deletable, both privileges at least read-write-structure,
// the user's confirmation, then the tree-change right.
void TeamMain::deleteCatalogue() {
    if (!catalogueListOpen()) return;
    Dataset& records = *dm_.tables().cdsRecord;
    if (records.isEmpty()) return;
    const std::int32_t id = idOf(records);
    const int kdb = static_cast<int>(records.value("ID_NR").toInt());
    if (id <= 0 || kdb <= 0) {
        errorBox(tr(Msg::strrstrCatalogueDbCantBeDeleted));
        return;
    }
    const auto refuse = [](const std::string& text) {
        statusWarning(text);
        errorBox(text);
    };
    if (dm_.catalogueInUse(kdb)) return refuse(formatMessage(tr(Msg::strrstrCantDeleteDbInUse), kdb));
    if (!dm_.kdbDeletable(kdb)) return refuse(formatMessage(tr(Msg::strrstrCantDeleteDbDenied), kdb));
    const int structure = privilege::readWriteStructure;
    if (viewPrivilege_ < structure || recordPrivilege_ < structure) {
        statusWarning(tr(Msg::strrstrUnsufficentRightsForAction));
        return;
    }
    if (questions_.ask(tr(Msg::strrstrDeleteCatalogueRecordNote) + "\r\n" + tr(Msg::strrstrDeleteRecords),
                       false) != Answer::Yes) {
        statusWarning(formatMessage(tr(Msg::strrstrDeleteKdbCanceled), kdb));
        return;
    }
    if (!beginTreeChange()) return;
    std::vector<TreeNode*> leaves;
    // Every tree leaf of the list record is collected first and deleted afterwards, so the
    // deletions do not cut the pre-order walk.
    for (TreeNode* n = nodes_.first(); n; n = nodes_.nextInPreOrder(n))
        if (isRecordNode(n) && n->value() == id) leaves.push_back(n);
    for (TreeNode* leaf : leaves)
        tree_->deleteNode(leaf);
    Busy busy(view_);
    // A failed delete is shown, and the save below still runs.
    try {
        records.deleteRecord();
        dm_.deleteServerCatalogue(kdb);
    } catch (const std::exception& e) {
        errorBox(e.what());
    }
    save();
}

// ------------------------------------------------------------------ combined views

bool TeamMain::loadMarkedAsCombined() {
    // Only in the list and with no tree change pending. One marked row or none opens the current
    // catalogue as a single one.
    if (!catalogueListOpen()) {
        statusWarning(tr(Msg::strrstrFunctionNotAllowedInContext));
        return false;
    }
    if (countdown_->pending()) {
        statusWarning(tr(Msg::strrstrCantLoadMultiKdbTreeChangePending));
        return false;
    }
    const std::vector<std::int32_t> ids = view_.selectedRecords();
    if (ids.size() <= 1) return openFromList();
    Dataset& records = *dm_.tables().cdsRecord;
    std::vector<std::pair<std::int64_t, std::string>> marked;
    // Each marked ID is located to read its TOPIC, and an ID that cannot be located is left out.
    for (std::int32_t id : ids)
        if (locateRecord(id)) marked.emplace_back(id, records.value("TOPIC").toString());
    TeamCombinedCatalogues source(dm_);
    return showCombined(temporaryCombinedCategory,
                        [&] { loadMarkedCatalogues(*tree_, marked, dm_.userId(), source); });
}

// A failed load is shown and the catalogue list is opened. On success the name, caption and
// history are reset, and the first record goes through recordChanged() with currentRecordId_ reset
// to -1.
bool TeamMain::showCombined(const std::string& name, const std::function<void()>& load) {
    Busy busy(view_);
    loadingCatalogue_ = true;
    try {
        load();
    } catch (const std::exception& e) {
        loadingCatalogue_ = false;
        errorBox(e.what());
        openCatalogue(0);
        return false;
    }
    loadingCatalogue_ = false;
    catalogueName_ = name;
    showCatalogue();
    history_.clear();
    Dataset& records = *dm_.tables().cdsRecord;
    if (!records.isEmpty()) records.first();
    currentRecordId_ = -1;
    recordChanged();
    return true;
}

bool TeamMain::loadBranchAsCombined(bool fromPopup) {
    TreeNode* node = nodes_.selected();
    if (!node || node == nodes_.first() || !catalogueListOpen()) {
        statusWarning(tr(Msg::strrstrFunctionNotAllowedInContext));
        return false;
    }
    if (countdown_->pending()) {
        statusWarning(tr(Msg::strrstrCantLoadMultiKdbTreeChangePending));
        return false;
    }
    if (fromPopup &&
        questions_.ask(formatMessage(tr(Msg::strrstrLoadSelectedDbs), node->text()), false) != Answer::Yes)
        return false;
    Dataset& records = *dm_.tables().cdsRecord;
    if (!records.isEmpty()) switch_->setRecordToReturnTo(idOf(records));
    // From the popup, the confirmation above stands in for the save question. Declining to save
    // stops the countdown instead.
    if (!fromPopup && pendingChanges()) {
        if (questions_.ask(formatMessage(tr(Msg::strrstrSaveChangesInDb), catalogueName_), false) ==
            Answer::Yes) {
            if (!saveReported()) return false;
            nodes_.select(node);
        } else {
            countdown_->stopCountdown();
        }
    }
    // A node without children opens as a single catalogue, but only when it is a record leaf whose
    // record can be located.
    if (!node->hasChildren()) {
        if (!isRecordNode(node) || !locateRecord(static_cast<std::int32_t>(node->value()))) return false;
        return openFromList();
    }
    TeamCombinedCatalogues source(dm_);
    return showCombined(node->text(), [&] { loadCombinedBranch(*tree_, node, source); });
}

// ------------------------------------------------------------------ pending changes and closing

bool TeamMain::pendingChanges() {
    // Changes are pending when a tree change is pending, the data module holds changes, or the
    // focused memo was modified.
    return pending_.update(countdown_->pending(), dm_.hasPendingChanges(), memoFocusedAndModified_);
}

bool TeamMain::saveReported() {
    try {
        return save();
    } catch (const std::exception& e) {
        errorBox(e.what());
        return false;
    }
}

bool TeamMain::closeRequest(bool sessionEnding) {
    // Any catalogue of the view may hold the edits, whatever the rights on the one selected.
    if (pendingChanges()) {
        const Answer answer = questions_.askTitled(
            tr(Msg::strrstrShutdownCaption), formatMessage(tr(Msg::strrstrSaveChangesInDb), catalogueName_),
            !sessionEnding);
        if (answer == Answer::Cancel) return false;
        // A failed save keeps the window open with the edits, unless the session ends anyway.
        if (answer == Answer::Yes && !saveReported() && !sessionEnding) return false;
    }
    countdown_->stopCountdown();
    dm_.setRecordChangedListener(nullptr);
    return true;
}

} // namespace kivo
