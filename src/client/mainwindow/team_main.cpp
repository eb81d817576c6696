// The team window's start, its tree and record navigation, the history and the grid's sorting.
#include "client/mainwindow/team_main.h"

#include "client/app/exception_monitor.h"
#include "client/app/format.h"
#include "client/app/language.h"
#include "client/app/settings_store.h"
#include "client/app/timer.h"
#include "client/filter/filter_commands.h"
#include "client/filter/filter_manager.h"
#include "client/mainwindow/attachment_commands.h"
#include "client/memo/memo_codec.h"
#include "client/team/dm_team.h"
#include "client/tree/kivo_clipboard.h"
#include "client/tree/multi_tree.h"
#include "client/tree/node_kinds.h"
#include "client/tree/tree_table.h"
#include "common/dataset.h"
#include "common/text.h"
#include "common/value.h"

#include <algorithm>

namespace kivo {

namespace {
// A settings path whose presence alone decides whether the offline client option can be on.
constexpr const char* teamSection = "Software\\KIVO\\2.0\\TEAMClient";

// Narrows the current row's ID to the 32-bit ids that the history and tree use.
std::int32_t idOf(const Dataset& records) {
    return static_cast<std::int32_t>(records.value("ID").toInt());
}
} // namespace

// Reads the poll and tree-change intervals in milliseconds, defaulting to 5000 and 30000.
TeamMain::Options TeamMain::readOptions(SettingsStore& settings) {
    Options o;
    o.serverRefreshMs = static_cast<int>(
        settings.readNumber(team_settings::section, team_settings::serverRefreshTimeKey, 5000));
    o.treeChangedMs = static_cast<int>(
        settings.readNumber(team_settings::section, team_settings::treeChangedTimeKey, 30000));
    // No key: the button stays off; a key without the value, or a value other than 0: on.
    if (!settings.hasKey(teamSection))
        o.offlineClientAllowed = false;
    else if (settings.hasValue(teamSection, "OfflineClient"))
        o.offlineClientAllowed = settings.readString(teamSection, "OfflineClient") != "0";
    return o;
}

TeamMain::TeamMain(DmTeam& dm, TimerFactory& timers, TeamMainView& view, Questions& questions,
                   Options options)
    : dm_(dm), timers_(timers), view_(view), questions_(questions), options_(options),
      poll_(options.serverRefreshMs) {
    // The countdown reaches the data module and this window only through these hooks. The
    // catalogue switch is built on top of the countdown, so the countdown must exist first.
    TreeChangeCountdown::Hooks hooks;
    hooks.online = [this] { return dm_.session().online; };
    hooks.treeState = [this] { return dm_.queryTreeState(); };
    hooks.lockTree = [this] { dm_.lockTreeForChange(); };
    hooks.save = [this] { save(); };
    hooks.showProgress = [this](bool visible, int maximum) { view_.showProgress(visible, maximum, maximum); };
    countdown_ = std::make_unique<TreeChangeCountdown>(timers_, std::move(hooks), options.treeChangedMs);
    switch_ = std::make_unique<CatalogueSwitch>(dm_, nodes_, *countdown_, questions_);
    clipboard_ = std::make_unique<KivoClipboard>();
    settle_ = timers_.makeTimer();
    // Stopped before handling, so each burst of selection changes within treeSettleMs is handled
    // once, for the last node.
    settle_->onTick = [this] {
        settle_->stop();
        treeSelected();
    };
}

// The listener and the timer callback both capture this, so they are cleared before the window
// goes.
TeamMain::~TeamMain() {
    dm_.setRecordChangedListener(nullptr);
    if (settle_) settle_->onTick = nullptr;
}

// Catalogue 0 without a combined tree means the list of catalogues is shown rather than one
// catalogue.
bool TeamMain::catalogueListOpen() const {
    return dm_.currentCatalogue() == 0 && !combined();
}
bool TeamMain::combined() const {
    return tree_ && tree_->isCombined();
}

void TeamMain::start() {
    trace("KIVO! TeamClient start.");
    catalogueName_ = team_window::catalogueListName();
    view_.setCataloguePanel(catalogueName_);
    view_.setCaption(team_window::caption(catalogueName_, false));
    // Only notifications with a negative column reach recordChanged; those naming a field are
    // ignored.
    dm_.setRecordChangedListener([this](Dataset&, int column) {
        if (column < 0) recordChanged();
    });
    Dataset& records = *dm_.tables().cdsRecord;
    // Remembers the first record so activate can return to it after the tree is built.
    if (records.active() && !records.isEmpty()) {
        records.first();
        recordToLocate_ = idOf(records);
    }
    viewPrivilege_ = -1;
    // Makes the next activate build the tree.
    rebuildTree_ = true;
    activate();
}

void TeamMain::setFilters(FilterManager* manager, FilterCommands* commands) {
    filterManager_ = manager;
    filterCommands_ = commands;
}

// ------------------------------------------------------------------ the tree

void TeamMain::makeTree() {
    tree_ = std::make_unique<MultiTree>(nodes_, *dm_.tables().cdsTree, kdbStates().rightsOf(0),
                                        nodes_.first(), *dm_.tables().cdsTreeTemp);
}

void TeamMain::registerSingleCatalogue(int kdb) {
    tree_->dropCombined();
    tree_->addCatalogue(0, kdbStates().rightsOf(kdb), nodes_.first());
}

// Checked before every tree rebuild and selection. Saving or an open memo editor postpones the
// change, with a status message giving the reason.
bool TeamMain::treeChangeBlocked() const {
    if (saving_) {
        statusInfo(tr(Msg::strrstrTreeChangeInSave));
        return true;
    }
    if (memoEditorShowing_) {
        statusInfo(tr(Msg::strrstrTreeChangeRtfEditor));
        return true;
    }
    return false;
}

// The MultiTree is made on first use; after that, the current catalogue is registered again unless
// the tree is combined. When blocked, it returns with rebuildTree_ still true, which activate
// checks.
void TeamMain::rebuildTree() {
    if (treeChangeBlocked()) return;
    if (filterManager_) filterManager_->dropBranches();
    nodes_.clear();
    tree_table::loadTree(nodes_, *dm_.tables().cdsTree);
    if (!tree_)
        makeTree();
    else if (!combined())
        registerSingleCatalogue(dm_.currentCatalogue());
    rebuildTree_ = false;
    if (TreeNode* first = nodes_.first()) {
        nodes_.setExpandedAll(first, false);
        // Ends with only the first node expanded.
        nodes_.setExpanded(first, true);
    }
}

void TeamMain::activate() {
    if (!nodes_.selected() && nodes_.first()) nodes_.select(nodes_.first());
    if (!rebuildTree_) return;
    rebuildTree();
    if (rebuildTree_) return; // skipped
    if (nodes_.first()) nodes_.select(nodes_.first());
    Dataset& records = *dm_.tables().cdsRecord;
    if (records.active() && !records.isEmpty()) {
        // Falls back to the last record when no record is remembered or it cannot be found.
        if (recordToLocate_ <= 0 || !locateRecord(recordToLocate_)) records.last();
    }
    // Reset so recordChanged treats the current row as new even if its ID is unchanged.
    currentRecordId_ = -1;
    recordChanged();
    if (recordToLocate_ > 0) locateRecord(recordToLocate_);
}

void TeamMain::treeSelectionChanged() {
    // Each selection change restarts the settle timer.
    settle_->start(treeSettleMs);
}

void TeamMain::selectedNodeClicked() {
    if (TreeNode* node = nodes_.selected()) selectRecordOfNode(node);
}

// Leaves the linked-records view and moves to the node's record. With auto-filter on, a node with
// children filters to its branch, and a record leaf shows its linked records. Errors become a
// status message.
void TeamMain::treeSelected() {
    if (treeChangeBlocked()) return;
    try {
        if (filterCommands_) filterCommands_->leaveLinkedRecords();
        TreeNode* node = nodes_.selected();
        if (node) selectRecordOfNode(node);
        if (node && autoFilter_ && filterCommands_) {
            if (node->hasChildren())
                filterCommands_->toFilter();
            else if (isRecordNode(node))
                filterCommands_->linkedRecordsOfLeaf();
        }
    } catch (const std::exception& e) {
        statusInfo(tr(Msg::strrstrExceptionInTreeChange) + "\"" + e.what() + "\"");
    }
}

// Only record nodes with a nonzero value move the cursor, and currentRecordId_ changes only when
// locate succeeds.
void TeamMain::selectRecordOfNode(TreeNode* node) {
    if (!isRecordNode(node)) return;
    const auto id = static_cast<std::int32_t>(node->value());
    if (id == 0) return;
    view_.clearRecordSelection();
    if (locateRecord(id)) currentRecordId_ = id;
}

bool TeamMain::locateRecord(std::int32_t id) {
    Dataset& records = *dm_.tables().cdsRecord;
    if (!records.active()) return false;
    return records.locate("ID", {Value(std::int64_t{id})});
}

// ------------------------------------------------------------------ records

void TeamMain::recordChanged() {
    Dataset& records = *dm_.tables().cdsRecord;
    // Catalogue loading, a closed or empty table and recNo 0 are ignored.
    if (loadingCatalogue_ || !records.active() || records.isEmpty() || records.recNo() == 0) return;
    const std::int32_t id = idOf(records);
    if (id == currentRecordId_) return;
    const Value kdb = records.value("KDB_ID");
    // Rights come from the record's own catalogue, or from the current catalogue when KDB_ID is
    // null.
    recordPrivilege_ =
        kdbStates().rightsOf(kdb.isNull() ? dm_.currentCatalogue() : static_cast<int>(kdb.toInt()));
    // A forced update for the record the history stands on (after a rebuild or a step) is no new visit.
    if (history_.entries().empty() || history_.entries()[history_.position()] != id) history_.visited(id);
    const bool own = kdb.isNull() || kdb.toInt() == dm_.currentCatalogue();
    // Deleting is allowed only for a record of the open catalogue that has no tree node and is not
    // the table's only record.
    view_.setDeleteAllowed(own && tree_ && !tree_->containsRecord(id) && records.recordCount() > 1);
    found_.clear();
    showAttachmentCount();
    if (attachments_) attachments_->recordChanged(id);
    // An ID of 0 or below is not remembered, so the next change on the same row runs again.
    if (id > 0) currentRecordId_ = id;
    updateCounters();
    view_.showMemo();
    pendingChanges();
}

void TeamMain::showAttachmentCount() {
    view_.setAttachmentCount(
        formatMessage(tr(Msg::strrstrAttachmentCount),
                      dm_.attachmentTable().active() ? dm_.attachmentTable().recordCount() : 0));
}

void TeamMain::relabel() {
    if (catalogueListOpen()) catalogueName_ = team_window::catalogueListName();
    view_.setCaption(team_window::caption(catalogueName_, combined()));
    showAttachmentCount();
    // -1 never matches a count, so updateCounters always redraws after relabelling.
    std::fill(std::begin(counters_), std::end(counters_), -1);
    updateCounters();
    viewPrivilege_ = noPrivilegeShown;
    updateViewPrivilege();
}

void TeamMain::updateCounters() {
    const int now[3] = {dm_.tables().cdsTree->active() ? dm_.tables().cdsTree->recordCount() : 0,
                        dm_.tables().cdsRecord->recordCount(),
                        dm_.attachmentTable().active() ? dm_.attachmentTable().rowCount() : 0};
    // Redraws the panel only when the tree row, record or attachment count changed.
    if (std::equal(std::begin(now), std::end(now), std::begin(counters_))) return;
    std::copy(std::begin(now), std::end(now), std::begin(counters_));
    std::string format = tr(Msg::strrstrStatusCounters);
    // Turns each %D in the translated text into %d before formatting; the search goes on from the
    // same spot, which now holds %d, so each occurrence is changed once.
    for (std::size_t at = format.find("%D"); at != std::string::npos; at = format.find("%D", at))
        format[at + 1] = 'd';
    view_.setCataloguePanel(formatMessage(format, now[0], now[1], now[2]));
}

// A step ends at once, also when the cursor does not move (the record is gone or already current), so
// that the next move of the cursor is recorded.
void TeamMain::historyBack() {
    std::int32_t id = 0;
    if (!history_.back(id)) return;
    // visited only clears the flag that back set. When locate then triggers recordChanged, the
    // history already stands on id, so no new entry is added.
    history_.visited(id);
    locateRecord(id);
}

void TeamMain::historyForward() {
    std::int32_t id = 0;
    if (!history_.forward(id)) return;
    history_.visited(id);
    locateRecord(id);
}

// StatusText sorts by STATUS. The field already sorted ascending switches to descending; anything
// else, including descending, gives ascending. Example: index Asc_TOPIC with field TOPIC gives
// descending, and Desc_TOPIC gives ascending.
void TeamMain::sortByTitle(const std::string& field) {
    const std::string sortField = field == "StatusText" ? "STATUS" : field;
    Dataset& records = *dm_.tables().cdsRecord;
    try {
        const std::string& current = records.indexName();
        const bool onField = current == "Asc_" + sortField || current == "Desc_" + sortField;
        const bool descending = onField && current.rfind("Asc_", 0) == 0;
        records.setIndexName(records.sortIndexFor(sortField, descending));
        view_.clearRecordSelection();
        records.first();
    } catch (const std::exception&) {
        errorBox(tr(Msg::strrstrSortError));
    }
}

bool TeamMain::findInTree(const std::vector<std::int32_t>& recordIds) {
    const bool any = showInTree(recordIds);
    if (!any) statusWarning(tr(Msg::strrstrRecordNotFound));
    return any;
}

// Collapses the whole tree, then expands the ancestors of each record node whose value is in
// recordIds, up to the holder node. found_ keeps the IDs until the next record change clears it.
bool TeamMain::showInTree(const std::vector<std::int32_t>& recordIds) {
    found_ = recordIds;
    if (TreeNode* first = nodes_.first()) nodes_.setExpandedAll(first, false);
    bool any = false;
    for (TreeNode* n = nodes_.first(); n; n = nodes_.nextInPreOrder(n)) {
        if (!isRecordNode(n) ||
            std::find(found_.begin(), found_.end(), static_cast<std::int32_t>(n->value())) == found_.end())
            continue;
        any = true;
        for (TreeNode* up = n->parent(); up && up != nodes_.holder(); up = up->parent())
            nodes_.setExpanded(up, true);
    }
    return any;
}

void TeamMain::recordEdited(const std::string& field) {
    Dataset& records = *dm_.tables().cdsRecord;
    // Stamps today's date only while the table is editing, only when it has LASTCHANGEDATE and
    // never for a change to that field itself.
    if (!records.editing() || field == "LASTCHANGEDATE" || records.findField("LASTCHANGEDATE") < 0) return;
    records.setValue("LASTCHANGEDATE", datetime::today());
}

void TeamMain::recordPosted(const std::string& field) {
    Dataset& records = *dm_.tables().cdsRecord;
    if (records.isEmpty()) return;
    // A posted TOPIC renames the record's tree nodes, except while the catalogue list is shown.
    if (field == "TOPIC" && tree_ && !catalogueListOpen())
        tree_->renameRecordNodes(idOf(records), records.value("TOPIC").toString());
    pendingChanges();
}

bool TeamMain::memoEditable() const {
    const Dataset& records = *dm_.tables().cdsRecord;
    // Editable only with read-write rights on a non-empty table outside the catalogue list.
    return !records.isEmpty() && recordPrivilege_ >= privilege::readWrite && !catalogueListOpen();
}

void TeamMain::memoEdited(const std::string& text) {
    if (!memoEditable()) {
        statusInfo(tr(Msg::strrstrUnsufficentRightsForAction));
        return;
    }
    Dataset& records = *dm_.tables().cdsRecord;
    // A record being inserted is written in its insert state without a change date; an existing
    // record is put into edit and stamped with today.
    const bool inserting = records.state() == DatasetState::Insert;
    if (!inserting) records.edit();
    records.setValue("MEMO", memo::encode(text));
    if (!inserting) records.setValue("LASTCHANGEDATE", datetime::today());
    records.post();
    pendingChanges();
}

} // namespace kivo
