// Applying change packets on a real server: conflicts, rights, links, limits, atomicity and retries.
#include "client/app/kivo_exceptions.h"
#include "common/catalogue_schema.h"
#include "common/composite_id.h"
#include "common/packet.h"
#include "common/privilege.h"
#include "server/storage/sqlite_store.h"
#include "server_fixture.h"

#include <QThread>
#include <future>

namespace kivo::testing {
namespace {

using Apply = ServerFixture;

constexpr int conflict = static_cast<int>(RefusalCode::Conflict);

// An apply request as the proxy would send it, to be sent again as it is.
std::string applyFrame(const ServiceProxy& proxy, std::uint64_t requestId, const Dataset& changes) {
    const WireRequest request{requestId,
                              proxy.clientId(),
                              ServiceProxy::library,
                              ServiceProxy::service,
                              "ApplyUpdates",
                              {{"Provider", WireValue::string("dspRecord")},
                               {"Delta", WireValue::binary(changePacket(changes))},
                               {"MaxErrors", WireValue::integer(-1)}}};
    return encodeRequest(request);
}

// The first record of catalogue 3 in the order delivered.
std::int64_t firstRecord(Dataset& records) {
    records.first();
    return records.value("ID").toInt();
}

TEST_F(Apply, TwoUsersChangingOneRecordConflictOnlyOnTheSameField) {
    auto a = loggedIn("anna");
    auto b = loggedIn("bert");
    auto ra = fetch(a->proxy, "dspRecord");
    auto rb = fetch(b->proxy, "dspRecord");
    const auto id = firstRecord(*ra);
    locate(*rb, id);
    const std::string before = ra->value("TOPIC").toString();

    ra->edit();
    ra->setValue("TOPIC", "anna's title");
    ra->post();
    rb->edit();
    rb->setValue("NOTEDUEDATE", "bert's note");
    rb->post();
    EXPECT_EQ(a->proxy.applyUpdates("dspRecord", changePacket(*ra), -1).failed, 0);
    EXPECT_EQ(b->proxy.applyUpdates("dspRecord", changePacket(*rb), -1).failed, 0);
    rb->mergeChangeLog();

    // bert changes the title from the value he saw, which anna has changed meanwhile.
    rb->edit();
    EXPECT_EQ(rb->value("TOPIC").toString(), before);
    rb->setValue("TOPIC", "bert's title");
    rb->post();
    const auto result = b->proxy.applyUpdates("dspRecord", changePacket(*rb), -1);
    ASSERT_EQ(result.failed, 1);
    EXPECT_EQ(result.refused[0].code, conflict);
    EXPECT_NE(result.refused[0].message.find("changed by another user"), std::string::npos);
    auto current = catalogue::createDataset(catalogue::recordTable());
    readPacket(*current, result.refused[0].currentRow);
    ASSERT_EQ(current->rowCount(), 1);
    EXPECT_EQ(current->value("TOPIC").toString(), "anna's title");
    EXPECT_EQ(current->value("NOTEDUEDATE").toString(), "bert's note");

    // Both saved versions are in the record log, each with its session and values.
    auto log = versionsOf(a->proxy, id);
    ASSERT_EQ(log->recordCount(), 2);
    log->first();
    EXPECT_EQ(log->value("SESSION_ID").toInt(), a->proxy.sessionId());
    EXPECT_EQ(log->value("TOPIC").toString(), "anna's title");
    EXPECT_FALSE(log->value("MEMO").isNull());
    log->next();
    EXPECT_EQ(log->value("SESSION_ID").toInt(), b->proxy.sessionId());
    EXPECT_FALSE(log->value("SAVED_AT").isNull());
    // The log delivered with the catalogue carries both, without their values.
    auto summary = fetch(a->proxy, "dspRecordLog");
    ASSERT_EQ(summary->rowCount(), 2);
    summary->first();
    EXPECT_EQ(summary->value("ID").toInt(), id);
    EXPECT_FALSE(summary->value("SAVED_AT").isNull());
    EXPECT_TRUE(summary->value("MEMO").isNull());
    EXPECT_TRUE(summary->value("TOPIC").isNull());

    // Releasing the log of a session works for its own user only; one version left tells no conflict.
    b->proxy.relRecordLog(a->proxy.sessionId());
    EXPECT_EQ(versionsOf(a->proxy, id)->rowCount(), 2);
    a->proxy.relRecordLog(a->proxy.sessionId());
    EXPECT_EQ(versionsOf(a->proxy, id)->rowCount(), 1);
    EXPECT_EQ(fetch(a->proxy, "dspRecordLog")->rowCount(), 0);
}

TEST_F(Apply, RightsAndForgedIdentitiesAreRefusedRowByRow) {
    auto c = loggedIn("carl"); // read-only on catalogue 3
    auto records = fetch(c->proxy, "dspRecord");
    records->first();
    records->edit();
    records->setValue("TOPIC", "carl was here");
    records->post();
    auto refused = c->proxy.applyUpdates("dspRecord", changePacket(*records), -1);
    ASSERT_EQ(refused.failed, 1);
    EXPECT_EQ(refused.refused[0].code, static_cast<int>(RefusalCode::Rights));

    auto a = loggedIn("anna");
    auto rows = fetch(a->proxy, "dspRecord");
    auto insert = [&](int user, int idNr, int kdb = 3) {
        rows->append();
        rows->setValue("ID", idNr > maxIdNr ? 999999 : composeId(kdb, user, idNr));
        rows->setValue("KDB_ID", kdb);
        rows->setValue("ORIG_ID", user);
        rows->setValue("ID_NR", idNr);
        rows->setValue("STATUS", 0);
        rows->post();
    };
    insert(anna, 9000);        // fine
    insert(bert, 9001);        // claims to be bert
    insert(anna, maxIdNr + 1); // a running number no ID can hold
    insert(anna, 9002, 4);     // catalogue 4: anna may change it, but it is a row of another catalogue
    insert(anna, 9000);        // the same key again
    const auto result = a->proxy.applyUpdates("dspRecord", changePacket(*rows), -1);
    ASSERT_EQ(result.failed, 3);
    EXPECT_EQ(result.refused[0].row, 1);
    EXPECT_EQ(result.refused[0].code, static_cast<int>(RefusalCode::Invalid));
    EXPECT_EQ(result.refused[1].row, 2);
    EXPECT_NE(result.refused[1].message.find("16383"), std::string::npos);
    EXPECT_EQ(result.refused[2].row, 4);
    EXPECT_EQ(result.refused[2].code, static_cast<int>(RefusalCode::Duplicate));
    SqliteStore store(database);
    EXPECT_EQ(store.count("RECORDS", 3), 121);
    EXPECT_EQ(store.count("RECORDS", 4), 121);

    // Tables the server keeps to itself.
    auto users = fetch(a->proxy, "dspUser");
    users->first();
    users->edit();
    users->setValue("NAME", "Admin");
    users->post();
    EXPECT_EQ(a->proxy.applyUpdates("dspUser", changePacket(*users), -1).refused.at(0).code,
              static_cast<int>(RefusalCode::ReadOnly));
}

// A writer may not change the tree, but the leaves of the records it retitles follow the new title: a
// leaf's NAME set to its record's stored title needs only the write right and no tree lock.
TEST_F(Apply, WritersStoreTheirRecordsTitlesInTheLeavesAndNothingElseOfTheTree) {
    setRights(carl, 3, privilege::readWrite);
    auto c = loggedIn("carl");
    EXPECT_EQ(c->proxy.treeState(), tree_lock::free);
    auto records = fetch(c->proxy, "dspRecord");
    auto tree = fetch(c->proxy, "dspTree");
    // A leaf row and its record.
    std::int64_t record = 0;
    for (tree->first(); !tree->eof(); tree->next())
        if (tree->value("DATASET").toInt() > firstRecordId) {
            record = tree->value("DATASET").toInt();
            break;
        }
    ASSERT_NE(record, 0);
    const Bookmark leaf = tree->bookmark();
    locate(*records, record);
    records->edit();
    records->setValue("TOPIC", "carl's title");
    records->post();
    ASSERT_EQ(c->proxy.applyUpdates("dspRecord", changePacket(*records), -1).failed, 0);

    auto changeLeaf = [&](const char* field, const Value& value) {
        tree->cancelUpdates();
        tree->gotoBookmark(leaf);
        tree->edit();
        tree->setValue(field, value);
        tree->post();
        return c->proxy.applyUpdates("dspTree", changePacket(*tree), -1);
    };
    const auto otherName = changeLeaf("NAME", Value("anything"));
    ASSERT_EQ(otherName.failed, 1);
    EXPECT_EQ(otherName.refused[0].code, static_cast<int>(RefusalCode::Rights));
    const auto moved = changeLeaf("SORT_NR", Value(std::int64_t{77}));
    ASSERT_EQ(moved.failed, 1);
    EXPECT_EQ(moved.refused[0].code, static_cast<int>(RefusalCode::Rights));
    // Also while another session holds the tree.
    auto a = loggedIn("anna");
    a->proxy.lockTree();
    EXPECT_EQ(c->proxy.treeState(), tree_lock::heldElsewhere);
    const auto title = changeLeaf("NAME", Value("carl's title"));
    EXPECT_EQ(title.failed, 0) << (title.refused.empty() ? "" : title.refused[0].message);
    auto seen = fetch(a->proxy, "dspTree");
    ASSERT_TRUE(seen->locate("DATASET", {Value(record)}));
    EXPECT_EQ(seen->value("NAME").toString(), "carl's title");
}

// Every provider whose rows carry a catalogue, a user and a running number takes a new row only with the
// session's user in ORIG_ID and the ID that catalogue, user and number compose: a forged row is refused
// (code 6), so no user can take another user's or another catalogue's IDs.
TEST_F(Apply, ForgedIdentitiesAreRefusedOnEveryProvider) {
    auto a = loggedIn("anna");
    struct Case {
        const char* what;
        int origId, idUser, idKdb, number;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"the session's own row", anna, anna, 3, 9000, true},
        {"another user's ORIG_ID", bert, bert, 3, 9001, false},
        {"an ID composed for another user", anna, bert, 3, 9002, false},
        {"an ID composed for another catalogue", anna, anna, 4, 9003, false},
        {"no user", 0, 0, 3, 9004, false},
        {"a running number past the range", anna, anna, 3, 40000, false},
    };
    for (const char* provider : {"dspRecord", "dspAttachment", "dspTree", "dspStatus"}) {
        SCOPED_TRACE(provider);
        auto rows = fetch(a->proxy, provider);
        for (const auto& c : cases) {
            rows->append();
            // Fill what the table requires, then the identity under test.
            for (int f = 0; f < rows->fieldCount(); ++f) {
                const FieldDef& def = rows->schema()[f].def;
                if (!def.required || def.kind != FieldKind::Data) continue;
                if (def.type == FieldType::String)
                    rows->setValue(f, std::string("forged"));
                else
                    rows->setValue(f, 0);
            }
            const bool tree = std::string_view(provider) == "dspTree";
            const std::int64_t id = c.number > maxTreePosition ? 999999
                                    : tree                     ? composeTreeRowId(c.idKdb, c.idUser, c.number)
                                    : c.number > maxIdNr       ? 999999
                                                               : composeId(c.idKdb, c.idUser, c.number);
            rows->setValue("ID", id);
            rows->setValue("KDB_ID", 3);
            rows->setValue("ORIG_ID", c.origId);
            rows->setValue("ID_NR", c.number);
            rows->post();
        }
        const auto result = a->proxy.applyUpdates(provider, changePacket(*rows), -1);
        std::vector<int> refused;
        for (const auto& r : result.refused) {
            EXPECT_EQ(r.code, static_cast<int>(RefusalCode::Invalid))
                << cases.at(r.row).what << ": " << r.message;
            refused.push_back(r.row);
        }
        for (std::size_t i = 0; i < cases.size(); ++i)
            EXPECT_EQ(std::find(refused.begin(), refused.end(), static_cast<int>(i)) == refused.end(),
                      cases[i].accepted)
                << cases[i].what;
    }
}

TEST_F(Apply, LinkedRowsAreDeletedOnlyAfterTheirLinksAndZeroMaxErrorsIsAllOrNothing) {
    auto a = loggedIn("anna");
    auto links = fetch(a->proxy, "dspAttach");
    auto records = fetch(a->proxy, "dspRecord");
    links->first();
    const auto linkedRecord = links->value("RECORD_ID").toInt();
    locate(*records, linkedRecord);
    records->deleteRecord();
    const auto before = a->proxy.applyUpdates("dspRecord", changePacket(*records), 0);
    EXPECT_TRUE(before.rolledBack);
    ASSERT_EQ(before.failed, 1);
    EXPECT_EQ(before.refused[0].code, static_cast<int>(RefusalCode::StillLinked));

    // The links go first, then the record (if the tree does not hold it).
    auto tree = fetch(a->proxy, "dspTree");
    tree->first();
    while (!tree->eof()) {
        if (tree->value("DATASET").toInt() == linkedRecord) {
            tree->deleteRecord();
        } else {
            tree->next();
        }
    }
    links->setFilter("RECORD_ID = " + std::to_string(linkedRecord));
    links->setFiltered(true);
    while (!links->isEmpty())
        links->deleteRecord();
    EXPECT_EQ(a->proxy.applyUpdates("dspAttach", changePacket(*links), -1).failed, 0);
    EXPECT_EQ(a->proxy.applyUpdates("dspTree", changePacket(*tree), -1).failed, 0);
    EXPECT_EQ(a->proxy.applyUpdates("dspRecord", changePacket(*records), 0).failed, 0);
    SqliteStore store(database);
    EXPECT_EQ(store.count("RECORDS", 3), 119);

    // A link to a record that does not exist is refused.
    links->setFiltered(false);
    links->mergeChangeLog();
    links->append();
    links->setValue("ID", 999999);
    links->setValue("KDB_ID", 3);
    links->setValue("RECORD_ID", linkedRecord);
    links->setValue("ATTACHMENT_ID", 1);
    links->post();
    EXPECT_EQ(a->proxy.applyUpdates("dspAttach", changePacket(*links), -1).refused.at(0).code,
              static_cast<int>(RefusalCode::StillLinked));
}

TEST_F(Apply, TheServerClockStampsTheCatalogueAndTheLogStaysBounded) {
    stop();
    setSetting("RecordLogKeep", "3");
    start();
    auto a = loggedIn("anna");
    auto cat = fetch(a->proxy, "dspCatTable");
    cat->first();
    cat->edit();
    cat->setValue("LASTACCESS", datetime::make(2001, 1, 1)); // a client clock far behind
    cat->setValue("VERSION", 7);
    cat->post();
    const auto startedAt = datetime::now() - 5000;
    ASSERT_EQ(a->proxy.applyUpdates("dspCatTable", changePacket(*cat), 0).failed, 0);
    auto again = fetch(a->proxy, "dspCatTable");
    again->first();
    EXPECT_GE(again->value("LASTACCESS").toInt(), startedAt);
    EXPECT_EQ(again->value("VERSION").toInt(), 7);

    auto records = fetch(a->proxy, "dspRecord");
    const auto id = firstRecord(*records);
    for (int i = 0; i < 5; ++i) {
        records->edit();
        records->setValue("TOPIC", "version " + std::to_string(i));
        records->post();
        ASSERT_EQ(a->proxy.applyUpdates("dspRecord", changePacket(*records), -1).failed, 0);
        records->mergeChangeLog();
    }
    auto log = versionsOf(a->proxy, id);
    ASSERT_EQ(log->recordCount(), 3);
    log->last();
    EXPECT_EQ(log->value("TOPIC").toString(), "version 4");
}

TEST_F(Apply, ARetriedApplyGetsTheStoredAnswerAndWritesNothingTwice) {
    auto a = loggedIn("anna");
    auto records = fetch(a->proxy, "dspRecord");
    records->first();
    records->edit();
    records->setValue("TOPIC", "once");
    records->post();
    const std::string frame = applyFrame(a->proxy, 4711, *records);
    const auto first = decodeResponse(a->roundTrip(frame));
    ASSERT_TRUE(first.ok) << first.errorMessage;
    SqliteStore store(database);
    const auto logged = store.count("RECORDLOG");
    const auto second = decodeResponse(a->roundTrip(frame));
    EXPECT_EQ(second.find("Result")->number, 0);
    EXPECT_EQ(store.count("RECORDLOG"), logged);
}

// A client that reuses a request number for another change gets a clear refusal, never the stored answer of
// the first request: its second change is not silently taken as saved.
TEST_F(Apply, AReusedRequestNumberWithOtherContentIsRefused) {
    auto a = loggedIn("anna");
    auto records = fetch(a->proxy, "dspRecord");
    const auto id = firstRecord(*records);
    records->edit();
    records->setValue("TOPIC", "first text");
    records->post();
    const auto first = decodeResponse(a->roundTrip(applyFrame(a->proxy, 5, *records)));
    ASSERT_TRUE(first.ok) << first.errorMessage;
    records->mergeChangeLog();

    records->edit();
    records->setValue("TOPIC", "second text");
    records->post();
    const auto reused = decodeResponse(a->roundTrip(applyFrame(a->proxy, 5, *records)));
    EXPECT_FALSE(reused.ok);
    EXPECT_NE(reused.errorMessage.find("already used for another request"), std::string::npos)
        << reused.errorMessage;
    auto stored = fetch(a->proxy, "dspRecord");
    locate(*stored, id);
    EXPECT_EQ(stored->value("TOPIC").toString(), "first text");

    // Under a new number the same change goes through.
    const auto fresh = decodeResponse(a->roundTrip(applyFrame(a->proxy, 6, *records)));
    ASSERT_TRUE(fresh.ok) << fresh.errorMessage;
    EXPECT_EQ(fresh.find("Result")->number, 0);
    stored = fetch(a->proxy, "dspRecord");
    locate(*stored, id);
    EXPECT_EQ(stored->value("TOPIC").toString(), "second text");
}

// A delete carries the values its sender saw: a row another user changed since is not deleted unseen.
TEST_F(Apply, ADeleteOfARowChangedSinceIsAConflictWithTheServersRow) {
    auto a = loggedIn("anna");
    auto b = loggedIn("bert");
    // A record without links or tree rows, so that nothing else holds it.
    auto ra = fetch(a->proxy, "dspRecord");
    const int number = 16000;
    const std::int64_t id = composeId(3, anna, number);
    ra->append();
    ra->setValue("ID", id);
    ra->setValue("KDB_ID", 3);
    ra->setValue("ORIG_ID", anna);
    ra->setValue("ID_NR", number);
    ra->setValue("TOPIC", "to be deleted");
    ra->setValue("STATUS", 0);
    ra->setValue("USEDUEDATE", 0);
    ra->post();
    ASSERT_EQ(a->proxy.applyUpdates("dspRecord", changePacket(*ra), -1).failed, 0);
    ra->mergeChangeLog();

    auto rb = fetch(b->proxy, "dspRecord");
    locate(*rb, id);
    rb->edit();
    rb->setValue("NOTEDUEDATE", "bert was here");
    rb->post();
    ASSERT_EQ(b->proxy.applyUpdates("dspRecord", changePacket(*rb), -1).failed, 0);

    locate(*ra, id);
    ra->deleteRecord();
    const auto refused = a->proxy.applyUpdates("dspRecord", changePacket(*ra), -1);
    ASSERT_EQ(refused.failed, 1);
    EXPECT_EQ(refused.refused[0].code, conflict);
    auto current = catalogue::createDataset(catalogue::recordTable());
    readPacket(*current, refused.refused[0].currentRow);
    ASSERT_EQ(current->rowCount(), 1);
    EXPECT_EQ(current->value("NOTEDUEDATE").toString(), "bert was here");

    // Read again, the delete goes through.
    auto again = fetch(a->proxy, "dspRecord");
    locate(*again, id);
    again->deleteRecord();
    EXPECT_EQ(a->proxy.applyUpdates("dspRecord", changePacket(*again), -1).failed, 0);
}

// The server is killed while it applies a large packet: afterwards the packet is either wholly there or not
// at all, and the retried request is answered from what was stored.
TEST_F(Apply, AKilledServerLeavesNothingHalfWritten) {
    auto a = loggedIn("anna");
    auto records = fetch(a->proxy, "dspRecord");
    for (int i = 0; i < 4000; ++i) {
        records->append();
        records->setValue("ID", composeId(3, anna, 1000 + i));
        records->setValue("KDB_ID", 3);
        records->setValue("ORIG_ID", anna);
        records->setValue("ID_NR", 1000 + i);
        records->setValue("TOPIC", "bulk " + std::to_string(i));
        records->setValue("STATUS", 0);
        records->post();
    }
    const std::string frame = applyFrame(a->proxy, 99, *records);
    auto sent = std::async(std::launch::async, [&] {
        try {
            return decodeResponse(a->roundTrip(frame)).ok;
        } catch (const std::exception&) {
            return false;
        }
    });
    QThread::msleep(30);
    kill9();
    sent.wait();
    start();
    a->reconnect(settings());
    long long bulk = 0;
    {
        SqliteStore store(database);
        bulk = store.count("RECORDS", 3) - 120;
    }
    EXPECT_TRUE(bulk == 0 || bulk == 4000) << bulk;
    const auto retried = decodeResponse(a->roundTrip(frame));
    if (bulk == 4000) {
        ASSERT_TRUE(retried.ok) << retried.errorMessage;
        EXPECT_EQ(retried.find("Result")->number, 0);
    } else {
        EXPECT_FALSE(retried.ok); // the session died with the server: the client logs in and applies again
    }
}

} // namespace
} // namespace kivo::testing
