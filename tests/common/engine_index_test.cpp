/*
 * Tests indexes on a Dataset: named indexes built from field lists with descending and
 * case-insensitive parts, the switch between a named index and a field-name list, generated sort
 * indexes, unique keys, and the order of views while rows change. The Index fixture loads six rows
 * whose KDB_ID, ID_NR and SORT_NR values tie in planned places, and rows tied on every index field
 * keep their arrival order. The random test drives three cursors on one table through edits,
 * inserts, deletes, cancels, save points and rollbacks, and compares each view with a reference
 * built by stable sorting.
 */
#include "common/dataset.h"
#include "engine_test_support.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace kivo {
namespace {

using namespace test; // addRow, editRow, ints, texts, Ids, Texts

class Index : public testing::Test {
protected:
    // Rows 2 and 6 share KDB_ID 1, ID_NR 1 and SORT_NR 5, so they tie on the full key and show the
    // arrival order.
    void SetUp() override {
        test::defineRecords(ds);
        // KDB_ID, ID_NR, SORT_NR chosen so that each index part decides some ties.
        const int rows[][4] = {{1, 1, 2, 9}, {2, 1, 1, 5}, {3, 2, 1, 1},
                               {4, 1, 2, 3}, {5, 2, 1, 0}, {6, 1, 1, 5}};
        const char* topics[] = {"beta", "Alpha", "alpha", "Beta", "gamma", "Äpfel"};
        for (int i = 0; i < 6; ++i)
            addRow(ds, {{"ID", rows[i][0]},
                        {"KDB_ID", rows[i][1]},
                        {"ID_NR", rows[i][2]},
                        {"SORT_NR", rows[i][3]},
                        {"TOPIC", topics[i]}});
        ds.mergeChangeLog();
    }
    Dataset ds{"RECORDS"};
};

TEST_F(Index, NamedIndexesOrderByTheirFieldList) {
    struct Case {
        IndexDef def;
        Ids ids;
    };
    // Full gives 2, 6, 4, 1 for KDB_ID 1, then 5, 3 for KDB_ID 2; Desc reverses the field order
    // but not the tie, so 2 still precedes 6. Topic compares text with case, uppercase first and
    // Äpfel last; TopicNoCase keeps Alpha and alpha together in arrival order, 2 then 3.
    const Case cases[] = {
        {test::Idx("Full", "KDB_ID;ID_NR;SORT_NR"), {2, 6, 4, 1, 5, 3}},
        {test::Idx("Desc", "KDB_ID;ID_NR;SORT_NR").descending(), {3, 5, 1, 4, 2, 6}},
        {test::Idx("Mixed", "KDB_ID;SORT_NR").descFields("SORT_NR"), {1, 2, 6, 4, 3, 5}},
        {test::Idx("Sort", "sort_nr"), {5, 3, 4, 2, 6, 1}},
        {test::Idx("Topic", "TOPIC"), {2, 4, 3, 1, 5, 6}},
        {test::Idx("TopicNoCase", "TOPIC").caseInsensitive(), {2, 3, 1, 4, 5, 6}},
        {test::Idx("TopicNoCaseDesc", "TOPIC;ID").descFields("TOPIC;ID").caseInsFields("topic"),
         {6, 5, 4, 1, 3, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.def.name);
        ds.addIndex(c.def);
        ds.setIndexName(c.def.name);
        EXPECT_EQ(ints(ds, "ID"), c.ids);
        EXPECT_EQ(ds.indexName(), c.def.name);
    }
    EXPECT_EQ(ds.indexNames().size(), std::size(cases));
    EXPECT_TRUE(ds.hasIndex("full"));
    // Index names compare without case, so FULL clashes with Full. An unknown field, an empty
    // field list and an unknown name are refused, and the last refusal leaves the active index as
    // it was.
    EXPECT_THROW(ds.addIndex(test::Idx("FULL", "ID")), EngineError);
    EXPECT_THROW(ds.addIndex(test::Idx("Bad", "NOPE")), EngineError);
    EXPECT_THROW(ds.addIndex(test::Idx("Empty", "")), EngineError);
    EXPECT_THROW(ds.setIndexName("Missing"), EngineError);
    EXPECT_EQ(ds.indexName(), "TopicNoCaseDesc");
}

TEST_F(Index, IndexNameAndFieldNamesExcludeEachOther) {
    ds.addIndex(test::Idx("BySort", "SORT_NR"));
    ds.setIndexName("BySort");
    // Setting field names clears the index name and setting a name clears the field names; a name
    // is found without case but reported as stored.
    ds.setIndexFieldNames("KDB_ID;ID");
    EXPECT_EQ(ds.indexName(), "");
    EXPECT_EQ(ds.indexFieldNames(), "KDB_ID;ID");
    EXPECT_EQ(ints(ds, "ID"), (Ids{1, 2, 4, 6, 3, 5}));
    ds.setIndexName("bysort");
    EXPECT_EQ(ds.indexName(), "BySort");
    EXPECT_EQ(ds.indexFieldNames(), "");
    EXPECT_EQ(ints(ds, "ID"), (Ids{5, 3, 4, 2, 6, 1}));
    ds.setIndexName("");
    EXPECT_EQ(ints(ds, "ID"), (Ids{1, 2, 3, 4, 5, 6})) << "no index: arrival order";
    EXPECT_THROW(ds.setIndexFieldNames("NOPE"), EngineError);
}

TEST_F(Index, SortIndexForMakesAscAndDescIndexes) {
    // The field name is upper-cased in the generated name, and this index sorts text without case,
    // as the order below shows, with Alpha and alpha before beta and Beta.
    EXPECT_EQ(ds.sortIndexFor("topic", false), "Asc_TOPIC");
    EXPECT_TRUE(ds.hasIndex("Asc_TOPIC"));
    ds.setIndexName("Asc_TOPIC");
    EXPECT_EQ(texts(ds, "TOPIC"), (Texts{"Alpha", "alpha", "beta", "Beta", "gamma", "Äpfel"}));
    EXPECT_EQ(ds.sortIndexFor("TOPIC", false), "Asc_TOPIC") << "made once";
    EXPECT_EQ(ds.indexNames().size(), 1u);
    ds.setIndexName(ds.sortIndexFor("SORT_NR", true));
    EXPECT_EQ(ds.indexName(), "Desc_SORT_NR");
    EXPECT_EQ(ints(ds, "SORT_NR"), (Ids{9, 5, 5, 3, 1, 0}));
    EXPECT_EQ(ints(ds, "ID"), (Ids{1, 2, 6, 4, 3, 5})) << "ties keep arrival order";
}

TEST_F(Index, UniqueIndexRefusesDuplicateKeysAtPost) {
    EXPECT_THROW(ds.addIndex(test::Idx("Key", "KDB_ID;ID_NR;SORT_NR").unique()), EngineError)
        << "rows 2 and 6 already share the key";
    EXPECT_FALSE(ds.hasIndex("Key"));
    ds.addIndex(test::Idx("Key", "KDB_ID;ID_NR;SORT_NR;ID").unique());
    ds.addIndex(test::Idx("Id", "ID").unique());
    ds.insert();
    // Only the Id index is violated here, since the Key index also holds ID_NR and SORT_NR, which
    // this row leaves unset.
    ds.setValue("ID", 6);
    ds.setValue("KDB_ID", 1);
    try {
        ds.post();
        FAIL() << "duplicate accepted";
    } catch (const EngineError& e) {
        EXPECT_NE(std::string(e.what()).find("Key violation"), std::string::npos) << e.what();
    }
    // A failed post keeps the row in Insert state, so the key can be corrected and posted again.
    EXPECT_EQ(ds.state(), DatasetState::Insert);
    ds.setValue("ID", 7);
    ds.post();
    EXPECT_EQ(ds.rowCount(), 7);

    editRow(ds, {{"TOPIC", "same key"}}); // keeping its own key is fine
    ds.edit();
    ds.setValue("ID", 1);
    EXPECT_THROW(ds.post(), EngineError);
    ds.cancel();

    ASSERT_TRUE(ds.locate("ID", {1}));
    ds.deleteRecord();
    addRow(ds, {{"ID", 1}, {"KDB_ID", 9}}); // the deleted row's key is free
    // cancelUpdates drops every change since the merged fixture, the inserted ID 7 included,
    // leaving the six original rows.
    ds.cancelUpdates();
    EXPECT_EQ(ds.rowCount(), 6);

    Dataset copy("COPY");
    test::defineRecords(copy);
    copy.addIndex(test::Idx("Id", "ID").unique());
    addRow(copy, {{"ID", 3}});
    // copyRowsFrom checks the target's unique indexes, and ds's row with ID 3 collides with the
    // one already in copy.
    EXPECT_THROW(copy.copyRowsFrom(ds), EngineError);
}

// ------------------------------------------------------------------ order under change

// A reference for a view: every visible row of the table that passes `keep`, sorted by the given
// fields (descending when asked) and then by arrival.
std::vector<RowHandle> expectedView(const Dataset& ds, const std::vector<int>& cols, bool descending,
                                    const std::function<bool(const RowData*)>& keep) {
    std::vector<RowHandle> rows;
    for (const RowData* r : ds.table()->natural().rows())
        if (keep(r)) rows.push_back(r);
    // Only column comparisons are flipped for descending, so rows equal on every column keep
    // natural order, as stable_sort leaves them.
    std::stable_sort(rows.begin(), rows.end(), [&](RowHandle a, RowHandle b) {
        for (int c : cols) {
            const int cmp = compareValues(a->cur[c], b->cur[c]);
            if (cmp != 0) return descending ? cmp > 0 : cmp < 0;
        }
        return false;
    });
    return rows;
}

TEST(IndexOrder, StaysCorrectThroughRandomEditsInsertsDeletesCancelsAndRollbacks) {
    Dataset ds("T");
    ds.addField(FieldDef::integer("ID"));
    ds.addField(FieldDef::integer("A"));
    ds.addField(FieldDef::string("B", 4));
    // ds, byB and filtered are three cursors on one table, each with its own order and, for
    // filtered, a filter; a change made through any of them must keep all three views right.
    ds.addIndex(test::Idx("AB", "A;B"));
    ds.addIndex(test::Idx("BA_DESC", "B;A").descending());
    auto byB = ds.cloneCursor();
    byB->setIndexName("BA_DESC");
    auto filtered = ds.cloneCursor();
    filtered->setIndexFieldNames("B");
    filtered->setFilter("A < 5");
    filtered->setFiltered(true);
    ds.setIndexName("AB");

    const int a = 1, b = 2;
    std::mt19937 rng(2024);
    int nextId = 1;
    // About one value in eight is null; A takes 0 to 9 and B one letter from a to f, so ties are
    // frequent.
    auto randomValue = [&](int column) -> Value {
        if (rng() % 8 == 0) return Value();
        if (column == a) return Value(static_cast<int>(rng() % 10));
        return Value(std::string(1, static_cast<char>('a' + rng() % 6)));
    };
    std::vector<SavePoint> savePoints;
    for (int step = 0; step < 1500; ++step) {
        Dataset& cursor = step % 3 == 0 ? ds : (step % 3 == 1 ? *byB : *filtered);
        const auto op = rng() % 100;
        // An empty view forces an append, because the edit and delete branches pick a record
        // number modulo recordCount.
        if (op < 30 || cursor.isEmpty()) {
            cursor.append();
            cursor.setValue("ID", nextId++);
            cursor.setValue("A", randomValue(a));
            cursor.setValue("B", randomValue(b));
            if (rng() % 5 == 0)
                cursor.cancel();
            else
                cursor.post();
        } else if (op < 65) {
            cursor.setRecNo(static_cast<int>(rng() % static_cast<unsigned>(cursor.recordCount())) + 1);
            cursor.edit();
            const bool editA = rng() % 2 == 0;
            cursor.setValue(editA ? "A" : "B", randomValue(editA ? a : b));
            if (rng() % 5 == 0)
                cursor.cancel();
            else
                cursor.post();
        } else if (op < 85) {
            cursor.setRecNo(static_cast<int>(rng() % static_cast<unsigned>(cursor.recordCount())) + 1);
            cursor.deleteRecord();
        } else if (op < 92) {
            // Save points are taken and rolled back on ds only and kept as a stack, so each
            // rollback returns to the newest one still open.
            savePoints.push_back(ds.savePoint());
        } else if (op < 97) {
            if (!savePoints.empty()) {
                ds.rollback(savePoints.back());
                savePoints.pop_back();
            }
        } else if (op < 99) {
            ds.cancelUpdates();
            // cancelUpdates and mergeChangeLog reset the change log, so older save points are
            // dropped from the stack.
            savePoints.clear();
        } else {
            ds.mergeChangeLog();
            savePoints.clear();
        }
        SCOPED_TRACE(step);
        const auto all = [](const RowData*) { return true; };
        ASSERT_EQ(test::viewRows(ds), expectedView(ds, {a, b}, false, all));
        ASSERT_EQ(test::viewRows(*byB), expectedView(ds, {b, a}, true, all));
        // The filtered reference excludes rows with a null A, since a null never passes A < 5.
        ASSERT_EQ(test::viewRows(*filtered), expectedView(ds, {b}, false, [&](const RowData* r) {
                      return !r->cur[a].isNull() && r->cur[a].rawInt() < 5;
                  }));
        // Each cursor's current row is null exactly when its view is empty, and otherwise sits at
        // its 1-based record number.
        for (Dataset* c : {&ds, byB.get(), filtered.get()}) {
            const RowHandle cur = c->currentRow();
            ASSERT_EQ(cur == nullptr, c->isEmpty());
            if (cur) {
                ASSERT_EQ(c->rowAt(c->recNo() - 1).row(), cur);
            }
        }
        // changeCount must stay in step with the delta after every kind of step.
        ASSERT_EQ(ds.changeCount(), static_cast<int>(ds.delta().size()));
    }
}

} // namespace
} // namespace kivo
