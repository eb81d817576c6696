/*
 * Tests SqliteStore against a temporary database file: a schema can be created twice, generated
 * catalogues come back field for field through insertRows and loadRows, a batch holding a repeated
 * link pair is refused as a whole, and inserts, updates and catalogue deletions each advance a
 * change stamp that loadRows and deletedKeys filter by. The last test builds a database of the
 * older log layout and checks what createSchema and the log readers return from it. Each test
 * opens the store and calls createSchema before writing, and TearDown removes the file with its
 * SQLite side files.
 */
#include "common/catalogue_generator.h"
#include "common/catalogue_schema.h"
#include "common/dataset.h"
#include "common/packet.h"
#include "server/storage/sqlite_store.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace kivo {
namespace {

class Store : public ::testing::Test {
protected:
    // The process id in the name keeps test processes running at the same time apart; tests in one
    // process run one after another on the same name, which TearDown clears.
    std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("kivo-store-" + std::to_string(::getpid()) + ".db");
    void TearDown() override {
        // The -wal and -shm files are SQLite's write-ahead log and shared-memory index; removing a
        // file that does not exist returns false without throwing.
        for (const char* suffix : {"", "-wal", "-shm"})
            std::filesystem::remove(file.string() + suffix);
    }
    static const ServerTable& table(const char* provider) { return *serverTableForProvider(provider); }
};

TEST_F(Store, TheSchemaIsMadeOnceAndCanBeMadeAgain) {
    SqliteStore store(file.string());
    store.createSchema();
    // Creating the schema over existing tables must not fail.
    EXPECT_NO_THROW(store.createSchema());
    for (const auto& t : serverTables())
        EXPECT_EQ(store.count(t.name), 0) << t.name;
    // A table name carrying a second statement raises StorageError.
    EXPECT_THROW(store.count("RECORDS; DROP TABLE TREE"), StorageError);
}

TEST_F(Store, ACatalogueComesBackAsItWasStored) {
    auto records = catalogue::createDataset(catalogue::recordTable());
    auto tree = catalogue::createDataset(catalogue::treeTable());
    auto attachments = catalogue::createDataset(catalogue::attachmentTable());
    auto links = catalogue::createDataset(catalogue::linkTable());
    auto statuses = catalogue::createDataset(catalogue::statusTable());
    for (int kdb : {1, 2}) {
        GeneratorOptions o;
        o.kdb = kdb;
        o.size = CatalogueSize::demo();
        // Link bases are 0 for catalogue 1 and 1000 for catalogue 2.
        o.linkIdBase = (kdb - 1) * 1000;
        generateCatalogue(o, {*records, *tree, *attachments, *links, *statuses});
    }
    SqliteStore store(file.string());
    store.createSchema();
    store.insertRows(table("dspRecord"), *records);
    store.insertRows(table("dspAttach"), *links);
    // Counting with a catalogue number gives that catalogue's rows only, 120 of the 240 stored.
    EXPECT_EQ(store.count("RECORDS", 1), 120);

    auto loaded = catalogue::createDataset(catalogue::recordTable());
    const std::vector<int> second{2};
    // The catalogue list limits the load to catalogue 2.
    store.loadRows(table("dspRecord"), *loaded, &second);
    ASSERT_EQ(loaded->rowCount(), 120);
    // The source is filtered to catalogue 2, and both datasets use the same index, so row i of
    // each should be the same record.
    records->setFilter("KDB_ID = 2");
    records->setFiltered(true);
    records->setIndexName("DEFAULT_ORDER");
    loaded->setIndexName("DEFAULT_ORDER");
    for (int i = 0; i < loaded->recordCount(); ++i) {
        const RowRef a = records->rowAt(i), b = loaded->rowAt(i);
        for (int c = 0; c < loaded->fieldCount(); ++c) {
            // Only Data fields are compared; fields of other kinds are skipped.
            if (loaded->schema()[c].def.kind != FieldKind::Data) continue;
            ASSERT_EQ(a.stored(c), b.stored(c)) << loaded->schema()[c].def.name << " of row " << i;
        }
    }
    // Loaded rows must not count as pending changes.
    EXPECT_EQ(loaded->changeCount(), 0);
}

TEST_F(Store, ALinkPairIsStoredOnceAndARefusedBatchLeavesNothing) {
    auto links = catalogue::createDataset(catalogue::linkTable());
    links->setLogChanges(false);
    for (int id : {1, 2}) {
        links->append();
        links->setValue("ID", id);
        links->setValue("KDB_ID", 1);
        links->setValue("RECORD_ID", 400000 + id);
        links->setValue("ATTACHMENT_ID", 300000);
        links->post();
    }
    SqliteStore store(file.string());
    store.createSchema();
    store.insertRows(table("dspAttach"), *links);
    auto again = catalogue::createDataset(catalogue::linkTable());
    again->setLogChanges(false);
    for (int id : {3, 4}) {
        again->append();
        again->setValue("ID", id);
        again->setValue("KDB_ID", 1);
        // Row 4 repeats the stored pair of record 400001 and attachment 300000, so the insert
        // throws and row 3 is not kept either: ATTACH still holds 2 rows.
        again->setValue("RECORD_ID", id == 3 ? 900000 : 400001); // the second repeats a stored pair
        again->setValue("ATTACHMENT_ID", 300000);
        again->post();
    }
    EXPECT_THROW(store.insertRows(table("dspAttach"), *again), StorageError);
    EXPECT_EQ(store.count("ATTACH"), 2);
}

TEST_F(Store, EveryWayOfWritingNumbersItsChangeAndARolledBackRowDrawsAgain) {
    SqliteStore store(file.string());
    store.createSchema();
    const ServerTable& links = table("dspAttach");
    // Values are given by position, in the table's field order.
    const auto link = [](int id, int record) {
        return StoredRow{Value(std::int64_t{id}), Value(std::int64_t{1}), Value(std::int64_t{record}),
                         Value(std::int64_t{300000}), Value(std::int64_t{id})};
    };
    // Guards the positional row built above against a change in the table's fields.
    ASSERT_EQ(storedFields(*links.def).size(), 5u) << "the link row above has the table's fields";
    // Loads the rows stamped after since and returns their IDs.
    const auto changedSince = [&](std::int64_t since) {
        auto rows = catalogue::createDataset(catalogue::linkTable());
        store.loadRows(links, *rows, nullptr, since);
        std::vector<std::int64_t> ids;
        for (int r = 0; r < rows->recordCount(); ++r)
            ids.push_back(rows->rowAt(r).stored(rows->fieldIndex("ID")).toInt());
        return ids;
    };
    const auto start = store.changeStamp().current;

    // A row refused inside its save point takes its counter step along: the next row draws again and
    // is still numbered above what a reader saw before.
    store.begin();
    store.savepoint();
    store.insertRow(links, link(1, 400001));
    // Row 1 is undone, so only row 2 is reported after start.
    store.rollbackToSavepoint();
    store.savepoint();
    store.insertRow(links, link(2, 400002));
    store.releaseSavepoint();
    store.commit();
    const auto afterInsert = store.changeStamp().current;
    EXPECT_GT(afterInsert, start);
    EXPECT_EQ(changedSince(start), std::vector<std::int64_t>{2});

    // Updates and deletions (here a whole catalogue's) are numbered too.
    store.begin();
    // Sets field 4 of row 2 to 7; the update gets a new stamp, so row 2 is reported again after
    // afterInsert.
    store.updateRow(links, Value(std::int64_t{2}), {{4, Value(std::int64_t{7})}});
    store.commit();
    EXPECT_EQ(changedSince(afterInsert), std::vector<std::int64_t>{2});
    const auto afterUpdate = store.changeStamp().current;
    // With row 2 deleted, loadRows finds nothing new and deletedKeys reports its key instead.
    store.deleteCatalogue(1);
    EXPECT_TRUE(changedSince(afterUpdate).empty());
    EXPECT_EQ(store.deletedKeys(links, nullptr, afterUpdate), std::vector<std::int64_t>{2});
    EXPECT_GT(store.changeStamp().current, afterUpdate);
}

} // namespace
} // namespace kivo

