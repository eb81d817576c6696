/*
 * Drives FilterCommands, which turns button clicks, tree selections and the search field into
 * FilterManager calls and view updates over FilterFixture's eight-record catalogue. Each test
 * first sets the view the way the user would leave it: a button already down, a node selected or a
 * field filled in. It then calls one command and checks the fake view and shownRecords, which
 * rereads the filtered record table. Tree filters (AND, OR, not-in-tree, auto) share the gathered
 * branches. Status, marked, due date and full text act as further kinds combined with them. Linked
 * records and clear/restore save the whole filter state and bring it back.
 */
#include "client/filter/filter_commands.h"
#include "fake_filter_view.h"
#include "filter_fixture.h"

#include <gtest/gtest.h>

namespace kivo::testing {
namespace {

using K = FilterKind;

class FilterCommandsTest : public FilterFixture {
protected:
    // The due-date filter compares against this field, June 10, 2024.
    FilterCommandsTest() { view.date = day(2024, 6, 10); }

    // Drags each category over the filter panel.
    void gather(std::initializer_list<TreeNode*> categories) {
        for (TreeNode* category : categories) {
            nodes.select(category);
            EXPECT_TRUE(commands.dragOverFilterPanel());
        }
    }
    // A button the user clicks is down when its command runs.
    void click(K button, bool down = true) { view.down[button] = down; }
    // The newest note in line.right(), or an empty string if there is none.
    std::string lastNote() const { return line.right().empty() ? std::string() : line.right().back(); }
    // The state with no filter at all: nothing active, the bare panel, no button down and all
    // eight records shown.
    void expectCleared() {
        EXPECT_FALSE(manager.anyActive());
        EXPECT_FALSE(view.andChecked);
        EXPECT_EQ(view.panel, "Filter:");
        EXPECT_FALSE(view.raised);
        EXPECT_TRUE(view.buttonsDown().empty());
        EXPECT_EQ(shownRecords(), allRecords);
    }

