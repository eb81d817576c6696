/*
 * Tests the Dataset change log. It checks how edits, inserts and deletes are counted and listed in
 * delta(), and how cancel, merge, accept, revert and rollback to save points undo or keep them. It
 * also covers how unlogged writes bypass the log and how appends skip existing keys. Each test
 * starts from the five rows of test::fillRecords (IDs 10 to 50) and mostly compares snapshot
 * strings.
 */
#include "common/dataset.h"
#include "common/packet.h"
#include "engine_test_support.h"

#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace kivo {
namespace {

using namespace test; // addRow, editRow, ints, texts, Ids, Texts

const char* kindName(UpdateKind k) {
    // Gives snapshot a short tag per change kind; "?" only for a value outside the three kinds.
    switch (k) {
    case UpdateKind::Insert:
        return "ins";
    case UpdateKind::Modify:
        return "mod";
    case UpdateKind::Delete:
        return "del";
    }
    return "?";
}

// Every row of the table (natural order) with its state, then the change log with originals.
std::string snapshot(const Dataset& ds) {
    // Each row prints as ID:TOPIC:state; in the expectations 0 marks an unchanged row, 1 an
    // inserted one and 2 a modified one. Deleted rows leave the natural list and appear only as
    // del entries after the bar.
    const auto& table = *ds.table();
    const int id = ds.fieldIndex("ID"), topic = ds.fieldIndex("TOPIC");
    std::string s;
    for (const RowData* r : table.natural().rows())
        s += r->cur[id].toString() + ":" + r->cur[topic].toString() + ":" +
             std::to_string(static_cast<int>(r->state)) + " ";
    s += "|";
    for (const auto& d : table.delta()) {
        s += std::string(" ") + kindName(d.kind);
        if (d.original) s += " was " + d.original[id].toString() + ":" + d.original[topic].toString();
        if (d.current) s += " now " + d.current[id].toString() + ":" + d.current[topic].toString();
    }
    return s;
}

class ChangeLog : public testing::Test {
protected:
    void SetUp() override {
        test::defineRecords(ds);
        test::fillRecords(ds);
    }
    // Moves the cursor to the row with that ID and stops the test if there is none.
    void go(std::int64_t id) { ASSERT_TRUE(ds.locate("ID", {id})) << id; }
    Dataset ds{"RECORDS"};
};

TEST_F(ChangeLog, ChangeCountCountsRowsNotEdits) {
    EXPECT_EQ(ds.changeCount(), 0);
    addRow(ds, {{"ID", 60}});
    EXPECT_EQ(ds.changeCount(), 1);
    // Edits to a row that is still an insert are folded into that single insert.
    editRow(ds, {{"TOPIC", "x"}});
    editRow(ds, {{"TOPIC", "y"}});
    EXPECT_EQ(ds.changeCount(), 1) << "an inserted row stays one change";
    go(20);
    editRow(ds, {{"TOPIC", "x"}});
    editRow(ds, {{"STATUS", 9}});
    EXPECT_EQ(ds.changeCount(), 2);
    go(30);
    ds.deleteRecord();
    EXPECT_EQ(ds.changeCount(), 3);
    go(60);
    ds.deleteRecord();
    EXPECT_EQ(ds.changeCount(), 2) << "an inserted and deleted row is no change";
    go(20);
    ds.deleteRecord();
    EXPECT_EQ(ds.changeCount(), 2) << "a modified and deleted row is one delete";
    // Writing back the value already there leaves the count unchanged.
    editRow(ds, {{"TOPIC", ds.value("TOPIC")}});
    EXPECT_EQ(ds.changeCount(), 2) << "writing the same values is no change";
}

TEST_F(ChangeLog, DeltaListsRowsInOrderOfTheirFirstChange) {
    go(40);
    editRow(ds, {{"TOPIC", "D2"}, {"STATUS", 7}});
    addRow(ds, {{"ID", 60}, {"TOPIC", "New"}});
    go(20);
    ds.deleteRecord();
    go(40);
    // A later edit of row 40 merges into its first entry, which keeps its place in the delta.
    editRow(ds, {{"SORT_NR", 99}});
    go(10);
    editRow(ds, {{"TOPIC", "A2"}});
    // Row 10, modified and then deleted, appears once as a delete carrying its loaded values.
    ds.deleteRecord();

    EXPECT_EQ(snapshot(ds), "30:Gamma:0 40:D2:2 50:Epsilon:0 60:New:1 |"
                            " mod was 40:Delta now 40:D2 ins now 60:New del was 20:Beta del was 10:Alpha");
    const auto d = ds.delta();
    ASSERT_EQ(d.size(), 4u);
    EXPECT_EQ(d[0].kind, UpdateKind::Modify);
    EXPECT_EQ(d[0].original[ds.fieldIndex("TOPIC")], Value("Delta"));
    EXPECT_EQ(d[0].current[ds.fieldIndex("TOPIC")], Value("D2"));
    // The modify entry collects the columns of both edits of row 40, not in the order they were
    // edited.
    EXPECT_EQ(d[0].changedColumns,
              (std::vector<int>{ds.fieldIndex("SORT_NR"), ds.fieldIndex("TOPIC"), ds.fieldIndex("STATUS")}));
    EXPECT_EQ(d[1].kind, UpdateKind::Insert);
    EXPECT_EQ(d[1].original, nullptr);
    EXPECT_EQ(d[1].current[0], Value(60));
    EXPECT_EQ(d[2].kind, UpdateKind::Delete);
    EXPECT_EQ(d[2].current, nullptr);
    EXPECT_EQ(d[2].original[ds.fieldIndex("TOPIC")], Value("Beta"));
    EXPECT_EQ(d[3].kind, UpdateKind::Delete);
    EXPECT_EQ(d[3].original[ds.fieldIndex("TOPIC")], Value("Alpha")) << "a delete carries the loaded values";
    EXPECT_EQ(ds.updateStatusOf(d[1].row), UpdateKind::Insert);
    EXPECT_EQ(ds.updateStatusOf(d[2].row), UpdateKind::Delete);
}

TEST_F(ChangeLog, CancelUpdatesRestoresRowsAndOrder) {
    ds.setIndexFieldNames("TOPIC");
    const auto before = snapshot(ds);
    const auto order = ints(ds, "ID");
    go(30);
    editRow(ds, {{"TOPIC", "Aaa"}});
    go(10);
    ds.deleteRecord();
    addRow(ds, {{"ID", 60}, {"TOPIC", "Zed"}});
    go(20);
    editRow(ds, {{"TOPIC", "Zzz"}});
    ds.deleteRecord();
    // An open, unposted edit is also dropped by cancelUpdates, which leaves the dataset in Browse.
    ds.edit();
    ds.setValue("TOPIC", "unposted");
    ds.cancelUpdates();
    EXPECT_EQ(ds.state(), DatasetState::Browse);
    EXPECT_EQ(ds.changeCount(), 0);
    EXPECT_EQ(snapshot(ds), before);
    // The TOPIC index order is restored along with the rows.
    EXPECT_EQ(ints(ds, "ID"), order);
    EXPECT_EQ(test::texts(ds, "TOPIC"),
              (std::vector<std::string>{"Alpha", "Beta", "Delta", "Epsilon", "Gamma"}));
}

TEST_F(ChangeLog, MergeChangeLogKeepsValuesAndForgetsOriginals) {
    go(20);
    editRow(ds, {{"TOPIC", "B2"}});
    go(30);
    ds.deleteRecord();
    addRow(ds, {{"ID", 60}});
    // Merging makes every pending value the new baseline.
    ds.mergeChangeLog();
    EXPECT_EQ(ds.changeCount(), 0);
    EXPECT_TRUE(ds.delta().empty());
    const auto after = snapshot(ds);
    EXPECT_EQ(after, "10:Alpha:0 20:B2:0 40:Delta:0 50:Epsilon:0 60::0 |");
    // After a merge there is nothing left for cancelUpdates to undo.
    ds.cancelUpdates();
    EXPECT_EQ(snapshot(ds), after);
}

TEST_F(ChangeLog, AcceptOrCancelAChosenSubset) {
    go(10);
    editRow(ds, {{"TOPIC", "A2"}});
    const RowHandle a = ds.currentRow();
    go(20);
    editRow(ds, {{"TOPIC", "B2"}});
    const RowHandle b = ds.currentRow();
    go(30);
    ds.deleteRecord();
    // The deleted row is no longer current, so its handle comes from the last delta entry.
    const RowHandle c = ds.delta().back().row;
    addRow(ds, {{"ID", 60}});
    const RowHandle d = ds.currentRow();

    // Accepting a and c makes row 10's A2 and the deletion of 30 permanent; b and d stay pending.
    ds.acceptChanges({a, c});
    EXPECT_EQ(ds.changeCount(), 2);
    EXPECT_EQ(snapshot(ds),
              "10:A2:0 20:B2:2 40:Delta:0 50:Epsilon:0 60::1 | mod was 20:Beta now 20:B2 ins now 60:");
    // Cancelling the insert d removes row 60 altogether.
    ds.cancelChanges({d});
    EXPECT_EQ(ds.changeCount(), 1);
    EXPECT_EQ(ints(ds, "ID"), (Ids{10, 20, 40, 50}));
    ds.cancelChanges({b});
    EXPECT_EQ(snapshot(ds), "10:A2:0 20:Beta:0 40:Delta:0 50:Epsilon:0 |");
}

TEST_F(ChangeLog, RevertRecordUndoesTheCurrentRowOnly) {
    go(10);
    editRow(ds, {{"TOPIC", "A2"}});
    go(20);
    editRow(ds, {{"TOPIC", "B2"}});
    // Only the current row, 20, goes back; row 10's edit remains, leaving one change.
    ds.revertRecord();
    EXPECT_EQ(ds.value("TOPIC"), Value("Beta"));
    EXPECT_EQ(ds.changeCount(), 1);
}

TEST_F(ChangeLog, UnloggedWritesChangeOriginalAndCurrent) {
    go(20);
    editRow(ds, {{"TOPIC", "B2"}}); // a logged change
    // With logging off, writes change both the original and the current values.
    ds.setLogChanges(false);
    EXPECT_FALSE(ds.logChanges());
    editRow(ds, {{"SORT_NR", 77}});
    go(30);
    editRow(ds, {{"TOPIC", "G2"}});
    addRow(ds, {{"ID", 60}});
    go(40);
    ds.deleteRecord();
    ds.setLogChanges(true);

    EXPECT_EQ(ds.changeCount(), 1);
    const auto d = ds.delta();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].changedColumns, (std::vector<int>{ds.fieldIndex("TOPIC")}))
        << "the unlogged write keeps the earlier logged change";
    // The unlogged SORT_NR write reached the original too, so cancelling keeps 77.
    EXPECT_EQ(d[0].original[ds.fieldIndex("SORT_NR")], Value(77));
    EXPECT_EQ(d[0].original[ds.fieldIndex("TOPIC")], Value("Beta"));

    ds.cancelUpdates();
    // The unlogged G2, insert of 60 and delete of 40 all survive cancelUpdates as unchanged rows.
    EXPECT_EQ(snapshot(ds), "10:Alpha:0 20:Beta:0 30:G2:0 50:Epsilon:0 60::0 |");
    go(20);
    EXPECT_EQ(ds.value("SORT_NR"), Value(77));
}

