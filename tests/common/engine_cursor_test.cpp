/*
 * Tests how a Dataset cursor moves over and changes five fixture rows. It covers moving and the
 * bof/eof flags, record numbers under a filter, and the locate, findKey, findNearest and lookup
 * searches. It also covers bookmarks, the edit, insert, post, cancel and delete states,
 * before-events and change listeners, and clone cursors. Each Cursor test starts from a fresh
 * fixture, so every expected ID can be traced from the row table noted above the class. Many cases
 * move to a known row first, so that "not found" can be checked as "the cursor did not move".
 */
#include "common/dataset.h"
#include "engine_test_support.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace kivo {
namespace {

using namespace test; // addRow, editRow, ints, texts, Ids, Texts

// IDs 10..50; topics Alpha, Beta, Gamma, Delta, Epsilon; KDB_ID 1,2,1,2,1; ID_NR 5..1.
class Cursor : public testing::Test {
protected:
    // Columns are defined before rows are filled, and each test gets its own dataset, so no test
    // sees another's edits.
    void SetUp() override {
        test::defineRecords(ds);
        test::fillRecords(ds);
    }
    // Names the current row by its ID column, which is unique in the fixture.
    std::int64_t id() const { return ds.value("ID").toInt(); }
    Dataset ds{"RECORDS"};
};

// ------------------------------------------------------------------ navigation

TEST_F(Cursor, WalksForwardAndBackwardWithBofAndEof) {
    // Moving to the first row sets bof but not eof, and record numbers start at 1.
    ds.first();
    EXPECT_TRUE(ds.bof());
    EXPECT_FALSE(ds.eof());
    EXPECT_EQ(ds.recNo(), 1);
    Ids seen;
    while (!ds.eof()) {
        seen.push_back(id());
        // A next on the last row sets eof and ends the loop without leaving row 5.
        ds.next();
    }
    EXPECT_EQ(seen, (Ids{10, 20, 30, 40, 50}));
    EXPECT_EQ(ds.recNo(), 5) << "next at the end stays on the last row";
    ds.prior();
    EXPECT_FALSE(ds.eof());
    EXPECT_EQ(id(), 40);
    // A last() sets eof at once, just as first() sets bof, so the backward loop is symmetric.
    ds.last();
    EXPECT_TRUE(ds.eof());
    seen.clear();
    while (!ds.bof()) {
        seen.push_back(id());
        ds.prior();
    }
    EXPECT_EQ(seen, (Ids{50, 40, 30, 20, 10}));
    // moveBy returns the rows actually moved: from row 1 (ID 10), +3 reaches row 4 (ID 40), +10
    // can only go 1 further, and -10 can only go back 4.
    EXPECT_EQ(ds.moveBy(3), 3);
    EXPECT_EQ(id(), 40);
    EXPECT_EQ(ds.moveBy(10), 1);
    EXPECT_TRUE(ds.eof());
    EXPECT_EQ(ds.moveBy(-10), -4);
    EXPECT_TRUE(ds.bof());
}

TEST_F(Cursor, RecNoAndRecordCountFollowTheFilterWhileRowCountDoesNot) {
    // Out-of-range numbers (0, negative, above recordCount) are ignored, not clamped.
    ds.setRecNo(3);
    EXPECT_EQ(id(), 30);
    for (int bad : {0, -1, 6}) {
        ds.setRecNo(bad);
        EXPECT_EQ(ds.recNo(), 3) << bad;
    }
    // KDB_ID = 1 keeps IDs 10, 30 and 50, so the view has 3 records while rowCount still counts
    // all 5 stored rows; view position 2 is ID 30.
    ds.setFilter("KDB_ID = 1");
    ds.setFiltered(true);
    EXPECT_EQ(ds.recordCount(), 3);
    EXPECT_EQ(ds.rowCount(), 5);
    ds.setRecNo(2);
    EXPECT_EQ(id(), 30);
    ds.setFiltered(false);
    EXPECT_EQ(ds.recordCount(), 5);
}

// No fillRecords here: with columns but no rows, the view is at both ends, has no current row and
// reads nulls. It moves nowhere, and it refuses delete and rowAt with an EngineError.
TEST(CursorEmpty, AnEmptyViewIsAtBothEnds) {
    Dataset ds("T");
    test::defineRecords(ds);
    ds.first();
    EXPECT_TRUE(ds.bof());
    EXPECT_TRUE(ds.eof());
    EXPECT_TRUE(ds.isEmpty());
    EXPECT_EQ(ds.recNo(), 0);
    EXPECT_EQ(ds.currentRow(), nullptr);
    EXPECT_TRUE(ds.value("ID").isNull());
    EXPECT_EQ(ds.moveBy(1), 0);
    EXPECT_THROW(ds.deleteRecord(), EngineError);
    EXPECT_THROW(ds.rowAt(0), EngineError);
    ds.edit(); // nothing to edit: a new row
    EXPECT_EQ(ds.state(), DatasetState::Insert);
}

// ------------------------------------------------------------------ search

TEST_F(Cursor, LocateOnOneOrSeveralFields) {
    // One search case: field names joined by ';', one value per field, and the options.
    struct Case {
        const char* fields;
        std::vector<Value> values;
        LocateOptions options;
        std::int64_t expectId; // 0: not found
    };
    // The cases show the following. Field names ignore case, and "40" is coerced to the integer
    // field. Every listed field must match. The first LocateOptions flag ignores case, and the
    // second matches the given text as a prefix ("Ga" finds Gamma, "Gammas" does not). A value
    // that cannot be coerced simply fails to match.
    const Case cases[] = {
        {"ID", {30}, {}, 30},
        {"id", {"40"}, {}, 40},
        {"KDB_ID;ID_NR", {2, 2}, {}, 40},
        {"KDB_ID;ID_NR", {2, 3}, {}, 0},
        {"KDB_ID", {1}, {}, 10},
        {"TOPIC", {"gamma"}, {}, 0},
        {"TOPIC", {"gamma"}, LocateOptions{true, false}, 30},
        {"TOPIC", {"Ga"}, LocateOptions{false, true}, 30},
        {"TOPIC", {"ga"}, LocateOptions{false, true}, 0},
        {"TOPIC", {"dEL"}, LocateOptions{true, true}, 40},
        {"TOPIC", {"Gammas"}, LocateOptions{false, true}, 0},
        {"KDB_ID;TOPIC", {1, "eps"}, LocateOptions{true, true}, 50},
        {"ID", {"not a number"}, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.fields) + " = " + c.values.back().toString());
        // Starting each case on row 2 (ID 20) lets a failed search be checked by the cursor
        // staying on 20.
        ds.setRecNo(2);
        EXPECT_EQ(ds.locate(c.fields, c.values, c.options), c.expectId != 0);
        EXPECT_EQ(id(), c.expectId != 0 ? c.expectId : 20) << "a failed locate does not move";
    }
    // A value count that differs from the field count, or an unknown field, is an error, not a
    // miss.
    EXPECT_THROW(ds.locate("ID;KDB_ID", {1}), EngineError);
    EXPECT_THROW(ds.locate("NOPE", {1}), EngineError);
}

