// Change deltas against a real server: what a copy plus the changes since its stamp gives is what a full
// load gives, and a copy too old for the server's memory of deletions is sent whole.
#include "client/app/kivo_exceptions.h"
#include "common/catalogue_schema.h"
#include "server/storage/sqlite_store.h"
#include "server_fixture.h"

#include <limits>
#include <map>
#include <random>
#include <vector>

namespace kivo::testing {
namespace {

const char* const providers[] = {"dspRecord", "dspTree",     "dspAttachment", "dspAttach",
                                 "dspStatus", "dspCatTable", "dspRecordLog",  "dspKDB_0"};

const char* keyOf(std::string_view provider) {
    return provider == "dspRecordLog" ? "LOG_ID" : "ID";
}

// A provider's rows by key, each as the texts of its stored fields.
using Rows = std::map<std::int64_t, std::vector<std::string>>;
Rows rowsOf(const char* provider, const std::string& packet) {
    auto ds = readRows(provider, packet);
    Rows rows;
    const int key = ds->fieldIndex(keyOf(provider));
    for (int r = 0; r < ds->recordCount(); ++r) {
        const RowRef row = ds->rowAt(r);
        std::vector<std::string> values;
        for (int f = 0; f < ds->fieldCount(); ++f)
            if (ds->schema()[f].def.kind == FieldKind::Data) values.push_back(row.stored(f).toString());
        rows[row.stored(key).toInt()] = std::move(values);
    }
    return rows;
}

class Changes : public ServerFixture {};

TEST_F(Changes, ACopyAndTheChangesSinceItGiveWhatAFullLoadGives) {
    auto a = loggedIn("anna");
    std::map<std::string, Rows> copies;
    std::map<std::string, std::int64_t> stamps;
    for (const char* provider : providers) {
        copies[provider] = rowsOf(provider, a->proxy.getRecords(provider));
        stamps[provider] = a->proxy.lastRecordsStamp();
        EXPECT_GT(stamps[provider], 0) << provider;
    }

    // Bert changes, adds and deletes rows of several tables, chosen at random.
    auto b = loggedIn("bert");
    std::mt19937 random(20261213);
    auto records = fetch(b->proxy, "dspRecord");
    for (int i = 0; i < 25; ++i) {
        records->moveBy(static_cast<int>(random() % 7));
        if (records->eof()) records->first();
        records->edit();
        records->setValue("TOPIC", "changed " + std::to_string(i));
        records->post();
    }
    ASSERT_EQ(b->proxy.applyUpdates("dspRecord", changePacket(*records), -1).failed, 0);
    auto links = fetch(b->proxy, "dspAttach");
    for (int i = 0; i < 4; ++i) {
        links->moveBy(static_cast<int>(random() % 5));
        if (links->eof()) links->first();
        links->deleteRecord();
    }
    ASSERT_EQ(b->proxy.applyUpdates("dspAttach", changePacket(*links), -1).failed, 0);
    auto statuses = fetch(b->proxy, "dspStatus");
    appendStatus(*statuses, bert, 99, "new status");
    ASSERT_EQ(b->proxy.applyUpdates("dspStatus", changePacket(*statuses), -1).failed, 0);

    for (const char* provider : providers) {
        SCOPED_TRACE(provider);
        const auto changes = a->proxy.getChanges(provider, stamps[provider]);
        EXPECT_FALSE(changes.complete);
        Rows merged = copies[provider];
        for (const auto key : changes.deleted)
            merged.erase(key);
        const Rows changed = rowsOf(provider, changes.packet);
        for (const auto& [key, values] : changed)
            merged[key] = values;
        const Rows full = rowsOf(provider, a->proxy.getRecords(provider));
        EXPECT_EQ(merged, full);
        EXPECT_EQ(changes.stamp, a->proxy.lastRecordsStamp());
        EXPECT_LE(changed.size(), 30u); // only what changed travelled
        if (std::string_view(provider) == "dspRecord") {
            EXPECT_GE(changed.size(), 10u);
        }
    }
    EXPECT_EQ(a->proxy.getChanges("dspAttach", stamps["dspAttach"]).deleted.size(), 4u);

    // Without a stamp the rows come whole; nothing changed since the last stamp: an empty delta.
    const auto whole = a->proxy.getChanges("dspRecord", 0);
    EXPECT_TRUE(whole.complete);
    const auto now = a->proxy.getChanges("dspRecord", whole.stamp);
    EXPECT_FALSE(now.complete);
    EXPECT_TRUE(rowsOf("dspRecord", now.packet).empty());
    EXPECT_TRUE(now.deleted.empty());
}

// The record log travels as its summary: deltas keep a copy equal to a full load while versions enter and
// leave it, and the copy answers whether others changed a record as every logged version does.
TEST_F(Changes, TheLogSummaryFollowsSavesAndReleasesAndTellsConflictsAsTheWholeLog) {
    auto a = loggedIn("anna");
    auto b = loggedIn("bert");
    Rows copy = rowsOf("dspRecordLog", a->proxy.getRecords("dspRecordLog"));
    std::int64_t stamp = a->proxy.lastRecordsStamp();
    std::mt19937 random(4711);
    auto ra = fetch(a->proxy, "dspRecord");
    auto rb = fetch(b->proxy, "dspRecord");
    std::vector<std::int64_t> ids;
    for (ra->first(); !ra->eof() && ids.size() < 6; ra->next())
        ids.push_back(ra->value("ID").toInt());
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        const bool byAnna = random() % 2 == 0;
        auto& session = byAnna ? *a : *b;
        auto& records = byAnna ? ra : rb;
        records = fetch(session.proxy, "dspRecord"); // as the other one left them
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(records->locate("ID", {Value(ids[random() % ids.size()])}));
            records->edit();
            records->setValue("NOTEDUEDATE", "round " + std::to_string(round) + "." + std::to_string(i));
            records->post();
        }
        ASSERT_EQ(session.proxy.applyUpdates("dspRecord", changePacket(*records), -1).failed, 0);
        if (round == 5) a->proxy.relRecordLog(a->proxy.sessionId());