namespace kivo {
namespace {

// A database of the schema before the log's summary gets it marked when opened: versions written before
// are not lost to clients.
TEST_F(Store, AnOlderDatabaseGetsItsLogSummaryMarkedWhenOpened) {
    {
        // The rows are written in the current layout, and then the summary index and the
        // IN_SUMMARY column are dropped.
        SqliteStore store(file.string());
        store.createSchema();
        // Two records: one saved by sessions 5, 5 and 6 (newest last), one saved once.
        ASSERT_EQ(sqlite3_exec(store.handle(),
                               "INSERT INTO RECORDLOG (LOG_ID, ID, ID_NR, KDB_ID, SESSION_ID, TOPIC) VALUES "
                               "(1, 100, 1, 3, 5, 'a'), (2, 100, 1, 3, 5, 'b'), (3, 100, 1, 3, 6, 'c'), "
                               "(4, 200, 2, 3, 5, 'd');"
                               "DROP INDEX RECORDLOG_SUMMARY; ALTER TABLE RECORDLOG DROP COLUMN IN_SUMMARY;",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
    }
    SqliteStore store(file.string());
    store.createSchema();
    auto log = catalogue::createDataset(catalogue::recordLogTable());
    // Of the four log rows of catalogue 3, only LOG_IDs 2 and 3 come back, both without their
    // TOPIC.
    store.loadRecordLogSummary(*log, {3}, std::nullopt);
    std::vector<std::int64_t> held;
    for (log->first(); !log->eof(); log->next()) {
        held.push_back(log->value("LOG_ID").toInt());
        EXPECT_TRUE(log->value("TOPIC").isNull());
    }
    EXPECT_EQ(held, (std::vector<std::int64_t>{2, 3}));
    auto versions = catalogue::createDataset(catalogue::recordLogTable());
    // All three log rows of record 100 are returned as versions.
    store.loadRecordVersions(*versions, {100}, {3});
    EXPECT_EQ(versions->recordCount(), 3);
    // The same dataset comes back empty, so each load replaces its rows and does not add to them.
    store.loadRecordVersions(*versions, {100}, {4}); // not in the catalogues asked for
    EXPECT_EQ(versions->recordCount(), 0);
}

} // namespace
} // namespace kivo