TEST_F(ChangeLog, UnloggedDeleteOfAPendingRowLeavesNoChange) {
    go(20);
    editRow(ds, {{"TOPIC", "B2"}});
    addRow(ds, {{"ID", 60}});
    ds.setLogChanges(false);
    // The current row is still the added 60; deleting it and then the modified row 20 without
    // logging leaves no pending change.
    ds.deleteRecord();
    go(20);
    ds.deleteRecord();
    ds.setLogChanges(true);
    EXPECT_EQ(ds.changeCount(), 0);
    EXPECT_EQ(ints(ds, "ID"), (Ids{10, 30, 40, 50}));
}

// ------------------------------------------------------------------ save points

TEST_F(ChangeLog, RollbackRestoresInsertsEditsAndDeletes) {
    ds.setIndexFieldNames("TOPIC");
    go(50);
    editRow(ds, {{"TOPIC", "E-pending"}}); // pending before the save point
    addRow(ds, {{"ID", 70}, {"TOPIC", "Inserted before"}});
    const auto before = snapshot(ds);
    const auto order = ints(ds, "ID");
    // Changes made before the save point must still be pending after rolling back to it.
    const auto sp = ds.savePoint();

    addRow(ds, {{"ID", 60}, {"TOPIC", "Chi"}});
    editRow(ds, {{"TOPIC", "Chi2"}});
    go(30);
    // The key changes from 30 to 31, so rollback must restore the key as well as the topic.
    editRow(ds, {{"TOPIC", "Aaa"}, {"ID", 31}});
    go(50);
    editRow(ds, {{"TOPIC", "E-again"}});
    go(70);
    ds.deleteRecord();
    go(10);
    ds.deleteRecord();
    go(60);
    ds.deleteRecord();
    ASSERT_NE(snapshot(ds), before);

    ds.edit();
    ds.setValue("TOPIC", "open edit");
    // Rollback also drops the open edit and returns to Browse.
    ds.rollback(sp);
    EXPECT_EQ(ds.state(), DatasetState::Browse);
    EXPECT_EQ(snapshot(ds), before);
    EXPECT_EQ(ints(ds, "ID"), order);
    // The two changes from before the save point, the edit of 50 and the insert of 70, remain.
    EXPECT_EQ(ds.changeCount(), 2);
    ds.cancelUpdates();
    EXPECT_EQ(test::texts(ds, "TOPIC"),
              (std::vector<std::string>{"Alpha", "Beta", "Delta", "Epsilon", "Gamma"}));
}