        const auto changes = a->proxy.getChanges("dspRecordLog", stamp);
        ASSERT_FALSE(changes.complete);
        for (const auto key : changes.deleted)
            copy.erase(key);
        for (const auto& [key, values] : rowsOf("dspRecordLog", changes.packet))
            copy[key] = values;
        stamp = changes.stamp;
        ASSERT_EQ(copy, rowsOf("dspRecordLog", a->proxy.getRecords("dspRecordLog")));

        auto summary = readRows("dspRecordLog", a->proxy.getRecords("dspRecordLog"));
        for (const auto id : ids) {
            auto whole = versionsOf(a->proxy, id);
            for (const std::int64_t asking : {a->proxy.sessionId(), b->proxy.sessionId()}) {
                auto changedByOthers = [&](Dataset& log) {
                    int versions = 0;
                    bool other = false;
                    for (int r = 0; r < log.recordCount(); ++r) {
                        if (log.rowAt(r).stored(log.fieldIndex("ID")).toInt() != id) continue;
                        ++versions;
                        other = other || log.rowAt(r).stored(log.fieldIndex("SESSION_ID")).toInt() != asking;
                    }
                    return versions >= 2 && other;
                };
                EXPECT_EQ(changedByOthers(*summary), changedByOthers(*whole)) << id << " asked by " << asking;
            }
        }
    }
}

TEST_F(Changes, ACopyOlderThanTheMemoryOfDeletionsOrFromElsewhereIsSentWhole) {
    auto a = loggedIn("anna");
    const std::size_t all = rowsOf("dspAttach", a->proxy.getRecords("dspAttach")).size();
    const auto old = a->proxy.lastRecordsStamp();
    auto links = fetch(a->proxy, "dspAttach");
    links->deleteRecord();
    ASSERT_EQ(a->proxy.applyUpdates("dspAttach", changePacket(*links), -1).failed, 0);

    // A stamp the server never gave (another database's, or a restored backup's) is not trusted.
    const auto future = a->proxy.getChanges("dspAttach", old + 1000000);
    EXPECT_TRUE(future.complete);
    EXPECT_EQ(rowsOf("dspAttach", future.packet).size(), all - 1);

    // The server forgets deletions after a while; a copy from before that is sent whole.
    a.reset();
    stop();
    {
        SqliteStore store(database);
        store.forgetDeletionsBefore(std::numeric_limits<std::int64_t>::max());
    }
    start();
    auto later = loggedIn("anna");
    const auto whole = later->proxy.getChanges("dspAttach", old);
    EXPECT_TRUE(whole.complete);
    EXPECT_EQ(rowsOf("dspAttach", whole.packet).size(), all - 1);
    EXPECT_TRUE(whole.deleted.empty());
    // A copy as of after the forgetting still gets a delta.
    EXPECT_FALSE(later->proxy.getChanges("dspAttach", whole.stamp).complete);

    // Rights decide which rows a user sees: a copy from before they changed is sent whole.
    setRights(carl, 4, 2);
    EXPECT_TRUE(later->proxy.getChanges("dspAttach", whole.stamp).complete);
}

TEST_F(Changes, NoWayOfWritingMissesTheChangeNumbers) {
    // Rows written by the administration tool's bulk load and by a catalogue's creation carry numbers
    // too, and a deleted catalogue's rows are told as deleted.
    {
        // The fixture's rows came by the administration tool's bulk load: every one is numbered.
        SqliteStore store(database);
        auto all = catalogue::createDataset(catalogue::recordTable());
        auto numbered = catalogue::createDataset(catalogue::recordTable());
        store.loadRows(*serverTableForProvider("dspRecord"), *all);
        store.loadRows(*serverTableForProvider("dspRecord"), *numbered, nullptr, std::int64_t{0});
        EXPECT_GT(all->recordCount(), 0);
        EXPECT_EQ(numbered->recordCount(), all->recordCount());
    }
    auto a = loggedIn("anna");
    openCatalogue(a->proxy, 0);
    const auto before = rowsOf("dspCatTable", a->proxy.getRecords("dspCatTable"));
    const auto stamp = a->proxy.lastRecordsStamp();
    a->proxy.createKdb(9, anna, "Neu");
    const auto made = a->proxy.getChanges("dspCatTable", stamp);
    EXPECT_EQ(rowsOf("dspCatTable", made.packet).count(9), 1u);
    a->proxy.deleteKdb(9);
    // The deletion took the catalogue's rights along: everything comes again, without it.
    const auto gone = a->proxy.getChanges("dspCatTable", made.stamp);
    EXPECT_TRUE(gone.complete);
    EXPECT_EQ(rowsOf("dspCatTable", gone.packet).count(9), 0u);
    EXPECT_EQ(before.count(9), 0u);
}

} // namespace
} // namespace kivo::testing