    FakeFilterView view{m};
    FilterCommands commands{manager, view, m, nodes};
};

// ------------------------------------------------------------------ tree filters

TEST_F(FilterCommandsTest, BranchToFilterMakesAnAndFilterOfTheSelectedCategory) {
    nodes.select(a);
    commands.branchToFilter();
    EXPECT_EQ(view.panel, "Filter:A");
    EXPECT_TRUE(view.raised);
    EXPECT_EQ(view.buttonsDown(), std::vector<K>{K::And});
    EXPECT_TRUE(view.andChecked);
    EXPECT_TRUE(view.controlsEnabled);
    EXPECT_FALSE(view.waitCursor);
    // A holds records 1, 2 and 3, and its collapsed sub-category A1 holds 4, so the branch covers
    // 1 to 4.
    EXPECT_EQ(shownRecords(), (std::set<int>{1, 2, 3, 4}));
}

TEST_F(FilterCommandsTest, PressingAndWhileAndIsActiveTurnsEveryFilterOff) {
    nodes.select(a);
    commands.branchToFilter();
    // Pressing an active AND lets the button up before the command runs, which is read as "turn
    // off".
    click(K::And, false);
    commands.andFilter();
    expectCleared();
    EXPECT_EQ(manager.branchCount(), 0);
}

TEST_F(FilterCommandsTest, GatheredBranchesAreReadAsAndOrOr) {
    // Dragging B twice still gives two branches, so a repeated category is not added again.
    gather({a, b, b});
    EXPECT_EQ(view.panel, "Filter:A . B");
    EXPECT_TRUE(view.raised);
    EXPECT_EQ(manager.branchCount(), 2);
    EXPECT_EQ(lastNote(), "Filter definition");
    EXPECT_FALSE(manager.anyActive());

    click(K::And);
    commands.andFilter();
    EXPECT_EQ(view.panel, "Filter:A & B");
    // A shows {1,2,3,4} and B shows {3,5}; their intersection is {3}.
    EXPECT_EQ(shownRecords(), (std::set<int>{3}));

    // OR re-interprets the same branches.
    click(K::Or);
    commands.orFilter();
    EXPECT_EQ(view.panel, "Filter:A | B");
    EXPECT_TRUE(view.raised);
    EXPECT_EQ(view.buttonsDown(), std::vector<K>{K::Or});
    EXPECT_TRUE(manager.isActive(K::Or));
    // OR replaces AND; only one tree kind is active at a time.
    EXPECT_FALSE(manager.severalActive());
    EXPECT_EQ(manager.branchCount(), 2);
    // The union of {1,2,3,4} and {3,5} is 1 to 5.
    EXPECT_EQ(shownRecords(), (std::set<int>{1, 2, 3, 4, 5}));

    click(K::And);
    commands.andFilter();
    EXPECT_EQ(view.panel, "Filter:A & B");
    EXPECT_EQ(view.buttonsDown(), std::vector<K>{K::And});
    EXPECT_EQ(shownRecords(), (std::set<int>{3}));
}

TEST_F(FilterCommandsTest, ASingleBranchKeepsItsPanelWhenOrTakesOver) {
    nodes.select(a);
    commands.branchToFilter();
    click(K::Or);
    commands.orFilter();
    // With one branch there is no operator to show, so the panel stays "Filter:A".
    EXPECT_EQ(view.panel, "Filter:A");
    EXPECT_TRUE(view.raised);
    EXPECT_EQ(shownRecords(), (std::set<int>{1, 2, 3, 4}));
}

TEST_F(FilterCommandsTest, ARecordLeafCannotBeDraggedOverThePanel) {
    nodes.select(leafOf(a, 1));
    // Only categories can be dragged; a record's leaf is refused and adds no branch.
    EXPECT_FALSE(commands.dragOverFilterPanel());
    EXPECT_EQ(view.panel, "Filter:");
    EXPECT_EQ(manager.branchCount(), 0);
    EXPECT_EQ(lastNote(), "Filter definition");
}

TEST_F(FilterCommandsTest, AndWithoutBranchesWarnsAndClears) {
    click(K::And);
    commands.andFilter();
    EXPECT_EQ(warnings(), std::vector<std::string>{"WARNING: No filter defined"});
    expectCleared();
}

TEST_F(FilterCommandsTest, ToFilterOnALeafDefinesNoFilter) {
    nodes.select(leafOf(a, 1));
    commands.toFilter();
    EXPECT_EQ(lastNote(), "No filter defined");
    EXPECT_FALSE(manager.anyActive());
}

TEST_F(FilterCommandsTest, ToFilterAgainReplacesTheBranch) {
    nodes.select(a);
    commands.toFilter();
    nodes.select(b);
    commands.toFilter();
    EXPECT_EQ(view.panel, "Filter:B");
    EXPECT_EQ(manager.branchCount(), 1);
    // Record 5 hangs twice under B but is shown once.
    EXPECT_EQ(shownRecords(), (std::set<int>{3, 5}));
}

TEST_F(FilterCommandsTest, NotInTreeTakesOverFromOr) {
    gather({a, b});
    click(K::Or);
    commands.orFilter();
    click(K::NotInTree);
    commands.notInTreeFilter();
    EXPECT_EQ(view.panel, "Filter: not linked records");
    EXPECT_TRUE(view.raised);
    EXPECT_EQ(view.buttonsDown(), std::vector<K>{K::NotInTree});
    // Records 7 and 8 are hung nowhere in the tree.
    EXPECT_EQ(shownRecords(), (std::set<int>{7, 8}));

    click(K::NotInTree, false);
    commands.notInTreeFilter();
    expectCleared();
}

TEST_F(FilterCommandsTest, InvertShowsExactlyTheHungRecordsUnderNotInTree) {
    click(K::NotInTree);
    commands.notInTreeFilter();
    EXPECT_EQ(view.panel, "Filter: not linked records");
    commands.invert(true);
    // Inverting not-in-tree shows the hung records 1 to 6.
    EXPECT_EQ(shownRecords(), (std::set<int>{1, 2, 3, 4, 5, 6}));
    commands.invert(false);
    EXPECT_EQ(shownRecords(), (std::set<int>{7, 8}));
}

TEST_F(FilterCommandsTest, AutoFilterFiltersTheCategoryAndClearsWhenUnchecked) {
    nodes.select(b);
    commands.autoFilter(true);
    EXPECT_EQ(shownRecords(), (std::set<int>{3, 5}));
    commands.autoFilter(false);
    expectCleared();
}

// ------------------------------------------------------------------ independent filters

TEST_F(FilterCommandsTest, MarkedLeftAloneCannotBeRecovered) {
    // The marked selection is taken over and cleared from the view, so it cannot be rebuilt later.
    view.selection = {rec(2), rec(7)};
    click(K::Marked);
    commands.markedFilter(true);
    EXPECT_EQ(view.panel, "Filter: Show only marked records");
    EXPECT_TRUE(view.selection.empty());
    EXPECT_EQ(shownRecords(), (std::set<int>{2, 7}));

    view.statusAnswer = std::vector<std::string>{"open"};
    click(K::Status);
    commands.statusFilter(true);
    // The dialog lists "without status" first, then the statuses in table order.
    EXPECT_EQ(view.askedEntries, (std::vector<std::string>{"without status", "open", "done"}));
    EXPECT_EQ(view.panel, "Filter: Status");
    // Marked {2,7} intersected with open {1,4,7} gives {7}.
    EXPECT_EQ(shownRecords(), (std::set<int>{7}));

    click(K::Status, false);
    commands.statusFilter(false);
    // Releasing status leaves only the marked filter, which cannot be rebuilt, so every filter is
    // cleared.
    EXPECT_EQ(lastNote(), "Sorry: Marked filter can't be recovered.");
    expectCleared();
    EXPECT_FALSE(view.waitCursor);
}

TEST_F(FilterCommandsTest, ReleasingOneOfTwoKindsShowsTheOtherAgain) {
    nodes.select(a);
    commands.branchToFilter();
    view.statusAnswer = std::vector<std::string>{"open"};
    click(K::Status);
    commands.statusFilter(true);
    // Branch A {1,2,3,4} intersected with open {1,4,7} gives {1,4}.
    EXPECT_EQ(shownRecords(), (std::set<int>{1, 4}));

    click(K::Status, false);
    commands.statusFilter(false);
    // The panel comes back as the bare branch text, without the "Filter:" prefix.
    EXPECT_EQ(view.panel, "A");
    EXPECT_TRUE(view.raised);
    EXPECT_TRUE(manager.isActive(K::And));
    EXPECT_FALSE(manager.severalActive());
    EXPECT_EQ(shownRecords(), (std::set<int>{1, 2, 3, 4}));
    EXPECT_GT(view.waitCursors, 0);
    EXPECT_FALSE(view.waitCursor);
    EXPECT_TRUE(view.controlsEnabled);
}

TEST_F(FilterCommandsTest, ACancelledStatusDialogReleasesTheButton) {
    click(K::Status);
    // No statusAnswer is set, so the dialog counts as cancelled and the button is released with no
    // filter.
    commands.statusFilter(true);
    EXPECT_FALSE(view.isDown(K::Status));
    EXPECT_FALSE(manager.anyActive());

    nodes.select(a);
    commands.branchToFilter();
    click(K::Status);
    commands.statusFilter(true);
    EXPECT_FALSE(view.isDown(K::Status));
    // A cancelled dialog leaves the AND filter that was already active untouched.
    EXPECT_EQ(shownRecords(), (std::set<int>{1, 2, 3, 4}));
}

TEST_F(FilterCommandsTest, DueDateFixesTheFromFlagWhileItIsOn) {
    click(K::DueDate);
    commands.dueDateFilter(true);
    EXPECT_EQ(view.panel, "Filter: Due Date");
    EXPECT_FALSE(view.fromEnabled);
    // With from off, records due by the filter day count, a later hour on that day included: 1
    // (June 1), 2 (June 10 14:00), 5 (2020) and 8 (June 9). Records 3 and 6 have no due date and
    // are left out.
    EXPECT_EQ(shownRecords(), (std::set<int>{1, 2, 5, 8}));

    click(K::DueDate, false);
    commands.dueDateFilter(false);
    EXPECT_TRUE(view.fromEnabled);
    expectCleared();

    view.from = true;
    click(K::DueDate);
    commands.dueDateFilter(true);
    // With from on, the filter day and later count: 2, 4 (June 20) and 7 (June 11).
    EXPECT_EQ(shownRecords(), (std::set<int>{2, 4, 7}));
}

// ------------------------------------------------------------------ full text

TEST_F(FilterCommandsTest, FullTextIsNotAvailableWithoutTheSearch) {
    click(K::FullText);
    // No FullTextSearch has been set, so the command warns and lets the button up.
    commands.fullTextFilter(true);
    EXPECT_EQ(warnings(), std::vector<std::string>{"WARNING: This Function not available yet"});
    EXPECT_FALSE(view.isDown(K::FullText));
    EXPECT_FALSE(manager.anyActive());
}

TEST_F(FilterCommandsTest, EnterInTheSearchFieldSearchesWithoutTheDialog) {
    FakeSearch search;
    search.finds = {rec(5), rec(6)};
    search.attachments = {77};
    commands.setFullTextSearch(&search);
    view.searchField = "rec*ord";
    // Enter takes the field text straight away: no dialog, one run, and the FullText button is
    // pressed by the command.
    commands.searchFieldEntered();
    EXPECT_TRUE(view.isDown(K::FullText));
    EXPECT_EQ(search.confirmations, 0);
    EXPECT_EQ(search.runs, 1);
    EXPECT_EQ(search.key, "ID");
    EXPECT_TRUE(search.hitsShown);
    EXPECT_EQ(view.panel, "Filter: Fulltext search");
    EXPECT_EQ(shownRecords(), (std::set<int>{5, 6}));
    EXPECT_EQ(lastNote(), "2 matching KIVO! records found");
    // The marks show "record", without the "*" that was typed in the field.
    EXPECT_EQ(view.markedText, "record");
    EXPECT_EQ(view.markedAttachments, std::vector<std::int32_t>{77});

    click(K::FullText, false);
    commands.fullTextFilter(false);
    EXPECT_FALSE(view.markedText.has_value());
    expectCleared();
}

TEST_F(FilterCommandsTest, TheSearchDialogAsksWhenTheFieldIsEmptyOrTheButtonIsPressed) {
    FakeSearch search;
    commands.setFullTextSearch(&search);
    click(K::FullText);
    // typed is empty, so the dialog is cancelled: no run and the button is let up.
    commands.fullTextFilter(true);
    EXPECT_EQ(search.confirmations, 1);
    EXPECT_EQ(search.runs, 0);
    EXPECT_FALSE(view.isDown(K::FullText));
    EXPECT_FALSE(manager.anyActive());

    search.typed = "memo";
    search.finds = {rec(1)};
    // With the button pressed, the dialog's answer replaces the field text.
    view.searchField = "ignored";
    click(K::FullText);
    commands.fullTextFilter(true);
    EXPECT_EQ(search.confirmations, 2);
    EXPECT_EQ(view.searchField, "memo");
    EXPECT_EQ(shownRecords(), (std::set<int>{1}));
}

TEST_F(FilterCommandsTest, TheSearchRunsAgainWhenAPartnerFilterIsReleased) {
    FakeSearch search;
    search.finds = {rec(5), rec(6)};
    commands.setFullTextSearch(&search);
    view.searchField = "word";
    commands.searchFieldEntered();
    view.statusAnswer = std::vector<std::string>{"done"};
    click(K::Status);
    commands.statusFilter(true);
    // Full text {5,6} intersected with done {2,5} gives {5}.
    EXPECT_EQ(shownRecords(), (std::set<int>{5}));

    click(K::Status, false);
    commands.statusFilter(false);
    // Releasing status runs the search again rather than reusing the old result.
    EXPECT_EQ(search.runs, 2);
    EXPECT_EQ(view.panel, "Filter: Fulltext search");
    EXPECT_EQ(shownRecords(), (std::set<int>{5, 6}));
}

// ------------------------------------------------------------------ linked records

TEST_F(FilterCommandsTest, LinkedRecordsShowsTheLeafsRecordAndTheRecordsItLinks) {
    // Record 1 links 6 and 8 through catalogue links in either letter case. The plain file naming
    // 7 and the link "#abc" add nothing, and record 2's link to 3 does not belong to record 1.
    linkRecordOne();
    nodes.select(leafOf(a, 1));
    commands.linkedRecords();
    EXPECT_EQ(view.panel, "Filter:internal linked Records");
    EXPECT_TRUE(view.raised);
    EXPECT_EQ(manager.description(), "Filter:internal linked Records");
    EXPECT_EQ(view.buttonsDown(), std::vector<K>{K::And});
    EXPECT_TRUE(view.andChecked);
    // The leaf's own record 1 plus the records it links, 6 and 8.
    EXPECT_EQ(shownRecords(), (std::set<int>{1, 6, 8}));
    EXPECT_EQ(m.currentRecordId(), rec(1));
}

TEST_F(FilterCommandsTest, LeavingALeafsLinkedRecordsBringsBackTheFilterBefore) {
    nodes.select(a);
    commands.branchToFilter();
    linkRecordOne();
    nodes.select(leafOf(a, 1));
    commands.linkedRecordsOfLeaf();
    EXPECT_EQ(shownRecords(), (std::set<int>{1, 6, 8}));

    // Returns true the first time and brings back the AND filter on A; with nothing left to leave,
    // the second call returns false.
    EXPECT_TRUE(commands.leaveLinkedRecords());
    EXPECT_EQ(view.panel, "A");
    EXPECT_TRUE(view.raised);
    EXPECT_EQ(view.buttonsDown(), std::vector<K>{K::And});
    EXPECT_EQ(manager.branchCount(), 1);
    EXPECT_EQ(shownRecords(), (std::set<int>{1, 2, 3, 4}));
    EXPECT_FALSE(commands.leaveLinkedRecords());
}

TEST_F(FilterCommandsTest, LeavingLinkedRecordsWithoutAFilterBeforeClearsThePanel) {
    linkRecordOne();
    nodes.select(leafOf(a, 1));
    commands.linkedRecordsOfLeaf();
    EXPECT_TRUE(commands.leaveLinkedRecords());
    expectCleared();
}

// ------------------------------------------------------------------ around a catalogue refresh

TEST_F(FilterCommandsTest, ClearAndRestoreFilterViewGiveTheSameFilterBack) {
    gather({a, b});
    click(K::And);
    commands.andFilter();
    commands.invert(true);
    const std::set<int> before = shownRecords();
    // A intersected with B is {3}; inverted, it shows every record except 3.
    ASSERT_EQ(before, (std::set<int>{1, 2, 4, 5, 6, 7, 8}));
    ASSERT_TRUE(m.locateRecord(rec(4)));

    commands.clearFilterView();
    // Clearing keeps the grid on record 4 even though all records are shown again.
    EXPECT_EQ(m.currentRecordId(), rec(4));
    expectCleared();

    commands.restoreFilterView();
    EXPECT_EQ(shownRecords(), before);
    EXPECT_TRUE(view.andChecked);
    EXPECT_EQ(view.panel, "A & B");
    EXPECT_TRUE(view.raised);
    EXPECT_EQ(view.buttonsDown(), std::vector<K>{K::And});
    EXPECT_TRUE(manager.inverted());
}

TEST_F(FilterCommandsTest, RestoringADueDateFilterKeepsItsFromFlagFixed) {
    click(K::DueDate);
    commands.dueDateFilter(true);
    commands.clearFilterView();
    EXPECT_TRUE(view.fromEnabled);
    commands.restoreFilterView();
    // Restoring due date locks the from check again.
    EXPECT_FALSE(view.fromEnabled);
    EXPECT_EQ(view.buttonsDown(), std::vector<K>{K::DueDate});
}

TEST_F(FilterCommandsTest, ClearFilterViewStaysOnTheRecordAndAttachment) {
    linkRecordOne();
    ASSERT_TRUE(m.locateRecord(rec(1)));
    // Reapplying may move the record table, so the test positions it on record 1 again.
    commands.reapply();
    ASSERT_TRUE(m.locateRecord(rec(1)));
    Dataset& attachments = m.attachmentTable();
    // Attachment 2 of record 1 is made current to check that clearing keeps it.
    ASSERT_TRUE(attachments.locate("ID", {Value(composeId(filterKdb, 2, 2))}));
    commands.clearFilterView();
    EXPECT_EQ(m.currentRecordId(), rec(1));
    EXPECT_EQ(attachments.value("ID").toInt(), composeId(filterKdb, 2, 2));
    EXPECT_GT(view.marksRemoved, 0);
}

} // namespace
} // namespace kivo::testing
