// Sessions, logins, rights and catalogue operations of a real server.
#include "client/app/kivo_exceptions.h"
#include "server/service/kvt_service.h"
#include "server/storage/sqlite_store.h"
#include "server_fixture.h"

namespace kivo::testing {
namespace {

using Server = ServerFixture;

TEST_F(Server, LoginResultsFollowPasswordsOpenSessionsAndOfflineHolds) {
    auto first = client();
    first->proxy.logIn("ANNA", password, "KIVOUSER"); // names are matched without regard to case
    const int session = first->proxy.dbConnected();
    ASSERT_GT(session, 0);
    EXPECT_EQ(first->proxy.sessionId(), session);

    struct Case {
        const char* user;
        const char* password;
        int expected;
    };
    for (const auto& c : {Case{"anna", "falsch", KvtService::refusedLogin},
                          Case{"nobody", password, KvtService::refusedLogin},
                          Case{"anna", password, KvtService::alreadyLoggedIn}}) {
        auto other = client();
        other->proxy.logIn(c.user, c.password, "KIVOUSER");
        EXPECT_EQ(other->proxy.dbConnected(), c.expected) << c.user << "/" << c.password;
        EXPECT_THROW(other->proxy.getAllPrivilegs(), EKTCError); // no session was opened
    }

    // Going offline leaves a hold: a new login is refused with -7 unless the client says it comes back.
    first->proxy.setOffline("0;4;3;4;4;2;9;4"); // catalogue 9 is not the user's to hold
    first->proxy.destroyDataModule();
    auto later = client();
    later->proxy.logIn("anna", password, "KIVOUSER");
    EXPECT_EQ(later->proxy.dbConnected(), KvtService::offlineInUse);
    EXPECT_EQ(later->proxy.catalogueInUse(3), 0); // not logged in: the error counts as not in use
    auto bertClient = loggedIn("bert");
    EXPECT_EQ(bertClient->proxy.catalogueInUse(4), 1); // held offline by anna
    EXPECT_EQ(bertClient->proxy.catalogueInUse(9), 0);

    later->proxy.setOnline();
    later->proxy.logIn("anna", password, "KIVOUSER");
    const int next = later->proxy.dbConnected();
    EXPECT_GT(next, session);                          // session numbers only grow
    EXPECT_EQ(bertClient->proxy.catalogueInUse(4), 0); // the hold went with the login that came back
}

TEST_F(Server, AnOpenSessionCanBeClosedByItsOwnUserOnly) {
    auto first = loggedIn("anna");
    const int session = first->proxy.sessionId();
    auto second = client();
    second->proxy.logIn("anna", password, "KIVOUSER");
    ASSERT_EQ(second->proxy.dbConnected(), KvtService::alreadyLoggedIn);

    auto stranger = client();
    stranger->proxy.logIn("bert", "falsch", "KIVOUSER");
    EXPECT_THROW(stranger->proxy.relOfflineSession(session), EKTCError);
    auto bertClient = loggedIn("bert");
    bertClient->proxy.relOfflineSession(session); // not bert's: nothing happens
    EXPECT_GT(first->proxy.keepAlive(), 0);

    second->proxy.relOfflineSession(session); // the verified user closes the old session
    EXPECT_LT(first->proxy.keepAlive(), 0);
    second->proxy.logIn("anna", password, "KIVOUSER");
    EXPECT_GT(second->proxy.dbConnected(), session);
}

TEST_F(Server, RightsDecideWhatIsDeliveredAndTheIdentityPacketNamesOnlyTheCatalogue) {
    auto carlClient = client();
    carlClient->proxy.logIn("carl", password, "KIVOUSER");
    ASSERT_GT(carlClient->proxy.dbConnected(), 0);
    EXPECT_EQ(carlClient->proxy.getAllPrivilegs(), (RightsList{{0, 2}, {3, 2}, {4, 1}}));
    EXPECT_EQ(carlClient->proxy.getPrivilegs(4), 1);
    EXPECT_EQ(fetch(carlClient->proxy, "dspKDB_0")->rowCount(), 2);
    EXPECT_EQ(fetch(carlClient->proxy, "dspUser")->rowCount(), 3);
    EXPECT_EQ(fetch(carlClient->proxy, "dspCatTable")->rowCount(), 1); // only catalogue 3 is readable

    // The packet claims to be anna (user 1): the server still answers with carl's rights.
    carlClient->proxy.passUserData(identityPacket(3, anna));
    EXPECT_EQ(carlClient->proxy.dbConnected(), 2);
    auto records = fetch(carlClient->proxy, "dspRecord");
    EXPECT_EQ(records->rowCount(), 120);
    records->setFilter("KDB_ID <> 3");
    records->setFiltered(true);
    EXPECT_EQ(records->recordCount(), 0);

    carlClient->proxy.passUserData(identityPacket(4, anna));
    EXPECT_EQ(carlClient->proxy.dbConnected(), 1);
    EXPECT_THROW(carlClient->proxy.getRecords("dspRecord"), EKTCError);
    EXPECT_THROW(carlClient->proxy.getRecords("dspNothing"), EKTCError);

    // A combined view: anna adds catalogue 4 to 3 and gets the rows of both.
    auto annaClient = loggedIn("anna");
    annaClient->proxy.assoKdb(4);
    EXPECT_EQ(annaClient->proxy.dbConnected(), 4);
    EXPECT_EQ(fetch(annaClient->proxy, "dspRecord")->rowCount(), 240);
    annaClient->proxy.changeKdbNr(4);
    EXPECT_EQ(fetch(annaClient->proxy, "dspTree")->rowCount(), 160);
}

TEST_F(Server, ClientsOlderThanTheServerAcceptsGetMinusThree) {
    stop();
    setSetting("MinClientVersion", "30000");
    start();
    auto c = client();
    c->proxy.logIn("anna", password, "KIVOUSER");
    ASSERT_GT(c->proxy.dbConnected(), 0);
    c->proxy.passUserData(identityPacket(3, anna, -1, 20201));
    EXPECT_EQ(c->proxy.dbConnected(), KvtService::clientExpired);
}

TEST_F(Server, ARestartEndsEverySessionAndKeepAliveSaysSo) {
    auto c = loggedIn("anna");
    const auto identity = c->proxy.version();
    EXPECT_GT(identity, 0);
    EXPECT_GT(c->proxy.keepAlive(), 0);
    stop();
    EXPECT_THROW(c->proxy.keepAlive(), EKTCError); // no server at all
    start();
    c->reconnect(settings()); // the new port
    EXPECT_EQ(c->proxy.keepAlive(), -1);
    EXPECT_EQ(c->proxy.version(), identity); // the same data, the same identity
}

TEST_F(Server, OnlyOneSessionAtATimeChangesATree) {
    auto a = loggedIn("anna");
    auto b = loggedIn("bert");
    auto c = loggedIn("carl");
    EXPECT_EQ(c->proxy.treeState(), 0); // read-only: no tree changes
    EXPECT_THROW(c->proxy.lockTree(), EKTCError);
    ASSERT_EQ(a->proxy.treeState(), 1);
    ASSERT_EQ(b->proxy.treeState(), 1);
    // Both saw a free tree; only the first lock wins.
    a->proxy.lockTree();
    EXPECT_THROW(b->proxy.lockTree(), EKTCError);
    EXPECT_EQ(a->proxy.treeState(), 2);
    EXPECT_EQ(b->proxy.treeState(), -1);

    auto tree = fetch(b->proxy, "dspTree");
    tree->last();
    tree->edit();
    tree->setValue("NAME", "bert's name");
    tree->post();
    const auto refused = b->proxy.applyUpdates("dspTree", changePacket(*tree), -1);
    ASSERT_EQ(refused.failed, 1);
    EXPECT_EQ(refused.refused[0].code, static_cast<int>(RefusalCode::TreeLocked));

    a->proxy.commit(); // opens the apply
    EXPECT_EQ(b->proxy.treeState(), -1);
    a->proxy.commit(); // closes it and ends the tree change
    EXPECT_EQ(b->proxy.treeState(), 1);
    EXPECT_EQ(b->proxy.applyUpdates("dspTree", changePacket(*tree), -1).failed, 0);

    // A session that ends releases its lock.
    b->proxy.lockTree();
    b->proxy.destroyDataModule();
    EXPECT_EQ(a->proxy.treeState(), 1);
}

TEST_F(Server, CataloguesAreMadeAndDeletedWhole) {
    auto a = loggedIn("anna", 0);
    auto b = loggedIn("bert", 0);
    a->proxy.createKdb(7, 99, "Neu");
    EXPECT_THROW(a->proxy.createKdb(7, anna, "Again"), EKTCError);
    EXPECT_THROW(loggedIn("carl", 0)->proxy.createKdb(8, carl, "Not allowed"), EKTCError);
    EXPECT_EQ(a->proxy.getPrivilegs(7), 4);
    EXPECT_EQ(b->proxy.getPrivilegs(7), 1);
    auto list = fetch(a->proxy, "dspKDB_0");
    EXPECT_EQ(list->rowCount(), 3);
    ASSERT_TRUE(list->locate("ID_NR", {Value(std::int64_t{7})}));
    EXPECT_EQ(list->value("TOPIC").toString(), "Neu");
    EXPECT_EQ(list->value("ORIG_ID").toInt(), anna); // the session's user, not the one the call named

    EXPECT_EQ(openCatalogue(a->proxy, 7), 4);
    const auto tree = fetch(a->proxy, "dspTree");
    ASSERT_EQ(tree->rowCount(), 1);
    EXPECT_EQ(tree->value("NAME").toString(), "Neu");
    EXPECT_EQ(fetch(a->proxy, "dspCatTable")->rowCount(), 3); // 0 has no row; 3, 4 and 7

    EXPECT_EQ(a->proxy.kdbIsDeletable(), 0);
    EXPECT_EQ(b->proxy.catalogueInUse(7), 1);
    EXPECT_THROW(b->proxy.deleteKdb(7), EKTCError); // bert has no rights for 7

    openCatalogue(a->proxy, 0);
    // From the list the client names the catalogue it means.
    EXPECT_EQ(a->proxy.kdbIsDeletable(), 1);
    EXPECT_EQ(a->proxy.kdbIsDeletable(7), 0);
    EXPECT_EQ(b->proxy.kdbIsDeletable(7), 1);
    a->proxy.deleteKdb(7);
    EXPECT_EQ(fetch(a->proxy, "dspKDB_0")->rowCount(), 2);
    SqliteStore store(database);
    for (const char* table : {"RECORDS", "TREE", "ATTACHMENT_DIC", "ATTACH", "STATUS", "RECORDLOG"})
        EXPECT_EQ(store.count(table, 7), 0) << table;
    EXPECT_EQ(a->proxy.getPrivilegs(7), 1);
    a->proxy.deleteKdb(7); // gone already: nothing to do
}

TEST_F(Server, ACatalogueOpenElsewhereIsNotDeleted) {
    auto a = loggedIn("anna", 3);
    auto b = loggedIn("bert", 3);
    EXPECT_EQ(a->proxy.kdbIsDeletable(), 1);
    EXPECT_THROW(a->proxy.deleteKdb(3), EKTCError);
    b->proxy.destroyDataModule();
    EXPECT_EQ(a->proxy.kdbIsDeletable(), 0);
}

TEST_F(Server, APasswordIsChangedOnlyWithTheOldOne) {
    auto a = loggedIn("anna");
    EXPECT_NE(a->proxy.changePwd("falsch", "neu"), 0);
    EXPECT_NE(a->proxy.changePwd(password, ""), 0);
    EXPECT_EQ(a->proxy.changePwd(password, "neu"), 0);
    a->proxy.destroyDataModule();
    auto b = client();
    b->proxy.logIn("anna", "neu", "KIVOUSER");
    EXPECT_GT(b->proxy.dbConnected(), 0);
}

TEST_F(Server, MalformedRequestsAreAnsweredWithErrorsAndHarmNothing) {
    auto c = loggedIn("anna");
    for (const std::string& bytes : {std::string("GET / HTTP/1.0"), std::string("KVWM\x01\x01\x00", 7),
                                     std::string("KVWM\x01\x01\x01\xff\xff\xff\x7f\xff\xff\xff\x7f", 15)}) {
        const auto answer = c->roundTrip(bytes);
        EXPECT_FALSE(decodeResponse(answer).ok);
    }
    EXPECT_THROW(c->proxy.passUserData("not a packet"), EKTCError);
    EXPECT_THROW(c->proxy.applyUpdates("dspRecord", "not a packet", -1), EKTCError);
    EXPECT_THROW(c->proxy.applyUpdates("dspKDB_0", "", -1), EKTCError);
    EXPECT_GT(c->proxy.keepAlive(), 0);
}

} // namespace
} // namespace kivo::testing
