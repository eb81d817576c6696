// Tables changed from inside their own notifications, exceptions thrown by listeners, and unusual but
// valid values: the engine stays consistent through all of them.
#include "common/dataset.h"
#include "common/packet.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <set>

namespace kivo {
namespace {

// Adds a single integer ID field and returns the same dataset.
Dataset& withIds(Dataset& ds) {
    ds.addField(FieldDef::integer("ID"));
    return ds;
}

// With logging on, each call logs one insert.
void add(Dataset& ds, int id) {
    ds.append();
    ds.setValue("ID", id);
    ds.post();
}

// The listener on a clone deletes row 0 while the post that added it is still notifying. The busy
// flag stops the deleteRecord inside it from starting the listener again.
TEST(Robustness, AListenerThatDeletesTheNewRowFreesItOnce) {
    Dataset ds("T");
    withIds(ds);
    auto clone = ds.cloneCursor();
    bool busy = false;
    clone->addDataChangeListener([&](Dataset& c, int) {
        if (busy) return;
        busy = true;
        if (c.locate("ID", {0})) c.deleteRecord();
        busy = false;
    });
    add(ds, 0); // removed again by the listener
    add(ds, 1);
    add(ds, 2);
    const auto& rows = ds.table()->natural().rows();
    // The set and the vector have the same size only if no row pointer appears twice in the
    // natural order.
    EXPECT_EQ(std::set<RowData*>(rows.begin(), rows.end()).size(), rows.size());
    ds.setIndexFieldNames("ID");
    std::vector<std::int64_t> ids;
    for (ds.first(); !ds.eof(); ds.next())
        ids.push_back(ds.value("ID").toInt());
    EXPECT_EQ(ids, (std::vector<std::int64_t>{1, 2}));
}

// The throwing listener runs after the row is stored: post throws, yet the cursor is back in
// Browse with ID 5 and one row.
TEST(Robustness, ListenerExceptionsLeaveTheCursorInBrowseStateWithTheChangeMade) {
    Dataset ds("T");
    withIds(ds);
    auto clone = ds.cloneCursor();
    bool fail = true;
    clone->addDataChangeListener([&](Dataset&, int) {
        if (fail) throw std::runtime_error("view failed");
    });
    ds.append();
    ds.setValue("ID", 5);
    EXPECT_THROW(ds.post(), std::runtime_error);
    EXPECT_EQ(ds.state(), DatasetState::Browse);
    EXPECT_EQ(ds.value("ID").toInt(), 5);
    EXPECT_EQ(ds.rowCount(), 1);
    fail = false;
    EXPECT_NO_THROW(add(ds, 6));

    fail = true;
    std::vector<std::unique_ptr<Value[]>> rows;
    rows.push_back(std::make_unique<Value[]>(1));
    rows.back()[0] = Value(7);
    // appendUnlogged turns logging off while it works, so the check below requires logging to be
    // on again after the listener throws.
    EXPECT_THROW(ds.appendUnlogged(std::move(rows), "ID"), std::runtime_error);
    EXPECT_TRUE(ds.logChanges());
}

TEST(Robustness, NotANumberHasAPlaceInFloatOrders) {
    Dataset ds("F");
    ds.addField(FieldDef::floating("F"));
    ds.setLogChanges(false);
    for (int i = 0; i < 300; ++i) {
        ds.append();
        // Every third row is NaN, so 100 NaNs sit among the values 0 to 16.
        ds.setValue("F", i % 3 == 0 ? std::numeric_limits<double>::quiet_NaN() : static_cast<double>(i % 17));
        ds.post();
    }
    ds.setIndexFieldNames("F");
    int valid = 0;
    for (int i = 0; i < ds.recordCount(); ++i) {
        ds.setRecNo(i + 1);
        // Every one of the 300 positions must give a bookmark that is still valid in the ordering
        // on F.
        valid += ds.bookmarkValid(ds.bookmark());
    }
    EXPECT_EQ(valid, 300);
    ds.last();
    // The last row is NaN, so NaN sorts after every number.
    EXPECT_TRUE(std::isnan(ds.value("F").toFloat()));
}

TEST(Robustness, AcceptingChangesTellsEveryCursor) {
    Dataset ds("T");
    withIds(ds);
    add(ds, 1);
    auto clone = ds.cloneCursor();
    int told = 0;
    clone->addDataChangeListener([&](Dataset&, int) { ++told; });
    // Accepting changes is a data change that listeners on other cursors must hear about.
    ds.mergeChangeLog();
    EXPECT_GT(told, 0);
}

TEST(Robustness, FiltersCompareNarrowFieldsWithLargeNumbers) {
    Dataset ds("S");
    ds.addField(FieldDef::smallint("S"));
    ds.append();
    // 30000 fits a smallint, while 100000 in the filters lies outside that range, yet the
    // comparisons must still give true for less-than and false for greater-than.
    ds.setValue("S", 30000);
    ds.post();
    ds.setFilter("S < 100000");
    ds.setFiltered(true);
    EXPECT_EQ(ds.recordCount(), 1);
    ds.setFilter("S > 100000");
    EXPECT_EQ(ds.recordCount(), 0);
}

TEST(Robustness, PacketsRefuseValuesTheirTargetFieldCannotHold) {
    Dataset wide("T");
    wide.addField(FieldDef::int64("N"));
    wide.append();
    wide.setValue("N", std::int64_t{100000});
    wide.post();
    Dataset narrow("T");
    narrow.addField(FieldDef::smallint("N"));
    // 100000 does not fit the smallint column, so the read is refused and narrow keeps its zero
    // rows.
    EXPECT_THROW(readPacket(narrow, writePacket(wide)), PacketError);
    EXPECT_EQ(narrow.rowCount(), 0);
}

// The only column is client-only, so the wire packet has no columns but still carries the 6 rows.
// Adding ID later and indexing on it must keep all 6 visible.
TEST(Robustness, PacketsWithoutColumnsKeepTheirRows) {
    Dataset ds("T");
    ds.addField(FieldDef::integer("Sort").clientOnly());
    ds.setLogChanges(false);
    for (int i = 0; i < 6; ++i) {
        ds.append();
        ds.post();
    }
    PacketOptions wire;
    wire.includeClientOnly = false;
    Dataset copy("T");
    readPacket(copy, writePacket(ds, wire));
    EXPECT_EQ(copy.rowCount(), 6);
    copy.addField(FieldDef::integer("ID"));
    copy.setIndexFieldNames("ID");
    EXPECT_EQ(copy.recordCount(), 6);
}

TEST(Robustness, ColumnNamesThatDifferOnlyInInvalidBytesStayApart) {
    Dataset ds("T");
    // The two names differ only in one byte that is not valid UTF-8; they must not merge into one
    // field when read.
    ds.addField(FieldDef::integer("A\xFE"));
    ds.addField(FieldDef::integer("A\xFF"));
    ds.append();
    ds.setValue("A\xFE", 1);
    ds.post();
    Dataset copy("T");
    EXPECT_NO_THROW(readPacket(copy, writePacket(ds)));
    EXPECT_EQ(copy.fieldCount(), 2);
}

// The detail follows the master through MID, and NAME is required. Moving the master must first
// post the detail's open insert, which fails on the empty NAME.
TEST(Robustness, ADetailThatCouldNotFollowItsMasterCatchesUpAfterCancel) {
    Dataset master("M"), detail("D");
    withIds(master);
    detail.addField(FieldDef::integer("MID"));
    detail.addField(FieldDef::string("NAME", 10, true));
    add(master, 1);
    add(master, 2);
    for (int mid : {1, 2, 2}) {
        detail.append();
        detail.setValue("MID", mid);
        detail.setValue("NAME", "x");
        detail.post();
    }
    detail.setIndexFieldNames("MID");
    master.first();
    detail.setMaster(&master, "ID");
    EXPECT_EQ(detail.recordCount(), 1);
    detail.insert(); // NAME left empty: the post that following the master needs fails
    EXPECT_THROW(master.next(), FieldRuleError);
    detail.cancel();
    // The master has still moved to ID 2. After the cancel, the detail shows that master's two
    // rows.
    EXPECT_EQ(master.value("ID").toInt(), 2);
    EXPECT_EQ(detail.recordCount(), 2);
}

} // namespace
} // namespace kivo
