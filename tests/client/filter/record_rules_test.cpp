/*
 * Tests the rules the record filters use. It covers due-date comparison against a day, detecting
 * internal links and reading a record id out of a link name, and matching status names. It also
 * covers the filter panel text helpers and the list of entries offered in the status filter.
 */
#include "client/data/catalogue_tables.h"
#include "client/filter/filter_panel_text.h"
#include "client/filter/record_rules.h"
#include "client/filter/status_entries.h"
#include "common/composite_id.h"
#include "common/value.h"

#include <gtest/gtest.h>

namespace kivo {
namespace {

// One due-date row: the record's due value, the direction flag and whether it should pass.
struct DueCase {
    const char* name;
    Value due;
    bool from;
    bool passes;
};

const std::int64_t filterDay = datetime::make(2024, 6, 10);

TEST(DueDateRule, KeepsDatedRecordsOnTheRightSideOfTheDay) {
    // Undated and zero values never pass. Without from, a date passes when it falls on or before
    // the day, and a time late on that day still counts as the day. With from, a date passes from
    // the day on, so 23:59 on the day before fails. A date before 1970 also passes the up-to
    // comparison.
    const DueCase cases[] = {
        {"undated", Value(), false, false},
        {"undated from", Value(), true, false},
        {"zero", Value(std::int64_t{0}), false, false},
        {"long ago", Value(datetime::make(1999, 1, 1)), false, true},
        {"long ago from", Value(datetime::make(1999, 1, 1)), true, false},
        {"the day", Value(filterDay), false, true},
        {"the day from", Value(filterDay), true, true},
        {"later that day", Value(datetime::make(2024, 6, 10, 23, 59)), false, true},
        {"later that day from", Value(datetime::make(2024, 6, 10, 23, 59)), true, true},
        {"the day before from", Value(datetime::make(2024, 6, 9, 23, 59)), true, false},
        {"the day after", Value(datetime::make(2024, 6, 11)), false, false},
        {"the day after from", Value(datetime::make(2024, 6, 11)), true, true},
        {"before 1970", Value(datetime::make(1960, 1, 1)), false, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dueDatePasses(c.due, filterDay, c.from), c.passes) << c.name;
}

// The prefix is matched without regard to case; a plain path or an empty name is not an internal
// link.
TEST(InternalLinks, TheFolderMarkIsFoundInAnyCase) {
    EXPECT_TRUE(isInternalLink("KIVO://KDB#team\\"));
    EXPECT_TRUE(isInternalLink("kivo://kdb#team\\"));
    EXPECT_TRUE(isInternalLink("Kivo://"));
    EXPECT_FALSE(isInternalLink("/srv/kivo/"));
    EXPECT_FALSE(isInternalLink(""));
}

TEST(InternalLinks, TheRecordIsReadFromCharactersTwoToEleven) {
    // The first character is skipped whatever it is ("x42" gives 42). At most ten characters
    // follow; "#1234567890123" gives 1234567890. Anything unreadable gives 0: letters, a leading
    // blank, or ten nines, which exceed a 32-bit id. A leading '+' is accepted.
    const std::pair<const char*, std::int32_t> cases[] = {
        {"#278785", 278785},
        {"#1234567890123", 1234567890},
        {"#", 0},
        {"", 0},
        {"#abc", 0},
        {"#12a", 0},
        {"#9999999999", 0},
        {"x42", 42},
        {"# 42", 0},
        {"#+42", 42},
    };
    for (const auto& [name, id] : cases)
        EXPECT_EQ(linkedRecordIdOf(name), id) << name;
}

// Names are compared exactly, so "Open" fails. The empty status name passes only when the
// without-status name is checked, and a default choice passes nothing, not even an empty name.
TEST(StatusChoiceRule, ComparesTheStatusNameOrWithoutStatus) {
    const StatusChoice open({"open"}, "without status");
    EXPECT_TRUE(open.passes("open"));
    EXPECT_FALSE(open.passes("Open"));
    EXPECT_FALSE(open.passes("done"));
    EXPECT_FALSE(open.passes(""));
    const StatusChoice none({"without status"}, "without status");
    EXPECT_TRUE(none.passes(""));
    EXPECT_FALSE(none.passes("open"));
    const StatusChoice nothing;
    EXPECT_FALSE(nothing.passes(""));
    EXPECT_EQ(open.checkedNames(), (std::vector<std::string>{"open"}));
}

// Right after "Filter:" with nothing behind it, the branch is appended directly; after an existing
// name the separator is " . ".
TEST(FilterPanelText, BranchesAreAppendedAfterTheLabelOrAfterADot) {
    EXPECT_EQ(filter_panel::withBranch("Filter:", "Projects"), "Filter:Projects");
    EXPECT_EQ(filter_panel::withBranch("Filter:Projects", "Tasks"), "Filter:Projects . Tasks");
}

// Only whole names separated by " . ", " & " or " | " count, so "Pro" is not found in
// "Filter:Projects", and the bare label lists nothing.
TEST(FilterPanelText, ABranchIsListedByItsWholeName) {
    EXPECT_TRUE(filter_panel::listsBranch("Filter:Projects", "Projects"));
    EXPECT_FALSE(filter_panel::listsBranch("Filter:Projects", "Pro"));
    EXPECT_TRUE(filter_panel::listsBranch("Filter:A . Tasks", "Tasks"));
    EXPECT_TRUE(filter_panel::listsBranch("A & B | C", "B"));
    EXPECT_FALSE(filter_panel::listsBranch("Filter:", "A"));
}

// joinedFor rewrites every separator to the kind's own: " & " for And, " | " for Or. For NotInTree
// the text is left as it was.
TEST(FilterPanelText, SeparatorsFollowTheKind) {
    EXPECT_TRUE(filter_panel::joinsNames("Filter:A . B"));
    EXPECT_TRUE(filter_panel::joinsNames("A | B"));
    EXPECT_FALSE(filter_panel::joinsNames("Filter: Status"));
    EXPECT_EQ(filter_panel::joinedFor("Filter:A . B | C & D", FilterKind::And), "Filter:A & B & C & D");
    EXPECT_EQ(filter_panel::joinedFor("Filter:A . B | C & D", FilterKind::Or), "Filter:A | B | C | D");
    EXPECT_EQ(filter_panel::joinedFor("Filter:A . B", FilterKind::NotInTree), "Filter:A . B");
}

TEST(StatusFilterEntries, WithoutStatusFirstThenEveryNamedStatusOnce) {
    CatalogueTables t;
    Dataset& s = *t.cdsStatus;
    s.setLogChanges(false);
    // The rows are posted as 2, 1, 4. The expected list puts "open" (number 1) before "done"
    // (number 2), which is neither the insertion order nor alphabetical, and the second "open" is
    // dropped.
    const std::pair<int, const char*> rows[] = {{2, "done"}, {1, "open"}, {4, "open"}};
    for (const auto& [nr, name] : rows) {
        s.append();
        s.setValue("ID", composeId(1, 1, nr));
        s.setValue("ID_NR", nr);
        s.setValue("NAME", name);
        s.post();
    }
    EXPECT_EQ(statusFilterEntries(s), (std::vector<std::string>{"without status", "open", "done"}));
}

} // namespace
} // namespace kivo
