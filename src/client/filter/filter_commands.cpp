/*
 * Carries out the filter commands of the record view, coordinating three parties: the
 * FilterManager holds the active filter kinds and their result, the FilterView shows buttons, the
 * filter panel text and the cursor, and the module's datasets are refiltered. Most commands follow
 * one order: update the panel and disable record controls, tell the manager what to add, then
 * reapply, which refilters the record table against the manager. clearFilterView saves the
 * manager's state before clearing it, so restoreFilterView and the linked-records commands can
 * bring the earlier filter back. The full-text search runs only when search_ is set.
 */
#include "client/filter/filter_commands.h"

#include "client/app/exception_monitor.h"
#include "client/app/format.h"
#include "client/app/language.h"
#include "client/data/dm_base_kivo.h"
#include "client/filter/filter_manager.h"
#include "client/filter/filter_panel_text.h"
#include "client/filter/filter_view.h"
#include "client/filter/full_text_search.h"
#include "client/filter/status_entries.h"
#include "client/tree/node_kinds.h"
#include "client/tree/node_tree.h"
#include "common/dataset.h"

#include <algorithm>

namespace kivo {
namespace {

// The wait cursor for the length of a command, also when it fails.
class WaitCursor {
public:
    // Construction sets the wait cursor and destruction clears it, so a command leaving by an
    // exception still restores the cursor; copying is deleted so it is cleared once.
    explicit WaitCursor(FilterView& view) : view_(view) { view_.setWaitCursor(true); }
    ~WaitCursor() { view_.setWaitCursor(false); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    FilterView& view_;
};

} // namespace

FilterCommands::FilterCommands(FilterManager& manager, FilterView& view, DmBaseKivo& module, NodeTree& nodes)
    : manager_(manager), view_(view), module_(module), nodes_(nodes) {}

// ------------------------------------------------------------------ around the manager

void FilterCommands::reapply() {
    // The attachment view follows the current record: once the record table has moved, its links and
    // attachments are filtered to it.
    module_.setAttachmentViewMode(0);
    // Links and attachments are switched to filtered only when open and not filtered already.
    for (Dataset* follower : {&module_.linkTable(), &module_.attachmentTable()})
        if (follower->active() && !follower->filtered()) follower->setFiltered(true);
    Dataset& records = module_.recordTable();
    if (records.active()) {
        // Every record is asked again; the views hear of it once.
        ControlsDisabled quiet(records);
        // Switching filtering off and on makes the dataset evaluate every record again against the
        // manager's current state.
        records.setFiltered(false);
        records.setFiltered(true);
    }
    // Record controls that the commands disabled are enabled again after each reapply.
    view_.setRecordControlsEnabled(true);
}

void FilterCommands::clearFilterView() {
    // The state is saved before clearing, so restoreFilterView can return to this filter later.
    manager_.saveState();
    // The current record and the current attachment's key are read before the filter goes, then
    // used to put both cursors back.
    const std::int32_t record = view_.currentRecordId();
    Dataset& attachments = module_.attachmentTable();
    const RowRef current = attachments.current();
    const Value attachment =
        current.values() ? current.value(attachments.fieldIndex(module_.keyField())) : Value();
    manager_.clearAll();
    releaseButtons();
    view_.setFromCheckEnabled(true);
    view_.setFilterPanel(tr(Msg::strrstrFilterLabel), false);
    view_.positionOnRecord(record);
    if (!attachment.isNull() && attachments.active()) attachments.locate(module_.keyField(), {attachment});
    view_.removeSearchHitMarks();
}

void FilterCommands::restoreFilterView() {
    manager_.restoreState();
    // A button is pressed again for each active kind; the due-date "from" check stays disabled
    // while that filter is on.
    if (manager_.anyActive()) {
        for (int k = 0; k < filterKindCount; ++k)
            if (manager_.isActive(static_cast<FilterKind>(k)))
                pressButton(buttonOf(static_cast<FilterKind>(k)));
        view_.setFromCheckEnabled(!manager_.isActive(FilterKind::DueDate));
        showDescription();
    }
    // reapply runs even when nothing was active, so the tables are refiltered under the restored
    // state.
    reapply();
}

void FilterCommands::removeKindThroughButton(FilterKind kind) {
    WaitCursor wait(view_);
    // With one filter or none active, removing a kind means clearing the whole filter view.
    if (!manager_.severalActive()) {
        clearFilterView();
        return;
    }
    manager_.remove(kind);
    if (!manager_.severalActive() && manager_.isActive(FilterKind::Marked)) {
        // The grid selection that made the marked filter is gone.
        clearFilterView();
        statusInfo(tr(Msg::strrstrMarkedFilterCantBeRecovered));
        return;
    }
    showDescription();
    // A remaining full-text filter is searched again, starting from the manager's current result.
    if (manager_.isActive(FilterKind::FullText) && search_) runSearch();
    reapply();
}

bool FilterCommands::switchTreeKind(FilterKind kind) {
    if (manager_.isActive(kind)) {
        // Pressing the button of the active tree filter turns the filter off.
        clearFilterView();
        return true;
    }
    const std::string panel = view_.filterPanelText();
    // An active And or Or filter, or a panel joining several names, means the panel lists branches
    // that carry over to the new kind.
    const bool branchList = manager_.isActive(FilterKind::And) || manager_.isActive(FilterKind::Or) ||
                            filter_panel::joinsNames(panel);
    // The chosen branches survive clearFilterView: saved before it and restored after it.
    manager_.saveBranches();
    clearFilterView();
    manager_.restoreBranches();
    if (branchList)
        view_.setFilterPanel(kind == FilterKind::NotInTree ? tr(Msg::strrstrFilterNotLinkedRecords)
                                                           : filter_panel::joinedFor(panel, kind),
                             true);
    // false tells the caller to go on and apply the new kind.
    return false;
}

// ------------------------------------------------------------------ the tree filters

void FilterCommands::andFilter() {
    branchFilter(FilterKind::And);
}

void FilterCommands::orFilter() {
    branchFilter(FilterKind::Or);
}

void FilterCommands::branchFilter(FilterKind kind) {
    if (manager_.anyActive()) {
        // true means the active kind was switched off and nothing more is done.
        if (switchTreeKind(kind)) return;
        pressButton(kind);
    } else {
        // With no filter active the panel text is rewritten for the kind, without pressing a
        // button.
        view_.setFilterPanel(filter_panel::joinedFor(view_.filterPanelText(), kind), true);
    }
    // Without a chosen branch there is nothing to filter on, so the view is cleared and a warning
    // shown.
    if (manager_.branchCount() == 0) {
        statusWarning(tr(Msg::strrstrNoFilterDefined));
        clearFilterView();
        return;
    }
    WaitCursor wait(view_);
    view_.setRecordControlsEnabled(false);
    // The previous result is dropped so the branch kind computes its own.
    manager_.clearResult();
    manager_.add(kind);
    reapply();
}

void FilterCommands::notInTreeFilter() {
    if (manager_.anyActive()) {
        if (switchTreeKind(FilterKind::NotInTree)) return;
        pressButton(FilterKind::NotInTree);
    }
    view_.setRecordControlsEnabled(false);
    manager_.add(FilterKind::NotInTree);
    showDescription();
    reapply();
}

// ------------------------------------------------------------------ the independent filters

void FilterCommands::markedFilter(bool down) {
    // A button released while a filter is active removes only that kind; released with nothing
    // active, the command goes on and applies the filter.
    if (!down && manager_.anyActive()) {
        removeKindThroughButton(FilterKind::Marked);
        return;
    }
    view_.setFilterPanel(tr(Msg::strrstrFilterMarkedRecords), true);
    view_.setRecordControlsEnabled(false);
    manager_.clearResult();
    // The records selected in the grid become the marked set; the selection is cleared once the
    // filter applies.
    manager_.setMarked(view_.selectedRecords());
    manager_.add(FilterKind::Marked);
    reapply();
    view_.clearRecordSelection();
}

void FilterCommands::showRecords(const std::vector<std::int32_t>& recordIds) {
    view_.setFilterPanel(tr(Msg::strrstrFilterMarkedRecords), true);
    view_.setRecordControlsEnabled(false);
    manager_.clearResult();
    manager_.setMarked(recordIds);
    manager_.add(FilterKind::Marked);
    // The Marked button is pressed here because no button press started this command.
    view_.setButtonDown(FilterKind::Marked, true);
    reapply();
}

void FilterCommands::statusFilter(bool down) {
    if (!down && manager_.anyActive()) {
        removeKindThroughButton(FilterKind::Status);
        return;
    }
    const auto checked = view_.askStatusFilter(statusFilterEntries(module_.statusTable()));
    // The dialog was cancelled: an active filter is reapplied and the Status button goes up again.
    if (!checked) {
        if (manager_.anyActive()) reapply();
        view_.setButtonDown(FilterKind::Status, false);
        return;
    }
    view_.setRecordControlsEnabled(false);
    manager_.setStatusChoice(*checked);
    manager_.add(FilterKind::Status);
    showDescription();
    reapply();
}

void FilterCommands::dueDateFilter(bool down) {
    view_.setFromCheckEnabled(true);
    if (!down && manager_.anyActive()) {
        removeKindThroughButton(FilterKind::DueDate);
        return;
    }
    // The due-date field and the "from" check are read as they are now.
    manager_.setDueDate(view_.dueDateField(), view_.fromChecked());
    view_.setRecordControlsEnabled(false);
    manager_.add(FilterKind::DueDate);
    showDescription();
    reapply();
    // The ">=" flag stays as it was while the filter is on.
    view_.setFromCheckEnabled(false);
}

void FilterCommands::fullTextFilter(bool down, bool fromSearchField) {
    // Without a search engine the command is refused and its button goes up.
    if (!search_) {
        statusWarning(tr(Msg::strrstrFunctionNotAvailableYet));
        view_.setButtonDown(FilterKind::FullText, false);
        return;
    }
    if (!down && manager_.anyActive()) {
        removeKindThroughButton(FilterKind::FullText);
        view_.removeSearchHitMarks();
        return;
    }
    search_->resetSearch();
    search_->showHits(false);
    const std::string text = view_.searchFieldText();
    search_->setSearchText(text);
    // Text typed in the search field runs at once; otherwise, or with an empty field, the search
    // dialog must be confirmed, and a refusal leaves the button up.
    if (!(fromSearchField && !text.empty()) && !search_->confirm()) {
        view_.setButtonDown(FilterKind::FullText, false);
        return;
    }
    // The confirmed text, which the dialog may have changed, goes back into the search field.
    view_.setSearchFieldText(search_->searchText());
    view_.setRecordControlsEnabled(false);
    // The search runs before FullText is added and before reapply, so the refiltering uses its
    // result; hits are marked only afterwards.
    runSearch();
    search_->showHits(search_->hasHitsToShow());
    manager_.add(FilterKind::FullText);
    showDescription();
    reapply();
    markSearchHits();
    statusInfo(
        formatMessage(tr(Msg::strrstrMatchingRecordsFound), static_cast<int>(manager_.result().size())));
}

void FilterCommands::searchFieldEntered() {
    view_.setButtonDown(FilterKind::FullText, true);
    fullTextFilter(true, true);
}

void FilterCommands::runSearch() {
    search_->setSources(module_.recordTable(), manager_.keyField(), module_.attachmentTable(),
                        module_.linkTable());
    // The search starts from the manager's current result, and its output replaces that result.
    RecordIdSet found = manager_.result();
    search_->run(found);
    manager_.setResult(std::move(found));
}

void FilterCommands::markSearchHits() {
    std::string text = search_->searchText();
    // Asterisks are removed before marking, so "ab*" marks "ab".
    std::erase(text, '*');
    view_.removeSearchHitMarks();
    view_.markSearchHits(text, search_->attachmentHits());
}

void FilterCommands::invert(bool checked) {
    manager_.setInverted(checked);
    reapply();
}

void FilterCommands::autoFilter(bool checked) {
    if (checked)
        toFilter();
    else
        clearFilterView();
}

// ------------------------------------------------------------------ from the tree

void FilterCommands::toFilter() {
    const TreeNode* node = nodes_.selected();
    // Only a node with children is a branch; a leaf or no selection gives just a status message.
    if (node && node->hasChildren())
        branchToFilter();
    else
        statusInfo(tr(Msg::strrstrNoFilterDefined));
}

void FilterCommands::branchToFilter() {
    TreeNode* node = nodes_.selected();
    if (!node) return;
    // An active filter is cleared first, so the selected branch starts a new And filter.
    if (manager_.anyActive()) {
        manager_.clearAll();
        releaseButtons();
        view_.setFilterPanel(tr(Msg::strrstrFilterLabel), false);
    }
    std::string panel = view_.filterPanelText();
    // The branch name is added to the panel only when it is not listed yet.
    if (!filter_panel::listsBranch(panel, node->text()))
        panel = filter_panel::withBranch(panel, node->text());
    view_.setFilterPanel(panel, true);
    manager_.addBranch(node);
    view_.setAndActionChecked(true);
    andFilter();
    pressButton(FilterKind::And);
}

bool FilterCommands::dragOverFilterPanel() {
    statusInfo(tr(Msg::strrstrFilterDefinition));
    TreeNode* node = nodes_.selected();
    // Dropping a leaf or no node is refused.
    if (!node || !node->hasChildren()) return false;
    std::string panel = view_.filterPanelText();
    if (!filter_panel::listsBranch(panel, node->text())) {
        panel = filter_panel::withBranch(panel, node->text());
        // The branch goes to the manager only when its name is new to the panel, so it is not
        // added twice.
        manager_.addBranch(node);
    }
    view_.setFilterPanel(panel, true);
    return true;
}

std::string FilterCommands::linkedRecordsText() const {
    return tr(Msg::strrstrFilterLabel) + tr(Msg::strrstrInternalLinkedRecords);
}

void FilterCommands::linkedRecords() {
    // An active filter is cleared and reapplied first, so the positioning below runs over all
    // records.
    if (manager_.anyActive()) {
        manager_.clearAll();
        releaseButtons();
        view_.setFilterPanel(linkedRecordsText(), true);
        reapply();
    }
    // A selected record leaf becomes the current record; that record is kept and restored once the
    // filter applies.
    const std::int64_t leaf = recordIdOf(nodes_.selected());
    if (leaf > 0) view_.positionOnRecord(static_cast<std::int32_t>(leaf));
    const std::int32_t record = view_.currentRecordId();
    view_.setRecordControlsEnabled(false);
    view_.setFilterPanel(linkedRecordsText(), true);
    view_.setAndActionChecked(true);
    manager_.add(FilterKind::LinkedRecords);
    manager_.setDescription(linkedRecordsText());
    reapply();
    pressButton(FilterKind::And);
    view_.positionOnRecord(record);
}

void FilterCommands::linkedRecordsOfLeaf() {
    // State and branches are saved before linkedRecords clears them, so leaveLinkedRecords can
    // return to them.
    manager_.saveState();
    manager_.saveBranches();
    linkedRecords();
}

bool FilterCommands::leaveLinkedRecords() {
    // Nothing happens unless the linked-records filter is on; then the branches come back first
    // and the saved state after them.
    if (!manager_.isActive(FilterKind::LinkedRecords)) return false;
    manager_.clearAll();
    releaseButtons();
    view_.setFilterPanel(tr(Msg::strrstrFilterLabel), false);
    manager_.restoreBranches();
    restoreFilterView();
    return true;
}

// ------------------------------------------------------------------ the toolbar

void FilterCommands::pressButton(FilterKind button) {
    view_.setButtonDown(button, true);
    // The And button and the And action are kept in step.
    if (button == FilterKind::And) view_.setAndActionChecked(true);
}

void FilterCommands::releaseButtons() {
    // Every filter button goes up, together with the And action.
    for (FilterKind button : filterButtons)
        view_.setButtonDown(button, false);
    view_.setAndActionChecked(false);
}

void FilterCommands::showDescription() {
    view_.setFilterPanel(manager_.description(), true);
}

} // namespace kivo
