/*
 * Tests StatusDefinitions, through which StatusModule's status table is edited. insert appends a
 * row numbered one past the highest ID_NR, names it "status N" and keys it with composeId of the
 * module's catalogue and user. deleteCurrent sets STATUS to 0 on each record that used the current
 * status and returns how many it changed. Instances live in inner scopes so the tests can check
 * the table state once one has been destroyed.
 */
#include "client/data/status_definitions.h"
#include "status_module.h"

#include <gtest/gtest.h>

namespace kivo::testing {
namespace {

TEST(StatusDefinitions, AnEmptyListStartsAtOneAndNewStatusesFollowTheHighestNumber) {
    StatusModule m;
    {
        StatusDefinitions defs(m);
        EXPECT_EQ(defs.numberColumn(), "ID_NR");
        EXPECT_EQ(defs.nameColumn(), "NAME");
        // With no statuses, the highest number counts as 0, so the first insert gives 1.
        EXPECT_EQ(defs.insert(), 1);
        EXPECT_EQ(m.statusTable().value("NAME").toString(), "status 1");
        EXPECT_EQ(m.statusTable().value("ID").toInt(), composeId(statusKdb, statusUser, 1));
        // Posting stores the row, so the next instance counts it.
        m.statusTable().post();
    }
    m.status(7, "seven");
    StatusDefinitions defs(m);
    // The table now holds numbers 1 and 7, so the highest is 7 and the next insert gives 8.
    EXPECT_EQ(defs.highestNumber(), 7);
    EXPECT_EQ(m.statusTable().recordCount(), 2);
    EXPECT_EQ(defs.insert(), 8);
    EXPECT_EQ(m.statusTable().value("NAME").toString(), "status 8");
}

TEST(StatusDefinitions, DeletingAStatusSetsItsRecordsToZeroAndLeavesOthers) {
    StatusModule m;
    m.status(1, "open");
    m.status(2, "done");
    m.record(1, 1);
    m.record(2, 2);
    m.record(3, 1);
    m.record(4, 0);
    m.recordTable().setRecNo(2);
    {
        StatusDefinitions defs(m);
        ASSERT_TRUE(m.statusTable().locate("ID_NR", {Value(std::int64_t{1})}));
        // Records 1 and 3 use status 1, so two records are reset. Records 2 and 4 are left alone.
        EXPECT_EQ(defs.deleteCurrent(), 2);
        ASSERT_TRUE(m.statusTable().locate("ID_NR", {Value(std::int64_t{2})}));
        m.recordTable().first();
        EXPECT_EQ(m.recordTable().value("STATUS").toInt(), 0);
    }
    EXPECT_FALSE(m.statusTable().filtered());
    // The record table stays on the first row, where the test moved it inside the scope.
    EXPECT_EQ(m.recordTable().recNo(), 1);
    std::vector<std::int64_t> statuses;
    for (m.recordTable().first(); !m.recordTable().eof(); m.recordTable().next())
        statuses.push_back(m.recordTable().value("STATUS").toInt());
    // Only record 2 still points at a status: the composed ID of status 2, not the plain number 2.
    EXPECT_EQ(statuses, (std::vector<std::int64_t>{0, composeId(statusKdb, statusUser, 2), 0, 0}));

    // A status no record uses changes no record.
    StatusDefinitions defs(m);
    ASSERT_TRUE(m.statusTable().locate("ID_NR", {Value(std::int64_t{2})}));
    // Record 2 is cleared by hand, so no record uses status 2 any more.
    ASSERT_TRUE(m.recordTable().locate("ID_NR", {Value(std::int64_t{2})}));
    m.recordTable().edit();
    m.recordTable().setValue("STATUS", 0);
    m.recordTable().post();
    EXPECT_EQ(defs.deleteCurrent(), 0);
}

} // namespace
} // namespace kivo::testing