TEST_F(Cursor, LocateFindsTheFirstMatchInViewOrderAndOnlyVisibleRows) {
    // ID_NR runs 5..1 for IDs 10..50, so this index reverses the view and ID 50 is the first
    // KDB_ID = 1 row.
    ds.setIndexFieldNames("ID_NR");
    EXPECT_TRUE(ds.locate("KDB_ID", {1}));
    EXPECT_EQ(id(), 50);
    // With 50 filtered out, the next KDB_ID = 1 row in ID_NR order is 30. Both ID 50 and "eps"
    // (Epsilon is ID 50) are now invisible.
    ds.setFilter("ID <> 50");
    ds.setFiltered(true);
    EXPECT_TRUE(ds.locate("KDB_ID", {1}));
    EXPECT_EQ(id(), 30);
    EXPECT_FALSE(ds.locate("ID", {50}));
    EXPECT_FALSE(ds.locate("TOPIC", {"eps"}, LocateOptions{true, true}));
}

TEST_F(Cursor, FindKeyAndFindNearestUseTheActiveIndex) {
    // findKey needs an active index.
    EXPECT_THROW(ds.findKey({1}), EngineError) << "no active index";
    // TOPIC order is Alpha 10, Beta 20, Delta 40, Epsilon 50, Gamma 30.
    ds.setIndexFieldNames("TOPIC");
    ds.first();
    EXPECT_TRUE(ds.findKey({"Gamma"}));
    EXPECT_EQ(id(), 30);
    EXPECT_FALSE(ds.findKey({"Zeta"}));
    EXPECT_EQ(id(), 30) << "a failed findKey does not move";
    // findNearest lands on the first key not below the value: "C" goes to Delta. A value past
    // every key leaves the cursor on the last row, Gamma.
    ds.findNearest({"Del"});
    EXPECT_EQ(id(), 40);
    ds.findNearest({"C"});
    EXPECT_EQ(id(), 40) << "the first key after the value";
    ds.findNearest({"Zz"});
    EXPECT_EQ(id(), 30) << "past the end: the last row";

    // Sorted keys are (1,1)=50, (1,3)=30, (1,5)=10, (2,2)=40, (2,4)=20. A one-value key {2}
    // matches the (2,*) range, whose first row is 40, and more values than index fields is an
    // error.
    ds.setIndexFieldNames("KDB_ID;ID_NR");
    EXPECT_TRUE(ds.findKey({2}));
    EXPECT_EQ(id(), 40) << "a partial key finds the first row of its range";
    EXPECT_TRUE(ds.findKey({1, 3}));
    EXPECT_EQ(id(), 30);
    EXPECT_THROW(ds.findKey({1, 2, 3}), EngineError);
    // With 40 hidden, the (2,*) range begins at ID 20.
    ds.setFilter("ID <> 40");
    ds.setFiltered(true);
    EXPECT_TRUE(ds.findKey({2}));
    EXPECT_EQ(id(), 20) << "findKey searches the view";
}

