#pragma once

#include "client/filter/filter_kind.h"

#include <string>
#include <vector>

namespace kivo {

class DmBaseKivo;
class FilterManager;
class FilterView;
class FullTextSearch;
class NodeTree;

// The main window's filter commands without widgets: the record toolbar's filter buttons and fields, the
// tree's branch filter and linked-records filter, and the procedures around the filter manager that the
// window runs before and after it reloads a catalogue.
class FilterCommands {
public:
    FilterCommands(FilterManager& manager, FilterView& view, DmBaseKivo& module, NodeTree& nodes);

    // The full-text search dialog; until there is one the full-text command is not available.
    void setFullTextSearch(FullTextSearch* search) { search_ = search; }

    // ---- around the manager
    // Tests every record again and enables the record controls.
    void reapply();
    // Saves the filter state and shows every record, on the same record and attachment.
    void clearFilterView();
    // Brings back the state saved by clearFilterView, with its buttons and description.
    void restoreFilterView();
    // A marked, status, due-date or full-text button was released while a filter is on.
    void removeKindThroughButton(FilterKind kind);

    // ---- the record toolbar; down is the button's state after the click
    void andFilter();
    void orFilter();
    void notInTreeFilter();
    void markedFilter(bool down);
    // Shows only the given records, as the marked filter does (the records that use an attachment).
    void showRecords(const std::vector<std::int32_t>& recordIds);
    void statusFilter(bool down);
    void dueDateFilter(bool down);
    // fromSearchField: Enter in the search field searches its text without showing the dialog.
    void fullTextFilter(bool down, bool fromSearchField = false);
    // Enter in the search field: presses the full-text button and searches the field's text.
    void searchFieldEntered();
    // "inv"
    void invert(bool checked);
    // "AF": the automatic branch filter
    void autoFilter(bool checked);

    // ---- the tree
    // The tree popup's "to filter" and the automatic branch filter for a category.
    void toFilter();
    void branchToFilter();
    // A tree node dragged over the filter panel; true when it may be dropped there.
    bool dragOverFilterPanel();
    void linkedRecords();
    // The automatic filter on a record leaf with internal links: the filter before it comes back when the
    // selection moves on (leaveLinkedRecords).
    void linkedRecordsOfLeaf();
    // Switches the linked-records filter off and brings back the filter before it; false when it was off.
    bool leaveLinkedRecords();

private:
    void branchFilter(FilterKind kind);
    // AND, OR or not in tree pressed while a filter is on; true when the press turned the filter off.
    bool switchTreeKind(FilterKind kind);
    void runSearch();
    void markSearchHits();
    // The AND button goes with its action.
    void pressButton(FilterKind button);
    void releaseButtons();
    void showDescription();
    std::string linkedRecordsText() const;

    FilterManager& manager_;
    FilterView& view_;
    DmBaseKivo& module_;
    NodeTree& nodes_;
    FullTextSearch* search_ = nullptr;
};

} // namespace kivo
