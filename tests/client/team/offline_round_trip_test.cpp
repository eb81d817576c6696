// A whole offline period against a real server: records inserted, edited, cleared and deleted, memos and
// attachments with their links, a restart offline with the password, and the way back online. Afterwards
// the server holds, field by field, what the client held when it went online.
#include "client/memo/memo_codec.h"
#include "team_module_fixture.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

namespace kivo::testing {
namespace {

// The rows of one catalogue table on the server, by ID.
std::map<std::int64_t, std::map<std::string, std::string>>
serverRows(const std::string& database, const char* table, const TableDef& def,
           const std::vector<std::string>& fields) {
    SqliteStore store(database);
    auto rows = catalogue::createDataset(def);
    const std::vector<int> three{3};
    store.loadRows(serverTable(table), *rows, &three);
    std::map<std::int64_t, std::map<std::string, std::string>> out;
    for (rows->first(); !rows->eof(); rows->next())
        for (const auto& f : fields)
            out[rows->value("ID").toInt()][f] = std::string(rows->value(f).textOrEmpty());
    return out;
}

// The same of the client's table (every row, filters off).
std::map<std::int64_t, std::map<std::string, std::string>>
clientRows(Dataset& table, const std::vector<std::string>& fields) {
    const bool filtered = table.filtered();
    table.setFiltered(false);
    std::map<std::int64_t, std::map<std::string, std::string>> out;
    for (int i = 0; i < table.rowCount(); ++i) {
        const RowRef row = table.rowAt(i);
        if (row.value("KDB_ID").toInt() != 3) continue;
        for (const auto& f : fields)
            out[row.value("ID").toInt()][f] = std::string(row.value(f).textOrEmpty());
    }
    table.setFiltered(filtered);
    return out;
}

TEST_F(TeamModule, AnOfflinePeriodComesBackToTheServerFieldByField) {
    auto settings = settingsFor("anna");
    const std::string docs = (clientDir.path() + "/docs").toStdString();
    std::filesystem::create_directories(docs);
    std::ofstream(docs + "/Plan.odt") << "plan";
    const std::vector<std::string> recordFields{"TOPIC", "MEMO", "NOTEDUEDATE", "STATUS", "ORIGINATOR"};
    const std::vector<std::string> attachmentFields{"FILENAME", "FILEPATH", "NOTE"};
    const std::vector<std::string> linkFields{"RECORD_ID", "ATTACHMENT_ID"};
    std::map<std::int64_t, std::map<std::string, std::string>> records, attachments, links;
    std::int64_t deleted = 0;
    {
        auto dm = module(*settings, "anna");
        ASSERT_TRUE(dm->startOnline());
        ASSERT_TRUE(dm->openCatalogue(3)); // into the cache
        // A record without a place in the tree, to delete offline (the tree does not change offline).
        deleted = dm->newRecord();
        dm->tables().cdsRecord->setValue("TOPIC", "to go offline");
        dm->tables().cdsRecord->post();
        ASSERT_EQ(dm->applyPendingUpdates(false), 0);
        ASSERT_TRUE(dm->openCatalogue(0));
        dm->goOffline("0;2;3;4");
        ASSERT_FALSE(dm->session().online);
        ASSERT_TRUE(dm->openCatalogue(3));
        Dataset& r = *dm->tables().cdsRecord;
        // Edited: a title and a memo; cleared: a note.
        r.first();
        r.edit();
        r.setValue("TOPIC", "Offline überarbeitet");
        r.setValue("MEMO", memo::encode("{\\rtf1\\ansi Offline {\\b fett} geschrieben\\par}"));
        r.setValue("NOTEDUEDATE", Value());
        r.post();
        // Inserted, with a memo and an attachment linked to it.
        const auto number = dm->newRecord();
        r.setValue("TOPIC", "Neu offline");
        r.setValue("MEMO", memo::encode("plain text memo"));
        r.post();
        ASSERT_TRUE(dm->locateRecordByNumber(number));
        ASSERT_TRUE(
            dm->attachFile(static_cast<std::int32_t>(r.value("ID").toInt()), docs + "/Plan.odt", "Plan"));
        // Deleted.
        ASSERT_TRUE(r.locate("ID", {Value(deleted)}));
        r.deleteRecord();
        dm->cacheCatalogue(3);
        records = clientRows(r, recordFields);
        attachments = clientRows(*dm->tables().cdsAttachment, attachmentFields);
        links = clientRows(*dm->tables().cdsAttach, linkFields);
    }
    // A restart while offline: the password of the login that went offline opens the cache.
    auto dm = module(*settings, "anna");
    EXPECT_FALSE(dm->cache()->verifyOfflinePassword("falsch"));
    EXPECT_TRUE(dm->cache()->verifyOfflinePassword(password));
    dm->startFromOfflinePeriod();
    const std::int64_t offlineSession = dm->session().lastSessionId;
    ASSERT_TRUE(dm->startOnline());
    EXPECT_GE(dm->cacheWriteBack(offlineSession), 1);
    EXPECT_FALSE(dm->cache()->hasPendingChanges(3));

    auto onServer = serverRows(database, "RECORDS", catalogue::recordTable(), recordFields);
    EXPECT_EQ(onServer.count(deleted), 0u);
    // The memo is compared as text: the server keeps it as it was sent.
    for (auto& [id, fields] : records) {
        ASSERT_EQ(onServer.count(id), 1u) << id;
        for (const auto& f : recordFields)
            EXPECT_EQ(f == "MEMO" ? memo::decode(onServer[id][f]) : onServer[id][f],
                      f == "MEMO" ? memo::decode(fields[f]) : fields[f])
                << id << " " << f;
    }
    EXPECT_EQ(onServer.size(), records.size());
    auto serverAttachments =
        serverRows(database, "ATTACHMENT_DIC", catalogue::attachmentTable(), attachmentFields);
    for (const auto& [id, fields] : attachments)
        EXPECT_EQ(serverAttachments[id], fields) << id;
    auto serverLinks = serverRows(database, "ATTACH", catalogue::linkTable(), linkFields);
    for (const auto& [id, fields] : links)
        EXPECT_EQ(serverLinks[id], fields) << id;
    EXPECT_TRUE(shown.empty()) << (shown.empty() ? "" : shown.front());
}

// A record deleted and a new one made before saving: the new one takes the freed number, and after the
// save the server has the new record under it, the deleted one's values gone.
TEST_F(TeamModule, ANewRecordUnderTheNumberOfOneJustDeletedIsSaved) {
    auto settings = settingsFor("anna");
    auto dm = module(*settings, "anna");
    ASSERT_TRUE(dm->startOnline());
    ASSERT_TRUE(dm->openCatalogue(3));
    Dataset& r = *dm->tables().cdsRecord;
    const auto first = dm->newRecord();
    r.setValue("TOPIC", "made and deleted");
    r.post();
    ASSERT_EQ(dm->applyPendingUpdates(false), 0);
    ASSERT_TRUE(r.locate("ID", {Value(first)}));
    r.deleteRecord();
    const auto second = dm->newRecord();
    r.setValue("TOPIC", "made in its place");
    r.post();
    EXPECT_EQ(dm->applyPendingUpdates(false), 0);
    EXPECT_FALSE(dm->hasPendingChanges());
    auto onServer = serverRows(database, "RECORDS", catalogue::recordTable(), {"TOPIC"});
    ASSERT_EQ(onServer.count(second), 1u);
    EXPECT_EQ(onServer[second]["TOPIC"], "made in its place");
    if (second != first) {
        EXPECT_EQ(onServer.count(first), 0u);
    }
    EXPECT_TRUE(shown.empty()) << (shown.empty() ? "" : shown.front());
}

// Both edited the same field of a record, one of them offline: the offline edit, written back, wins, and
// the other user's value is kept in the record's history, where the reconciler finds it.
TEST_F(TeamModule, AnOfflineEditOfTheSameFieldWinsAndTheOtherStaysInTheHistory) {
    auto settings = settingsFor("anna");
    std::int64_t id = 0;
    {
        auto dm = module(*settings, "anna");
        ASSERT_TRUE(dm->startOnline());
        ASSERT_TRUE(dm->openCatalogue(3));
        dm->tables().cdsRecord->first();
        id = dm->tables().cdsRecord->value("ID").toInt();
        ASSERT_TRUE(dm->openCatalogue(0));
        dm->goOffline("0;2;3;4");
        ASSERT_TRUE(dm->openCatalogue(3));
        Dataset& r = *dm->tables().cdsRecord;
        ASSERT_TRUE(r.locate("ID", {Value(id)}));
        r.edit();
        r.setValue("TOPIC", "anna, offline");
        r.post();
        dm->cacheCatalogue(3);
    }
    ASSERT_NO_FATAL_FAILURE(saveAsBert(static_cast<std::int32_t>(id), "TOPIC", "bert, online"));
    auto dm = module(*settings, "anna");
    dm->startFromOfflinePeriod();
    const std::int64_t offlineSession = dm->session().lastSessionId;
    ASSERT_TRUE(dm->startOnline());
    EXPECT_GE(dm->cacheWriteBack(offlineSession), 1);
    auto onServer = serverRows(database, "RECORDS", catalogue::recordTable(), {"TOPIC"});
    EXPECT_EQ(onServer[id]["TOPIC"], "anna, offline");
    ASSERT_TRUE(dm->openCatalogue(3));
    dm->loadRecordVersions(3);
    Dataset& log = *dm->tables().cdsRecordLog;
    std::vector<std::string> versions;
    for (int i = 0; i < log.rowCount(); ++i)
        if (log.rowAt(i).value("ID").toInt() == id)
            versions.emplace_back(log.rowAt(i).value("TOPIC").textOrEmpty());
    EXPECT_NE(std::find(versions.begin(), versions.end(), "bert, online"), versions.end());
}

} // namespace
} // namespace kivo::testing