TEST_F(Cursor, FindKeyOnADescendingCaseInsensitiveIndex) {
    // The descending order reverses the topics, and the case-insensitive flag lets "DELTA" match
    // Delta.
    ds.addIndex(test::Idx("ByTopic", "TOPIC").descending().caseInsensitive());
    ds.setIndexName("ByTopic");
    EXPECT_EQ(test::texts(ds, "TOPIC"),
              (std::vector<std::string>{"Gamma", "Epsilon", "Delta", "Beta", "Alpha"}));
    EXPECT_TRUE(ds.findKey({"DELTA"}));
    EXPECT_EQ(id(), 40);
    EXPECT_FALSE(ds.findKey({"Charlie"}));
}

TEST_F(Cursor, LookupReadsAnotherRowWithoutMoving) {
    ds.setRecNo(2);
    // lookup returns the result field of the first match and leaves the cursor alone. KDB_ID 1
    // with ID_NR 1 is ID 50 (Epsilon), and the result field name also ignores case.
    EXPECT_EQ(ds.lookup("ID", {40}, "TOPIC"), Value("Delta"));
    EXPECT_EQ(ds.lookup("KDB_ID;ID_NR", {1, 1}, "topic"), Value("Epsilon"));
    // Both a missing key and a value that cannot be coerced give a null, not an exception.
    EXPECT_TRUE(ds.lookup("ID", {41}, "TOPIC").isNull());
    EXPECT_TRUE(ds.lookup("ID", {"x"}, "TOPIC").isNull());
    EXPECT_EQ(ds.recNo(), 2);
    EXPECT_EQ(id(), 20);
    ds.setFilter("ID <> 40");
    ds.setFiltered(true);
    EXPECT_TRUE(ds.lookup("ID", {40}, "TOPIC").isNull()) << "only rows in the view";
}