TEST_F(ChangeLog, NestedSavePointsRollBackInAnyOrder) {
    const auto s0 = snapshot(ds);
    const auto sp1 = ds.savePoint();
    addRow(ds, {{"ID", 60}});
    const auto s1 = snapshot(ds);
    const auto sp2 = ds.savePoint();
    go(20);
    ds.deleteRecord();
    const auto sp3 = ds.savePoint();
    go(30);
    editRow(ds, {{"TOPIC", "G2"}});
    // Rolling back to sp2 also undoes what follows sp3, so sp3 becomes stale.
    ds.rollback(sp2);
    EXPECT_EQ(snapshot(ds), s1);
    EXPECT_THROW(ds.rollback(sp3), EngineError) << "a save point inside an undone range";
    EXPECT_EQ(snapshot(ds), s1);
    // sp1, taken earlier, stays valid after the later rollback.
    ds.rollback(sp1);
    EXPECT_EQ(snapshot(ds), s0);
    EXPECT_EQ(ds.changeCount(), 0);
}

TEST_F(ChangeLog, StaleSavePointsThrowAndChangeNothing) {
    struct Case {
        const char* what;
        std::function<void(Dataset&)> invalidate;
    };
    // Each operation clears or reshapes the log or the fields, so a save point taken before it can
    // no longer be applied.
    const Case cases[] = {
        {"merge", [](Dataset& d) { d.mergeChangeLog(); }},
        {"cancel", [](Dataset& d) { d.cancelUpdates(); }},
        {"empty", [](Dataset& d) { d.emptyDataset(); }},
        {"accept subset", [](Dataset& d) { d.acceptChanges({d.currentRow()}); }},
        {"new field", [](Dataset& d) { d.addField(FieldDef::integer("EXTRA")); }},
        {"load", [](Dataset& d) { readPacket(d, writePacket(d)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Dataset d("T");
        test::defineRecords(d);
        test::fillRecords(d);
        const auto sp = d.savePoint();
        addRow(d, {{"ID", 60}});
        c.invalidate(d);
        addRow(d, {{"ID", 70}});
        const auto before = snapshot(d);
        try {
            // Rollback must throw an EngineError naming the save point and leave the data as it
            // was.
            d.rollback(sp);
            ADD_FAILURE() << "a stale save point was accepted";
        } catch (const EngineError& e) {
            EXPECT_NE(std::string(e.what()).find("save point"), std::string::npos) << e.what();
        }
        EXPECT_EQ(snapshot(d), before);
        // A save point taken after the invalidating step works normally.
        const auto fresh = d.savePoint();
        addRow(d, {{"ID", 80}});
        d.rollback(fresh);
        EXPECT_EQ(snapshot(d), before);
    }
}

TEST_F(ChangeLog, UnloggedWritesEndTheSavePoint) {
    const auto sp = ds.savePoint();
    addRow(ds, {{"ID", 60}});
    ds.setLogChanges(false);
    go(10);
    // An unlogged write after the save point invalidates it.
    editRow(ds, {{"TOPIC", "quiet"}});
    ds.setLogChanges(true);
    EXPECT_THROW(ds.rollback(sp), EngineError);
    // The five rows plus the inserted 60: the failed rollback changed nothing.
    EXPECT_EQ(ds.rowCount(), 6);
}

// ------------------------------------------------------------------ emptying and unlogged appends

TEST_F(ChangeLog, EmptyDatasetDropsRowsAndLogButKeepsTheDefinition) {
    ds.addIndex(test::Idx("ByTopic", "TOPIC"));
    ds.setIndexName("ByTopic");
    addRow(ds, {{"ID", 60}});
    ds.edit();
    // Emptying while in edit mode also drops the open edit.
    ds.emptyDataset();
    EXPECT_EQ(ds.state(), DatasetState::Browse);
    EXPECT_EQ(ds.rowCount(), 0);
    EXPECT_EQ(ds.changeCount(), 0);
    EXPECT_EQ(ds.fieldCount(), 6);
    EXPECT_EQ(ds.indexName(), "ByTopic");
    addRow(ds, {{"ID", 2}, {"TOPIC", "b"}});
    addRow(ds, {{"ID", 1}, {"TOPIC", "a"}});
    // ByTopic is still active, so "a" (ID 1) sorts before "b" (ID 2), and both count as logged
    // inserts.
    EXPECT_EQ(ints(ds, "ID"), (Ids{1, 2}));
    EXPECT_EQ(ds.changeCount(), 2);
}

// Six values matching the record fields, with ID at index 0 and TOPIC at index 4, the rest left
// default.
std::unique_ptr<Value[]> recordRow(std::int64_t id, const char* topic) {
    auto v = std::make_unique<Value[]>(6);
    v[0] = id;
    v[4] = topic;
    return v;
}

TEST_F(ChangeLog, AppendUnloggedSkipsRowsWhoseKeyExists) {
    std::vector<std::unique_ptr<Value[]>> rows;
    rows.push_back(recordRow(20, "dup"));
    rows.push_back(recordRow(60, "new"));
    rows.push_back(recordRow(60, "dup in batch"));
    rows.push_back(recordRow(5, "first"));
    ds.setIndexFieldNames("ID");
    // 20 already exists and the second 60 repeats an earlier row of the batch, so only 60 and 5
    // are added: 2.
    EXPECT_EQ(ds.appendUnlogged(std::move(rows), "ID"), 2u);
    EXPECT_EQ(ds.changeCount(), 0);
    EXPECT_EQ(ints(ds, "ID"), (Ids{5, 10, 20, 30, 40, 50, 60}));
    go(20);
    EXPECT_EQ(ds.value("TOPIC"), Value("Beta"));
    go(60);
    EXPECT_EQ(ds.value("TOPIC"), Value("new"));
    // Unlogged appends are not changes, so cancelUpdates keeps all seven rows.
    ds.cancelUpdates();
    EXPECT_EQ(ds.rowCount(), 7);
}

TEST_F(ChangeLog, AppendPacketSkipsRowsWhoseKeyExists) {
    Dataset other("RECORDS");
    test::defineRecords(other);
    addRow(other, {{"ID", 30}, {"TOPIC", "dup"}});
    addRow(other, {{"ID", 80}, {"TOPIC", "new"}});
    addRow(other, {{"ID", 90}, {"TOPIC", "deleted"}});
    // Merging makes the three rows loaded, so deleting 90, the current row after the last add,
    // leaves a pending delete.
    other.mergeChangeLog();
    other.deleteRecord(); // a pending delete is not appended
    // 30 already exists and 90 is not carried, so only 80 is added; row 30 keeps Gamma.
    EXPECT_EQ(appendPacket(ds, writePacket(other), "ID"), 1u);
    EXPECT_EQ(ints(ds, "ID"), (Ids{10, 20, 30, 40, 50, 80}));
    EXPECT_EQ(ds.changeCount(), 0);
    go(30);
    EXPECT_EQ(ds.value("TOPIC"), Value("Gamma"));
}

} // namespace
} // namespace kivo
