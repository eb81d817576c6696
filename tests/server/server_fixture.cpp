/*
 * Builds a temporary SQLite database with three users, their rights and two generated catalogues
 * (3 and 4), starts the server binary on it, and reads its first output line to learn the URL. The
 * free helpers then drive that server through a Client's ServiceProxy: they log in, open a
 * catalogue, load provider packets into catalogue datasets and write pending edits back as change
 * packets. setSetting and setRights write straight into the database file through a fresh
 * SqliteStore, so the running server sees them only when it next reads them.
 */
#include "server_fixture.h"

#include "common/catalogue_generator.h"
#include "common/catalogue_schema.h"
#include "common/composite_id.h"
#include "common/packet.h"
#include "server/storage/catalogue_rows.h"
#include "server/storage/sqlite_store.h"
#include "server/storage/user_store.h"

#include <QFile>
#include <csignal>

namespace kivo::testing {

// The schema, users and catalogues are all written before start(), so the server opens an already
// filled database.
void ServerFixture::SetUp() {
    database = (dir.path() + "/server.db").toStdString();
    SqliteStore store(database);
    store.createSchema();
    UserStore users(store);
    for (const char* name : {"anna", "bert", "carl"})
        users.addUser(name, std::string(name) + " Tester", password);
    for (auto [user, kdb, rights] : {std::tuple{anna, 0, 4},
                                     {anna, 3, 4},
                                     {anna, 4, 4},
                                     {bert, 0, 4},
                                     {bert, 3, 4},
                                     {carl, 0, 2},
                                     {carl, 3, 2}})
        users.setRights(user, kdb, rights);
    GeneratedTables tables;
    for (int kdb : {3, 4}) {
        GeneratorOptions o;
        o.kdb = kdb;
        o.name = "Katalog " + std::to_string(kdb);
        o.size = CatalogueSize::demo();
        o.users = 3;
        // Each catalogue gets its own link id base: 3000 for catalogue 3 and 4000 for catalogue 4.
        o.linkIdBase = kdb * 1000;
        generateCatalogue(o, tables.targets());
    }
    storeGeneratedTables(store, tables);
    // Settings are read when the server starts, so this 10 ms failed-login delay must be stored
    // before start(); tests that need another value store it and restart.
    store.setSetting("FailedLoginDelayMs", "10");
    start();
}

void ServerFixture::TearDown() {
    stop();
}

int ServerFixture::port() const {
    return std::stoi(url.substr(url.rfind(':') + 1));
}

void ServerFixture::start(int port) {
    server.start(KIVO_SERVER_BIN,
                 QStringList{"--db", QString::fromStdString(database), "--port", QString::number(port)} +
                     extraArguments);
    // Waits up to 10 s for the first output; on a timeout the server's stderr goes into the
    // failure message.
    ASSERT_TRUE(server.waitForReadyRead(10000)) << server.readAllStandardError().toStdString();
    const QString line = QString::fromUtf8(server.readLine()).trimmed();
    ASSERT_TRUE(line.startsWith("kivo-server listening on 127.0.0.1:")) << line.toStdString();
    // With port 0 the system picks a free port, so the real one is taken from the part after the
    // last colon of the listening line.
    url = "http://127.0.0.1:" + line.section(':', -1).toStdString() + "/bin";
}

long ServerFixture::peakMemoryKiB() const {
    QFile status(QString("/proc/%1/status").arg(server.processId()));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    // A line such as "VmHWM:   12345 kB" yields 12345; -1 means the status file could not be
    // opened or had no VmHWM line.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').front().toLong();
    return -1;
}

void ServerFixture::stop() {
    // Calling stop twice, or after kill9, returns here without signalling.
    if (server.state() == QProcess::NotRunning) return;
    server.terminate();
    // SIGTERM first; if the process has not ended after 15 s, SIGKILL.
    if (!server.waitForFinished(15000)) kill9();
}

void ServerFixture::kill9() {
    ::kill(static_cast<pid_t>(server.processId()), SIGKILL);
    server.waitForFinished(5000);
}

void ServerFixture::setSetting(const std::string& name, const std::string& value) {
    SqliteStore store(database);
    store.setSetting(name, value);
}

void ServerFixture::setRights(int user, int kdb, int rights) {
    SqliteStore store(database);
    UserStore(store).setRights(user, kdb, rights);
}

HttpSettings ServerFixture::settings() const {
    HttpSettings s;
    s.url = url;
    return s;
}

std::unique_ptr<Client> ServerFixture::client() const {
    return std::make_unique<Client>(settings());
}

std::unique_ptr<Client> ServerFixture::loggedIn(const std::string& user, int kdb) const {
    auto c = client();
    c->proxy.logIn(user, password, "KIVOUSER");
    // The login call's own result is not checked; a session counts as connected when dbConnected
    // is above zero.
    EXPECT_GT(c->proxy.dbConnected(), 0) << user;
    openCatalogue(c->proxy, kdb);
    return c;
}

std::string identityPacket(int kdb, int userId, int lastSessionId, int clientVersion) {
    auto identity = catalogue::createDataset(catalogue::userDataTable());
    identity->setLogChanges(false);
    identity->append();
    identity->setValue("KDBNr", kdb);
    identity->setValue("UserID", userId);
    identity->setValue("ClientID", clientVersion);
    identity->setValue("LastSessionID", lastSessionId);
    identity->post();
    return writePacket(*identity);
}

int openCatalogue(ServiceProxy& proxy, int kdb) {
    proxy.passUserData(identityPacket(kdb));
    return proxy.dbConnected();
}

std::unique_ptr<Dataset> readRows(const char* provider, const std::string& packet) {
    const TableDef* def = nullptr;
    for (const TableDef* t : catalogue::allTables())
        if (t->provider == provider) def = t;
    if (!def) throw std::invalid_argument(provider);
    auto ds = catalogue::createDataset(*def);
    readPacket(*ds, packet);
    return ds;
}

std::unique_ptr<Dataset> fetch(ServiceProxy& proxy, const char* provider) {
    return readRows(provider, proxy.getRecords(provider));
}

std::unique_ptr<Dataset> versionsOf(ServiceProxy& proxy, std::int64_t recordId) {
    return readRows("dspRecordLog", proxy.getRecordVersions({recordId}));
}

std::string changePacket(const Dataset& ds) {
    PacketOptions o;
    o.includeClientOnly = false;
    o.onlyPending = true;
    return writePacket(ds, o);
}

void appendStatus(Dataset& statuses, int user, int number, const std::string& name) {
    statuses.append();
    statuses.setValue("ID", composeId(3, user, number));
    statuses.setValue("KDB_ID", 3);
    statuses.setValue("ORIG_ID", user);
    statuses.setValue("ID_NR", number);
    statuses.setValue("NAME", name);
    statuses.post();
}

void locate(Dataset& ds, std::int64_t id) {
    ds.first();
    while (!ds.eof() && ds.value("ID").toInt() != id)
        ds.next();
    // A failed ASSERT here only returns from locate, so the caller goes on unless it checks
    // HasFatalFailure.
    ASSERT_FALSE(ds.eof()) << "no row " << id;
}

} // namespace kivo::testing