// ------------------------------------------------------------------ bookmarks

TEST_F(Cursor, BookmarksSurviveIndexAndFilterChanges) {
    // The bookmark names the row (ID 30), not its position, so in TOPIC order it leads to Gamma at
    // record 5.
    ds.setRecNo(3);
    const Bookmark bm = ds.bookmark();
    ds.setIndexFieldNames("TOPIC");
    ds.first();
    ASSERT_TRUE(ds.bookmarkValid(bm));
    ds.gotoBookmark(bm);
    EXPECT_EQ(id(), 30);
    EXPECT_EQ(ds.recNo(), 5);
    // While the row is filtered out, the bookmark is invalid and gotoBookmark throws; removing the
    // filter makes it valid again.
    ds.setFilter("ID <> 30");
    ds.setFiltered(true);
    EXPECT_FALSE(ds.bookmarkValid(bm)) << "filtered out";
    EXPECT_THROW(ds.gotoBookmark(bm), EngineError);
    ds.setFiltered(false);
    EXPECT_TRUE(ds.bookmarkValid(bm));
    ds.gotoBookmark(bm);
    // "Aaa" sorts before Alpha, so the same bookmark now leads to record 1.
    editRow(ds, {{"TOPIC", "Aaa"}});
    ds.last();
    ds.gotoBookmark(bm);
    EXPECT_EQ(id(), 30);
    EXPECT_EQ(ds.recNo(), 1) << "the edit moved the row in the index";
}

TEST_F(Cursor, BookmarksOfDeletedRowsStayInvalid) {
    ds.setRecNo(2);
    const Bookmark bm = ds.bookmark();
    // The bookmark of a deleted row must stay invalid even after the change log is merged and new
    // rows are added.
    ds.deleteRecord();
    EXPECT_FALSE(ds.bookmarkValid(bm));
    ds.mergeChangeLog();
    for (int i = 0; i < 10; ++i)
        addRow(ds, {{"ID", 100 + i}}); // reuse freed storage
    EXPECT_FALSE(ds.bookmarkValid(bm));
    EXPECT_THROW(ds.gotoBookmark(bm), EngineError);
    // A default-constructed Bookmark is never valid.
    EXPECT_FALSE(ds.bookmarkValid(Bookmark{}));
}

// ------------------------------------------------------------------ editing

TEST_F(Cursor, EditPostAndCancel) {
    EXPECT_EQ(ds.state(), DatasetState::Browse);
    ds.setRecNo(2);
    // In Edit state, value() reads the edit buffer while rowAt (zero-based, so index 1 is ID 20)
    // reads the stored row.
    ds.edit();
    EXPECT_EQ(ds.state(), DatasetState::Edit);
    ds.setValue("TOPIC", "B2");
    EXPECT_EQ(ds.value("TOPIC"), Value("B2"));
    EXPECT_EQ(ds.rowAt(1).value("TOPIC"), Value("Beta")) << "the row keeps its values until post";
    // cancel drops the buffer, restores Beta and logs nothing.
    ds.cancel();
    EXPECT_EQ(ds.state(), DatasetState::Browse);
    EXPECT_EQ(ds.value("TOPIC"), Value("Beta"));
    EXPECT_EQ(ds.changeCount(), 0);
    editRow(ds, {{"TOPIC", "B2"}});
    EXPECT_EQ(ds.rowAt(1).value("TOPIC"), Value("B2"));
    // After editRow posts, the dataset is back in Browse, and setValue on an ordinary field is
    // refused there.
    EXPECT_THROW(ds.setValue("TOPIC", "x"), EngineError) << "not in edit mode";
}

