// A real kivo-server process on a loopback port, called through the client's HTTP channel and proxy.
#include "client/app/kivo_exceptions.h"
#include "client/team/http_transport.h"
#include "client/team/service_proxy.h"
#include "common/catalogue_generator.h"
#include "common/catalogue_schema.h"
#include "common/composite_id.h"
#include "common/dataset.h"
#include "common/packet.h"
#include "server/service/kvt_service.h"
#include "server/storage/user_store.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kivo {
namespace {

// Fixture that seeds a new SQLite database in a temporary directory, starts the server binary on
// it and reads back its address, so each test gets its own data and its own process.
class ServerProcess : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Declared after dir, so it is destroyed first and the server process goes before the
    // directory holding its database is removed.
    QProcess server;
    std::string url;

    void SetUp() override {
        const std::string db = (dir.path() + "/server.db").toStdString();
        {
            // The store lives in an inner block so its connection is closed before the server
            // process opens the same file.
            SqliteStore store(db);
            store.createSchema();
            UserStore users(store);
            // anna gets 4 on catalogue 0 and 2 on catalogue 3 and nothing on 4; the tests expect
            // exactly these rights back, with 1 for anything not granted.
            const auto anna = users.addUser("anna", "Anna Berger", "geheim");
            users.setRights(anna.id, 0, 4);
            users.setRights(anna.id, 3, 2);
            // Catalogues 3 and 4, and their entries in the catalogue of catalogues.
            auto records = catalogue::createDataset(catalogue::recordTable());
            // Both passes of the loop append into these same datasets, so they end up holding the
            // rows of catalogues 3 and 4 together.
            auto tree = catalogue::createDataset(catalogue::treeTable());
            auto attachments = catalogue::createDataset(catalogue::attachmentTable());
            auto links = catalogue::createDataset(catalogue::linkTable());
            auto statuses = catalogue::createDataset(catalogue::statusTable());
            for (int kdb : {3, 4}) {
                GeneratorOptions o;
                o.kdb = kdb;
                o.size = CatalogueSize::demo();
                // Gives catalogue 3 a link base of 3000 and catalogue 4 a base of 4000.
                o.linkIdBase = kdb * 1000;
                generateCatalogue(o, {*records, *tree, *attachments, *links, *statuses});
                records->setLogChanges(false);
                records->append();
                // The list entry belongs to catalogue 0, takes its ID from composeId(0, 1, kdb)
                // and names the catalogue in ID_NR; after both passes dspKDB_0 holds two rows.
                for (auto [f, v] : {std::pair{"ID", composeId(0, 1, kdb)},
                                    {"KDB_ID", 0},
                                    {"ORIG_ID", 1},
                                    {"ID_NR", kdb},
                                    {"STATUS", 0}})
                    records->setValue(f, v);
                records->setValue("TOPIC", "Katalog " + std::to_string(kdb));
                records->post();
            }
            // Only records and tree rows are stored, and those are the two providers the tests
            // read.
            store.insertRows(*serverTableForProvider("dspRecord"), *records);
            store.insertRows(*serverTableForProvider("dspTree"), *tree);
        }
        // The port is not fixed here; it is read back from the server's first output line.
        server.start(KIVO_SERVER_BIN, {"--db", QString::fromStdString(db), "--port", "0"});
        // If no output arrives within 10 s, the fatal assert ends SetUp and the test body does not
        // run.
        ASSERT_TRUE(server.waitForReadyRead(10000));
        const QString line = QString::fromUtf8(server.readLine()).trimmed();
        ASSERT_TRUE(line.startsWith("kivo-server listening on 127.0.0.1:")) << line.toStdString();
        url = "http://127.0.0.1:" + line.section(':', -1).toStdString() + "/bin";
    }
    void TearDown() override {
        server.terminate();
        server.waitForFinished(5000);
    }
    HttpSettings settings() const {
        HttpSettings s;
        s.url = url;
        return s;
    }
};

