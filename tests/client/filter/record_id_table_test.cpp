/*
 * Tests the record id table as a growing set of ids and the status filter on a record table whose
 * status column is not bound to status definitions.
 */
#include "client/filter/record_id_table.h"
#include "client/filter/record_rules.h"
#include "client/filter/record_status.h"
#include "common/catalogue_schema.h"
#include "common/composite_id.h"
#include "common/dataset.h"

#include <gtest/gtest.h>

namespace kivo {
namespace {

TEST(RecordIdTable, HoldsEveryIdItIsGivenAndGrowsPastItsSize) {
    // Starts with room for 2, so the 5000 distinct inserts below only pass if the table grows.
    RecordIdTable table(2);
    for (int nr = 1; nr <= 5000; ++nr)
        table.insert(composeId(nr % 7, nr % 3, nr));
    for (int nr = 1; nr <= 5000; ++nr)
        EXPECT_TRUE(table.contains(composeId(nr % 7, nr % 3, nr))) << nr;
    // Neither id was inserted: the first part 8 is outside the nr % 7 range, and number 5001 is
    // past the loop.
    EXPECT_FALSE(table.contains(composeId(8, 0, 1)));
    EXPECT_FALSE(table.contains(composeId(1, 1, 5001)));
}

TEST(RecordIdTable, TakesIdsTwiceAndNegativeOnesButNeverZero) {
    RecordIdTable table(4);
    table.insert(131329);
    // A repeated insert is accepted and the id stays present.
    table.insert(131329);
    table.insert(-5);
    // Zero is accepted by insert but never reported as contained.
    table.insert(0);
    EXPECT_TRUE(table.contains(131329));
    EXPECT_TRUE(table.contains(-5));
    EXPECT_FALSE(table.contains(0));
    EXPECT_FALSE(table.contains(5));
}

TEST(RecordStatusFilter, WithoutALookupEveryRecordIsWithoutStatus) {
    // A record table whose status names are not bound to status definitions.
    auto records = catalogue::createDataset(catalogue::recordTable());
    // Change logging is turned off, since only the posted row is needed.
    records->setLogChanges(false);
    records->append();
    records->setValue("ID", composeId(1, 1, 1));
    records->setValue("KDB_ID", 1);
    records->setValue("ORIG_ID", 1);
    records->setValue("ID_NR", 1);
    // The status column holds an id but has no lookup, so the filter sees no status name for the
    // row.
    records->setValue("STATUS", composeId(1, 1, 1));
    records->post();
    const RowRef row = records->current();
    // The second argument is the name that stands for records without a status. Checking only that
    // name makes this row pass, while checking "open" does not.
    const StatusChoice none({"without status"}, "without status");
    EXPECT_TRUE(RecordStatusFilter(*records->table(), none).passes(row));
    const StatusChoice open({"open"}, "without status");
    EXPECT_FALSE(RecordStatusFilter(*records->table(), open).passes(row));
}

} // namespace
} // namespace kivo