TEST_F(Cursor, InsertPutsTheNewRowInIndexOrderAndMakesItCurrent) {
    ds.setIndexFieldNames("TOPIC");
    ds.setRecNo(2);
    // An unposted insert has no record number.
    ds.insert();
    EXPECT_EQ(ds.state(), DatasetState::Insert);
    EXPECT_EQ(ds.recNo(), 0);
    ds.setValue("ID", 60);
    ds.setValue("TOPIC", "Chi");
    // Posting places the row by the TOPIC index: Alpha, Beta, Chi, so record 3.
    ds.post();
    EXPECT_EQ(id(), 60);
    EXPECT_EQ(ds.recNo(), 3);
    // append ends up in index order too: Aardvark sorts first.
    ds.append();
    ds.setValue("ID", 70);
    ds.setValue("TOPIC", "Aardvark");
    ds.post();
    EXPECT_EQ(ds.recNo(), 1);
    // Cancelling an insert adds no row (5 + 2 = 7) and returns to the row that was current, ID 70.
    ds.insert();
    ds.cancel();
    EXPECT_EQ(ds.rowCount(), 7);
    EXPECT_EQ(id(), 70);
}

TEST_F(Cursor, MovingPostsAPendingEdit) {
    ds.edit();
    ds.setValue("TOPIC", "moved");
    // Moving posts the open edit before it leaves the row.
    ds.next();
    EXPECT_EQ(ds.state(), DatasetState::Browse);
    EXPECT_EQ(ds.rowAt(0).value("TOPIC"), Value("moved"));
    ds.edit();
    // A null ID makes the implicit post fail with a FieldRuleError, so the move is abandoned and
    // the edit stays open on row 2 (ID 20).
    ds.setValue("ID", Value());
    EXPECT_THROW(ds.next(), FieldRuleError) << "a refused post stops the move";
    EXPECT_EQ(ds.state(), DatasetState::Edit);
    ds.cancel();
    EXPECT_EQ(id(), 20);
}

TEST_F(Cursor, DeleteMovesToTheNextRow) {
    ds.setRecNo(2);
    // Deleting row 2 (ID 20) makes the following row, ID 30, current.
    ds.deleteRecord();
    EXPECT_EQ(id(), 30);
    EXPECT_EQ(ds.recordCount(), 4);
    ds.last();
    // Deleting 50, the last row, falls back to 40.
    ds.deleteRecord();
    EXPECT_EQ(id(), 40) << "deleting the last row moves to the new last";
    ds.edit();
    ds.setValue("TOPIC", "x");
    // Deleting while in Edit removes the edited row (40) and discards its buffer, leaving 10 and
    // 30.
    ds.deleteRecord(); // drops the edit
    EXPECT_EQ(ds.state(), DatasetState::Browse);
    EXPECT_EQ(id(), 30);
    ds.insert();
    ds.deleteRecord(); // an unposted insert is cancelled, no row is deleted
    EXPECT_EQ(ds.recordCount(), 2);
}

// ------------------------------------------------------------------ events

TEST_F(Cursor, BeforeEventsAbortAndScopedDetachSilencesThem) {
    // Counts calls to the handler so the test can show that the detached scope did not call it.
    int asked = 0;
    ds.beforeDelete = [&](Dataset&) {
        ++asked;
        throw EngineError("not confirmed");
    };
    // A before-event that throws aborts the delete, so no row is removed.
    EXPECT_THROW(ds.deleteRecord(), EngineError);
    EXPECT_EQ(ds.recordCount(), 5);
    {
        // ScopedDetach takes the handler away for its scope and puts it back when the scope ends.
        ScopedDetach detach(ds.beforeDelete);
        ds.deleteRecord();
    }
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(ds.recordCount(), 4);
    EXPECT_THROW(ds.deleteRecord(), EngineError) << "the handler is back after the scope";
    EXPECT_EQ(asked, 2);

    // A failing beforeInsert leaves the dataset in Browse.
    ds.beforeInsert = [](Dataset&) { throw EngineError("no"); };
    EXPECT_THROW(ds.insert(), EngineError);
    EXPECT_EQ(ds.state(), DatasetState::Browse);
    ds.beforeInsert = nullptr;
    // beforePost runs before the field rules, so a default can be filled in there that the ID rule
    // then accepts.
    ds.beforePost = [](Dataset& d) {
        if (d.value("ID").isNull()) d.setValue("ID", 99); // defaults filled before the rules run
    };
    ds.insert();
    ds.post();
    EXPECT_EQ(id(), 99);
}