// The version can be asked before any login; the login with "Anna" succeeds although the stored
// name is "anna".
TEST_F(ServerProcess, ALoginOpensASessionWithTheUsersRights) {
    HttpTransport http(settings());
    ServiceProxy proxy(http);
    EXPECT_EQ(proxy.version(), KvtService::serverVersion);
    proxy.logIn("Anna", "geheim", "KIVOUSER");
    const auto result = proxy.dbConnected();
    EXPECT_GE(result, 0);
    // A successful dbConnected result is the session number the proxy then keeps.
    EXPECT_EQ(proxy.sessionId(), result);
    EXPECT_EQ(proxy.getAllPrivilegs(), (RightsList{{0, 4}, {3, 2}}));
    EXPECT_EQ(proxy.getPrivilegs(3), 2);
    EXPECT_EQ(proxy.getPrivilegs(9), 1); // not granted: Deny
    EXPECT_GE(proxy.keepAlive(), 0);
    // Ending the session makes any later session call raise EKTCError.
    proxy.destroyDataModule();
    EXPECT_THROW(proxy.keepAlive(), EKTCError); // the session is gone
}

// Builds a one-row user-data packet naming the catalogue to open; the tests get anna's rights
// although the packet claims user 99.
std::string identityPacket(int kdb) {
    auto identity = catalogue::createDataset(catalogue::userDataTable());
    identity->setLogChanges(false);
    identity->append();
    identity->setValue("KDBNr", kdb);
    identity->setValue("UserID", 99); // whatever the client claims, the server knows who logged in
    identity->post();
    return writePacket(*identity);
}

TEST_F(ServerProcess, ACatalogueIsDeliveredOnlyUnderTheUsersRights) {
    HttpTransport http(settings());
    ServiceProxy proxy(http);
    proxy.logIn("anna", "geheim", "KIVOUSER");
    ASSERT_GE(proxy.dbConnected(), 0);

    auto list = catalogue::createDataset(catalogue::kdb0Table());
    // anna can read the list of catalogues, which holds the two entries added in SetUp.
    readPacket(*list, proxy.getRecords("dspKDB_0"));
    EXPECT_EQ(list->rowCount(), 2);

    proxy.passUserData(identityPacket(3));
    EXPECT_EQ(proxy.dbConnected(), 2); // ReadOnly for catalogue 3
    auto records = catalogue::createDataset(catalogue::recordTable());
    readPacket(*records, proxy.getRecords("dspRecord"));
    EXPECT_EQ(records->rowCount(), 120);
    // No row is left after filtering out catalogue 3, so none of catalogue 4's 120 records came
    // along.
    records->setFilter("KDB_ID <> 3");
    records->setFiltered(true);
    EXPECT_EQ(records->recordCount(), 0);
    auto tree = catalogue::createDataset(catalogue::treeTable());
    readPacket(*tree, proxy.getRecords("dspTree"));
    EXPECT_EQ(tree->rowCount(), 160);

    proxy.passUserData(identityPacket(4));
    EXPECT_EQ(proxy.dbConnected(), 1); // Deny
    EXPECT_THROW(proxy.getRecords("dspRecord"), EKTCError);
    // An unknown provider name is refused the same way.
    EXPECT_THROW(proxy.getRecords("dspNothing"), EKTCError);
}

TEST_F(ServerProcess, AWrongPasswordIsRefusedAndOpensNoSession) {
    HttpTransport http(settings());
    ServiceProxy proxy(http);
    proxy.logIn("anna", "falsch", "KIVOUSER");
    // A refused login opens no session, so the next session call throws.
    EXPECT_EQ(proxy.dbConnected(), KvtService::refusedLogin);
    EXPECT_THROW(proxy.getAllPrivilegs(), EKTCError);
    // Another client's session is its own.
    ServiceProxy other(http);
    other.logIn("anna", "geheim", "KIVOUSER");
    EXPECT_GE(other.dbConnected(), 0);
    // The second proxy's login does not change the refused result the first one holds.
    EXPECT_EQ(proxy.dbConnected(), KvtService::refusedLogin);
}

TEST_F(ServerProcess, OperationsNotBuiltYetAnswerWithAnError) {
    HttpTransport http(settings());
    ServiceProxy proxy(http);
    proxy.logIn("anna", "geheim", "KIVOUSER");
    try {
        proxy.lockTree();
        // Reaching this line means lockTree returned normally, which fails the test.
        FAIL() << "no error";
    } catch (const EKTCError& e) {
        EXPECT_NE(std::string(e.what()).find("not available"), std::string::npos);
    }
}

} // namespace
} // namespace kivo
