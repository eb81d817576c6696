/*
 * Exercises the filter manager through a table of cases and then through single behaviours. Each
 * case sets branches, a status choice, a due-date direction, marked records and an optional
 * current record, then runs its steps in order. Afterwards it checks that the shown records,
 * passes() for records 1 to 8 and the description all agree with the case. The later tests cover
 * counting and switching kinds, removing kinds, result entries for records made later, saving and
 * restoring branches, deleted or dropped branches, and the record table consulting the manager
 * only while it exists.
 */
#include "filter_fixture.h"

#include <gtest/gtest.h>
#include <ostream>
#include <vector>

namespace kivo::testing {
namespace {

using K = FilterKind;

// One step a case takes on the manager.
struct Step {
    // The operation the test body's switch runs; kind is read only by Add and Remove, and record
    // only by AddToResult.
    enum Op { Add, Remove, Invert, Save, Restore, ClearAll, AddToResult } op;
    // Defaults to And so that steps which ignore the kind, such as Invert or Save, can be written
    // as just {Step::Invert}.
    K kind = K::And;
    int record = 0; // AddToResult
};
// Builds an Add step; record stays 0 because Add never reads it.
Step add(K kind) {
    return {Step::Add, kind};
}
Step removeKind(K kind) {
    return {Step::Remove, kind};
}

// One parameterised case, filled positionally by brace initialisers, so the field order here is
// the order every entry in cases must follow. The trailing fields have defaults, so short entries
// leave them out, but setting current means spelling out every field before it, as the
// linked-records entry does.
struct Case {
    const char* name;
    std::vector<const char*> branches;
    std::vector<Step> steps;
    // Record numbers expected to be visible; both shownRecords() and passes() for records 1 to 8
    // must match this set exactly.
    std::set<int> shown;
    // The expected description after the last step; cases whose steps never build a description
    // expect an empty string.
    std::string description;
    std::vector<std::string> statuses = {};
    // Passed as the second argument of setDueDate; the due-date cases expect false to keep records
    // up to the day and true to keep them from the day on.
    bool from = false;
    std::vector<int> marked = {};
    int current = 0; // the current record for the linked-records filter
};

// Lets gtest print a failing parameter as its name instead of as raw bytes.
std::ostream& operator<<(std::ostream& out, const Case& c) {
    return out << c.name;
}

// Read together, the expected sets imply that branch A holds records 1 to 4 (counting collapsed
// sub-categories), B holds 3 and 5, C holds 6, and records 7 and 8 hang nowhere. So A & B gives
// {3}, A | C gives {1, 2, 3, 4, 6}, and inverting A & B gives the other seven. In the removal
// block each entry removes one kind and expects the first remaining kind in the listed order to be
// computed again.
const Case cases[] = {
    {"NothingActivePassesEverything", {}, {}, allRecords, ""},
    {"InvertWithNothingActivePassesEverything", {}, {{Step::Invert}}, allRecords, ""},
    {"AndKeepsRecordsOfEveryBranch", {"A", "B"}, {add(K::And)}, {3}, "A & B"},
    {"AndTakesCollapsedSubCategories", {"A"}, {add(K::And)}, {1, 2, 3, 4}, "A"},
    {"AndOverBranchesSharingNothingIsEmpty", {"A", "C"}, {add(K::And)}, {}, "A & C"},
    {"OrKeepsRecordsOfAnyBranch", {"A", "B"}, {add(K::Or)}, {1, 2, 3, 4, 5}, "A | B"},
    {"OrOverBranchesSharingNothingIsTheirUnion", {"A", "C"}, {add(K::Or)}, {1, 2, 3, 4, 6}, "A | C"},
    {"AndWithoutBranchesIsEmpty", {}, {add(K::And)}, {}, ""},
    {"NotInTree", {}, {add(K::NotInTree)}, {7, 8}, "Filter: not linked records"},
    {"NotInTreeInvertedIsExactlyTheHungRecords",
     {},
     {add(K::NotInTree), {Step::Invert}},
     {1, 2, 3, 4, 5, 6},
     "Filter: not linked records"},
    {"NotInTreeAddedToMarkedDropsTheHungRecords",
     {},
     {add(K::Marked), add(K::NotInTree)},
     {7, 8},
     "Filter: not linked records",
     {},
     false,
     {2, 7}},
    {"AndInverted", {"A", "B"}, {add(K::And), {Step::Invert}}, {1, 2, 4, 5, 6, 7, 8}, "A & B"},
    {"Marked", {}, {add(K::Marked)}, {2, 7}, "Filter: Show only marked records", {}, false, {2, 7}},
    {"StatusOfAllRecords", {}, {add(K::Status)}, {1, 4, 7}, "Filter: Status", {"open"}},
    {"StatusWithoutStatusOnly", {}, {add(K::Status)}, {3, 6, 8}, "Filter: Status", {"without status"}},
    {"StatusWithAndWithoutStatus",
     {},
     {add(K::Status)},
     {1, 3, 4, 6, 7, 8},
     "Filter: Status",
     {"open", "without status"}},
    {"StatusNothingChecked", {}, {add(K::Status)}, {}, "Filter: Status", {}},
    {"StatusAddedToAndNarrowsIt", {"A"}, {add(K::And), add(K::Status)}, {1, 4}, "Filter: Status", {"open"}},
    {"StatusAddedToAnEmptyAndLooksAtAllRecords",
     {"A", "C"},
     {add(K::And), add(K::Status)},
     {1, 4, 7},
     "Filter: Status",
     {"open"}},
    {"DueDateUpToTheDayKeepsOldOnesAndNeverUndated", {}, {add(K::DueDate)}, {1, 2, 5, 8}, "Filter: Due Date"},
    {"DueDateFromTheDay", {}, {add(K::DueDate)}, {2, 4, 7}, "Filter: Due Date", {}, true},
    {"DueDateAddedToOrNarrowsIt", {"A", "B"}, {add(K::Or), add(K::DueDate)}, {1, 2, 5}, "Filter: Due Date"},
    {"DueDateAndStatusTogether",
     {},
     {add(K::DueDate), add(K::Status)},
     {4, 7},
     "Filter: Status",
     {"open"},
     true},
    {"FullTextShowsWhatTheSearchFound",
     {},
     {{Step::AddToResult, K::And, 5}, {Step::AddToResult, K::And, 6}, add(K::FullText)},
     {5, 6},
     "Filter: Fulltext search"},
    {"LinkedRecordsAreTheCurrentOneAndItsInternalLinks",
     {},
     {add(K::LinkedRecords)},
     {1, 6, 8},
     "",
     {},
     false,
     {},
     1},
    {"AddingAnActiveKindAgainChangesNothing", {"A"}, {add(K::And), add(K::And)}, {1, 2, 3, 4}, "A"},

    // Removing kinds: the first remaining kind in the order AND, OR, not in tree, marked, status, due date,
    // full text is computed again.
    {"RemovingTheOnlyKindShowsEverything",
     {"A"},
     {add(K::And), removeKind(K::And)},
     allRecords,
     "No filter defined"},
    {"RemovingAnInactiveKindChangesNothing", {"A"}, {add(K::And), removeKind(K::Status)}, {1, 2, 3, 4}, "A"},
    {"RemovingStatusRecomputesAnd",
     {"A"},
     {add(K::And), add(K::Status), removeKind(K::Status)},
     {1, 2, 3, 4},
     "A",
     {"open"}},
    {"AndComesBeforeOr",
     {"A", "B"},
     {add(K::And), add(K::Or), add(K::Status), removeKind(K::Status)},
     {3},
     "A & B",
     {"open"}},
    {"OrComesBeforeNotInTree",
     {"A", "B"},
     {add(K::NotInTree), add(K::Or), add(K::Status), removeKind(K::Status)},
     {1, 2, 3, 4, 5},
     "A | B",
     {"open"}},
    {"NotInTreeComesBeforeMarked",
     {},
     {add(K::Marked), add(K::NotInTree), add(K::Status), removeKind(K::Status)},
     {7, 8},
     "Filter: not linked records",
     {"open"},
     false,
     {2}},
    {"MarkedComesBeforeStatus",
     {},
     {add(K::Marked), add(K::Status), add(K::DueDate), removeKind(K::DueDate)},
     {2, 7},
     "Filter: Show only marked records",
     {"open"},
     false,
     {2, 7}},
    {"StatusComesBeforeDueDate",
     {"A"},
     {add(K::And), add(K::DueDate), add(K::Status), removeKind(K::And)},
     {1, 4, 7},
     "Filter: Status",
     {"open"}},
    {"DueDateComesBeforeFullText",
     {},
     {{Step::AddToResult, K::And, 3},
      add(K::FullText),
      add(K::DueDate),
      add(K::Marked),
      removeKind(K::Marked)},
     {1, 2, 5, 8},
     "Filter: Due Date",
     {},
     false,
     {3}},
    {"FullTextComesLastAndWaitsForTheSearch",
     {},
     {{Step::AddToResult, K::And, 3}, add(K::FullText), add(K::Marked), removeKind(K::Marked)},
     {},
     "Filter: Fulltext search",
     {},
     false,
     {3}},
    {"RemovingWithInvertKeepsInvert",
     {},
     {add(K::NotInTree), add(K::Status), {Step::Invert}, removeKind(K::Status)},
     {1, 2, 3, 4, 5, 6},
     "Filter: not linked records",
     {"open"}},

    // Saved state: the same result, description and invert flag come back.
    {"RestoreBringsBackResultDescriptionAndInvert",
     {"A", "B"},
     {add(K::And), {Step::Invert}, {Step::Save}, {Step::ClearAll}, {Step::Restore}},
     {1, 2, 4, 5, 6, 7, 8},
     "A & B"},
    {"ClearAllShowsEverything", {"A", "B"}, {add(K::And), {Step::ClearAll}}, allRecords, "A & B"},
    {"RestoreAfterAnotherFilter",
     {},
     {add(K::Status), {Step::Save}, {Step::ClearAll}, add(K::NotInTree), {Step::Restore}},
     {1, 4, 7},
     "Filter: Status",
     {"open"}},
};

// Combines the fixture with gtest's parameter interface, so each case runs on a freshly built
// fixture.
class FilterCases : public FilterFixture, public ::testing::WithParamInterface<Case> {};

// Every input is given before the first step, empty or not. This means each Add in a case works
// with that case's branches, statuses, day and marks, and no case changes them halfway through.
TEST_P(FilterCases, ShowsTheRecordsAndDescription) {
    const Case& given = GetParam();
    // Runs for every case. The linked-records case, with record 1 as current, expects {1, 6, 8}.
    linkRecordOne();
    for (const char* name : given.branches)
        manager.addBranch(find(name));
    // An empty list checks nothing, so a status filter built from it shows no record, as
    // StatusNothingChecked expects.
    manager.setStatusChoice(given.statuses);
    // The day is the same for every case; only the direction comes from the case.
    manager.setDueDate(day(2024, 6, 10), given.from);
    std::vector<std::int32_t> marked;
    // Case record numbers are turned into record ids through rec() before being handed to the
    // manager.
    for (int nr : given.marked)
        marked.push_back(rec(nr));
    manager.setMarked(marked);
    // current is 0 when the case needs no current record. The ASSERT stops the case when locating
    // fails, because the linked-records result would be meaningless without it.
    if (given.current) {
        ASSERT_TRUE(m.locateRecord(rec(given.current)));
    }

    // Steps run strictly in order. For example, RemovingStatusRecomputesAnd only gets {1, 2, 3, 4}
    // back because And was added before Status and Status is removed last.
    for (const Step& step : given.steps) {
        switch (step.op) {
        case Step::Add:
            manager.add(step.kind);
            break;
        case Step::Remove:
            manager.remove(step.kind);
            break;
        case Step::Invert:
            // Toggles rather than sets, so two Invert steps would cancel each other.
            manager.setInverted(!manager.inverted());
            break;
        case Step::Save:
            manager.saveState();
            break;
        case Step::Restore:
            manager.restoreState();
            break;
        // Every case that clears also checks that no branch or kind is left. A later Restore must
        // therefore bring the result back from the saved state, not from the branches.
        case Step::ClearAll:
            manager.clearAll();
            EXPECT_EQ(manager.branchCount(), 0);
            EXPECT_FALSE(manager.anyActive());
            break;
        case Step::AddToResult:
            manager.addToResult(rec(step.record));
            break;
        }
    }
    // Checks the displayed set and the per-record answer separately; the streamed record number
    // shows which record disagreed.
    EXPECT_EQ(shownRecords(), given.shown);
    for (int nr = 1; nr <= 8; ++nr)
        EXPECT_EQ(manager.passes(rec(nr)), given.shown.contains(nr)) << "record " << nr;
    EXPECT_EQ(manager.description(), given.description);
}

// Names each instance after its case, so the names must stay unique and made only of letters,
// digits and underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(FilterManager, FilterCases, ::testing::ValuesIn(cases),
                         [](const auto& test) { return std::string(test.param.name); });

using FilterManagerTest = FilterFixture;

// Record 3 or 5 is hung twice under b, yet the result holds two entries, so a record reached twice
// is stored once.
TEST_F(FilterManagerTest, ARecordHungTwiceCountsOnce) {
    manager.addBranch(b);
    manager.add(FilterKind::And);
    EXPECT_EQ(manager.result().size(), 2u);
    EXPECT_EQ(resultRecords(), (std::set<int>{3, 5}));
}

// switchKind only turns flags on and off; severalActive needs two kinds on and becomes false again
// once one is switched off.
TEST_F(FilterManagerTest, KindsAreCountedAndSwitched) {
    EXPECT_FALSE(manager.anyActive());
    manager.switchKind(FilterKind::NotInTree, true);
    EXPECT_TRUE(manager.isActive(FilterKind::NotInTree));
    EXPECT_TRUE(manager.anyActive());
    EXPECT_FALSE(manager.severalActive());
    manager.switchKind(FilterKind::Marked, true);
    EXPECT_TRUE(manager.severalActive());
    manager.switchKind(FilterKind::NotInTree, false);
    EXPECT_FALSE(manager.isActive(FilterKind::NotInTree));
    EXPECT_FALSE(manager.severalActive());
}

// The table is marked filtered by hand. Removing the last kind must still clear the branches and
// the result and reset that flag.
TEST_F(FilterManagerTest, RemovingTheOnlyKindForgetsTheBranchesAndUnfilters) {
    manager.addBranch(a);
    manager.addBranch(b);
    manager.add(FilterKind::Or);
    m.recordTable().setFiltered(true);
    manager.remove(FilterKind::Or);
    EXPECT_EQ(manager.branchCount(), 0);
    EXPECT_TRUE(manager.result().empty());
    EXPECT_FALSE(m.recordTable().filtered());
}

// Removing DueDate while And stays active keeps the one branch. The flag is never set here, so it
// stays false.
TEST_F(FilterManagerTest, RemovingOneOfSeveralKeepsTheBranches) {
    manager.addBranch(a);
    manager.add(FilterKind::And);
    manager.add(FilterKind::DueDate);
    manager.remove(FilterKind::DueDate);
    EXPECT_EQ(manager.branchCount(), 1);
    EXPECT_FALSE(m.recordTable().filtered());
}

// Record 7 is outside C, but addToResult makes it pass. Removing 6, C's only record, leaves {7},
// and clearResult leaves nothing.
TEST_F(FilterManagerTest, ResultEntriesForNewRecords) {
    manager.addBranch(c);
    manager.add(FilterKind::And);
    manager.addToResult(rec(7));
    EXPECT_TRUE(manager.passes(rec(7)));
    manager.removeFromResult(rec(6));
    EXPECT_EQ(shownRecords(), (std::set<int>{7}));
    manager.clearResult();
    EXPECT_EQ(shownRecords(), (std::set<int>{}));
}

// Record 9 is created after And was computed and stays hidden until added to the result. Once the
// filter is inverted, both 6 and 9 drop out, so the new record is judged by its key in the result.
TEST_F(FilterManagerTest, ARecordMadeUnderAFilterIsTestedByItsKey) {
    manager.addBranch(c);
    manager.add(FilterKind::And);
    EXPECT_EQ(shownRecords(), (std::set<int>{6}));
    record(9, 0, std::nullopt);
    EXPECT_EQ(shownRecords(), (std::set<int>{6}));
    manager.addToResult(rec(9));
    EXPECT_EQ(shownRecords(), (std::set<int>{6, 9}));
    manager.setInverted(true);
    EXPECT_EQ(shownRecords(), (std::set<int>{1, 2, 3, 4, 5, 7, 8}));
}

// After the rows are rebuilt in reverse order without recomputing, the same records 2 and 7 pass.
// The verdict follows record ids, not row positions.
TEST_F(FilterManagerTest, RecordsLoadedAgainKeepTheirFilter) {
    manager.setMarked({rec(2), rec(7)});
    manager.add(FilterKind::Marked);
    EXPECT_EQ(shownRecords(), (std::set<int>{2, 7}));
    // The rows are made anew, in another order, without the filter being computed again.
    Dataset& r = m.recordTable();
    r.setFiltered(false);
    r.emptyDataset();
    for (int nr = 8; nr >= 1; --nr)
        record(nr, 0, std::nullopt);
    EXPECT_EQ(shownRecords(), (std::set<int>{2, 7}));
    EXPECT_TRUE(manager.passes(rec(7)));
    EXPECT_FALSE(manager.passes(rec(8)));
}

// saveBranches keeps a copy that clearBranches does not touch, so restore brings back a itself.
TEST_F(FilterManagerTest, BranchesAreSavedAndRestored) {
    manager.addBranch(a);
    manager.saveBranches();
    manager.clearBranches();
    EXPECT_EQ(manager.branchCount(), 0);
    manager.restoreBranches();
    ASSERT_EQ(manager.branchCount(), 1);
    EXPECT_EQ(manager.branches().front(), a);
}

// Branch a is deleted from the tree after being added. Or then uses only b, giving {3, 5}, and the
// description names only "B".
TEST_F(FilterManagerTest, ADeletedBranchIsSkipped) {
    manager.addBranch(a);
    manager.addBranch(b);
    kivoTree.deleteBranch(a);
    manager.add(FilterKind::Or);
    EXPECT_EQ(resultRecords(), (std::set<int>{3, 5}));
    EXPECT_EQ(manager.description(), "B");
}

// Dropping the branches and clearing the nodes stands for a rebuilt tree. The saved branches are
// not restored afterwards, and And over no branches gives an empty result.
TEST_F(FilterManagerTest, ARebuiltTreeDropsTheBranches) {
    manager.addBranch(a);
    manager.saveBranches();
    manager.dropBranches();
    nodes.clear();
    EXPECT_EQ(manager.branchCount(), 0);
    manager.restoreBranches();
    EXPECT_EQ(manager.branchCount(), 0);
    manager.add(FilterKind::And);
    EXPECT_TRUE(manager.result().empty());
}

TEST_F(FilterManagerTest, NotInTreeLooksAtEveryTopLevelNode) {
    // A category that a malformed table hangs beside the root still belongs to the tree.
    TreeNode* beside = kivoTree.addChild(nullptr, "beside");
    // Hanging record 7 under a top-level node next to the root takes it out of the not-in-tree
    // result, leaving only 8.
    hang(beside, {7});
    manager.add(FilterKind::NotInTree);
    EXPECT_EQ(resultRecords(), (std::set<int>{8}));
}

TEST_F(FilterManagerTest, TheKeyFieldIsTheFirstRecordField) {
    EXPECT_EQ(manager.keyField(), "ID");
}

// A second module with one record and a manager that filters on Marked, with nothing marked. While
// the manager exists the filtered table shows 0 records; once it is destroyed, refiltering with
// the flag still set shows the record again.
TEST_F(FilterManagerTest, TheRecordTableAsksTheManagerOnlyWhileTheManagerLives) {
    {
        CatalogueModule other;
        Dataset& r = other.recordTable();
        startRecord(r, filterKdb, 1, "one");
        r.post();
        NodeTree empty;
        // Declared after other and empty, so even without the reset it would be destroyed before
        // the module and tree it refers to.
        auto local = std::make_unique<FilterManager>(other, empty);
        local->add(FilterKind::Marked); // nothing marked
        r.setFiltered(true);
        EXPECT_EQ(r.recordCount(), 0);
        local.reset();
        r.refilter();
        EXPECT_EQ(r.recordCount(), 1);
    }
}

} // namespace
} // namespace kivo::testing