TEST_F(Cursor, FieldChangeAndDataChangeListenersSeeTheColumn) {
    std::vector<int> fieldChanges, dataChanges;
    // onFieldChange and data-change listeners both receive the column index; for the fixture,
    // TOPIC is 4 and STATUS is 5.
    ds.onFieldChange = [&](Dataset&, int column) { fieldChanges.push_back(column); };
    const int listener =
        ds.addDataChangeListener([&](Dataset&, int column) { dataChanges.push_back(column); });
    ds.edit();
    // Cleared so that only the notifications from the two setValue calls are counted.
    dataChanges.clear();
    ds.setValue("TOPIC", "x");
    ds.setValue("STATUS", 4);
    EXPECT_EQ(fieldChanges, (std::vector<int>{4, 5}));
    EXPECT_EQ(dataChanges, (std::vector<int>{4, 5}));
    ds.post();
    dataChanges.clear();
    // Moving to another row notifies with column -1, meaning no single column.
    ds.next();
    EXPECT_EQ(dataChanges, (std::vector<int>{-1}));
    // The listener is removed by the handle that addDataChangeListener returned, so the next move
    // adds nothing.
    ds.removeDataChangeListener(listener);
    ds.next();
    EXPECT_EQ(dataChanges.size(), 1u);
}

TEST_F(Cursor, DisabledControlsGiveOneNotificationAfterTheOuterEnable) {
    int notified = 0;
    ds.addDataChangeListener([&](Dataset&, int) { ++notified; });
    // Disabling nests: the move and edit made while disabled cause no notification, and the first
    // enable only lowers the count.
    ds.disableControls();
    ds.disableControls();
    ds.next();
    editRow(ds, {{"TOPIC", "x"}});
    ds.enableControls();
    EXPECT_TRUE(ds.controlsDisabled());
    EXPECT_EQ(notified, 0);
    // Only the outermost enable delivers, and it delivers exactly one notification for everything
    // done while disabled.
    ds.enableControls();
    EXPECT_FALSE(ds.controlsDisabled());
    EXPECT_EQ(notified, 1);
    ds.enableControls(); // unbalanced: ignored
    {
        // ControlsDisabled disables for its scope, so two moves give one notification when it
        // ends.
        ControlsDisabled quiet(ds);
        ds.next();
        ds.next();
    }
    EXPECT_EQ(notified, 2);
}

TEST_F(Cursor, OtherCursorsChangesReachTheListeners) {
    // The clone starts on the same row, so its edit changes ds's current row too.
    auto clone = ds.cloneCursor();
    int notified = 0;
    ds.addDataChangeListener([&](Dataset&, int column) {
        ++notified;
        // Edits made through another cursor arrive as row-wide notifications (-1), never as a
        // column.
        EXPECT_EQ(column, -1);
    });
    editRow(*clone, {{"TOPIC", "from the clone"}});
    EXPECT_GE(notified, 1);
    EXPECT_EQ(ds.value("TOPIC"), Value("from the clone"));
}

// ------------------------------------------------------------------ clones

TEST_F(Cursor, ClonesShareRowsAndChangeLogButNotOrderFilterOrPosition) {
    ds.setRecNo(2);
    auto clone = ds.cloneCursor("CLONE");
    EXPECT_EQ(clone->value("ID"), Value(20)) << "starts on the original's row";
    // The clone's TOPIC order over KDB_ID = 1 is Alpha 10, Epsilon 50, Gamma 30. ds keeps
    // insertion order, no filter, and stays on 20.
    clone->setIndexFieldNames("TOPIC");
    clone->setFilter("KDB_ID = 1");
    clone->setFiltered(true);
    EXPECT_EQ(ints(*clone, "ID"), (Ids{10, 50, 30}));
    EXPECT_EQ(ints(ds, "ID"), (Ids{10, 20, 30, 40, 50}));
    EXPECT_EQ(id(), 20);

    // The row added through the clone is in ds's rows and change log, sorts after Alpha in the
    // clone, and lands at the end in ds.
    addRow(*clone, {{"ID", 60}, {"KDB_ID", 1}, {"TOPIC", "Beta2"}});
    EXPECT_EQ(ds.rowCount(), 6);
    EXPECT_EQ(ds.changeCount(), 1);
    EXPECT_EQ(ints(*clone, "ID"), (Ids{10, 60, 50, 30}));
    EXPECT_EQ(ints(ds, "ID"), (Ids{10, 20, 30, 40, 50, 60}));
    EXPECT_EQ(id(), 20) << "the original keeps its position";

    ds.first();
    // This deletion is the second entry in the shared log. cancelUpdates from either cursor undoes
    // both: row 60 goes and row 10 returns.
    ds.deleteRecord(); // the clone's view loses ID 10
    EXPECT_EQ(clone->changeCount(), 2);
    EXPECT_EQ(ints(*clone, "ID"), (Ids{60, 50, 30}));
    ds.cancelUpdates();
    EXPECT_EQ(ints(*clone, "ID"), (Ids{10, 50, 30}));
    // A clone of a clone copies its source's index and filter, not the original's.
    auto second = clone->cloneCursor();
    EXPECT_EQ(second->indexFieldNames(), "TOPIC");
    EXPECT_EQ(ints(*second, "ID"), (Ids{10, 50, 30})) << "a clone starts with its source's order and filter";
}

TEST_F(Cursor, ACloneDeletingTheEditedRowFailsThePostCleanly) {
    auto clone = ds.cloneCursor();
    // ds edits ID 30 while the clone deletes that same row underneath it.
    ds.setRecNo(3);
    ds.edit();
    ds.setValue("TOPIC", "mine");
    clone->setRecNo(3);
    clone->deleteRecord();
    // The post fails but leaves the edit open, so cancel is still needed. ID 40 has moved into
    // position 3.
    EXPECT_THROW(ds.post(), EngineError);
    ds.cancel();
    EXPECT_EQ(ds.recordCount(), 4);
    EXPECT_EQ(id(), 40);
}

TEST_F(Cursor, ACloneFollowsWhenItsCurrentRowIsDeletedElsewhere) {
    auto clone = ds.cloneCursor();
    // Both cursors stand on ID 40.
    clone->setRecNo(4);
    ds.setRecNo(4);
    // When another cursor deletes its row, the clone moves to the row that takes its place (50 at
    // record 4). When the last row goes, it moves to the new last row (30).
    ds.deleteRecord();
    EXPECT_EQ(clone->value("ID"), Value(50));
    EXPECT_EQ(clone->recNo(), 4);
    ds.last();
    ds.deleteRecord();
    EXPECT_EQ(clone->value("ID"), Value(30));
    // After emptyDataset, the clone behaves like an empty view: no current row and null values.
    ds.emptyDataset();
    EXPECT_TRUE(clone->isEmpty());
    EXPECT_EQ(clone->currentRow(), nullptr);
    EXPECT_TRUE(clone->value("ID").isNull());
}

} // namespace
} // namespace kivo
