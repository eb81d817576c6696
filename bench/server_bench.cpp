// Benchmarks of the application server over loopback, against a real kivo-server process:
//   kivo_server_bench [--kivo_scale=F] [--kivo_sessions=N] [--kivo_seconds=S] [google benchmark flags]
// A catalogue of 16,383 records (times the scale) is generated into a temporary database. Prints one
// "FIGURE name = value" line per figure with its target.
#include "client/app/exception_monitor.h"
#include "client/app/language.h"
#include "client/app/settings_store.h"
#include "client/app/timer.h"
#include "client/mainwindow/qt/team_main_window.h"
#include "client/team/dm_team.h"
#include "client/team/http_transport.h"
#include "client/team/service_proxy.h"
#include "client/tree/qt/node_tree_model.h"
#include "client/tree/qt/tree_view.h"
#include "common/catalogue_generator.h"
#include "common/catalogue_schema.h"
#include "common/composite_id.h"
#include "common/dataset.h"
#include "common/packet.h"
#include "server/service/service_support.h"
#include "server/storage/catalogue_rows.h"
#include "server/storage/sqlite_store.h"
#include "server/storage/user_store.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTableView>
#include <QTreeView>
#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// The process environment, handed to posix_spawn so the server inherits it.
extern char** environ;

namespace kivo {
namespace {

// Defaults for the run; main overrides them from --kivo_scale, --kivo_sessions and --kivo_seconds,
// clamped there.
double scale = 1.0;
int sessionCount = 200;
double sessionSeconds = 5.0;
// The catalogue number that the generator, the RIGHTS rows, the record-log fill and every
// session's user data all use.
constexpr int kdb = 3;
// One password for every user, since makeDatabase copies user1's hash to the others.
constexpr const char* password = "bench";
// The five tables fetched per pass by the loopback and SQLite read benchmarks.
const char* const catalogueProviders[] = {"dspStatus", "dspAttachment", "dspRecord", "dspAttach", "dspTree"};

// The database, and a kivo-server serving it, for the whole run.
class BenchServer {
public:
    // The function-local static creates the database and starts the server on the first call,
    // which main makes inside its try block so a failed start ends the run with exit code 1. The
    // server is stopped when statics are destroyed.
    static BenchServer& get() {
        static BenchServer server;
        return server;
    }
    std::string url;
    std::string database;
    int users = 0;

    // SIGTERM followed by waitpid waits for the server to exit before its database directory is
    // deleted; errors from the removal are ignored.
    ~BenchServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

private:
    BenchServer() {
        // The process id in the directory name keeps concurrent runs from sharing one database.
        dir_ = std::filesystem::temp_directory_path() / ("kivo-server-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        database = (dir_ / "server.db").string();
        makeDatabase();
        start();
    }

    void makeDatabase() {
        SqliteStore store(database);
        store.createSchema();
        UserStore userStore(store);
        userStore.addUser("user1", "Bench User 1", password);
        // Every simulated session has its own user; they share one password hash, made once.
        users = std::max(sessionCount, 1) + 1; // the last one is the data module's
        store.begin();
        sqlite3_stmt* user = nullptr;
        sqlite3_prepare_v2(store.handle(), "INSERT INTO USERS (ID, USERNAME, NAME) VALUES (?, ?, ?)", -1,
                           &user, nullptr);
        // Users 2 and up go in by a prepared statement in one transaction; user 1 was added
        // through UserStore. IDs stop at 255, and the clamp of sessionCount to 254 in main keeps
        // users within that.
        for (int id = 2; id <= std::min(users, 255); ++id) {
            const std::string name = "user" + std::to_string(id);
            sqlite3_bind_int(user, 1, id);
            sqlite3_bind_text(user, 2, name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(user, 3, name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(user);
            sqlite3_reset(user);
        }
        sqlite3_finalize(user);
        // Runs after user1 exists so its hash can be copied to every other user; then every user
        // gets a RIGHTS row with value 4 for KDB 0 and for KDB 3.
        sqlite3_exec(
            store.handle(),
            "INSERT INTO USER_SECRETS (USER_ID, PASSWORD_HASH) SELECT ID, (SELECT PASSWORD_HASH FROM "
            "USER_SECRETS WHERE USER_ID = 1) FROM USERS WHERE ID > 1;"
            "INSERT INTO RIGHTS (USER_ID, KDB_ID, RIGHTS) SELECT ID, 0, 4 FROM USERS;"
            "INSERT INTO RIGHTS (USER_ID, KDB_ID, RIGHTS) SELECT ID, 3, 4 FROM USERS;",
            nullptr, nullptr, nullptr);
        store.commit();
        // Brought in line with the highest ID actually inserted.
        users = std::min(users, 255);

        GeneratedTables tables;
        GeneratorOptions o;
        o.kdb = kdb;
        o.size = CatalogueSize::scaled(scale);
        generateCatalogue(o, tables.targets());
        storeGeneratedTables(store, tables);
        store.setSetting("SessionIdleSeconds", "600");
        // Runs after the generated tables are stored, because the record-log rows are copied from
        // RECORDS.
        fillRecordLog(store);
    }

    // A catalogue after months of team use: every record saved RecordLogKeep (20) times, by seven
    // sessions in turn, each version with the record's memo.
    static void fillRecordLog(SqliteStore& store) {
        store.begin();
        // The recursive CTE yields n = 1 to 20, so each record of KDB 3 gets 20 rows. SESSION_ID
        // cycles 1000 + n % 7 (n = 1 gives 1001, n = 7 gives 1000), and SAVED_AT is CREATIONDATE +
        // n. ORDER BY n, ID inserts the rows one version at a time.
        const int rc = sqlite3_exec(
            store.handle(),
            "WITH RECURSIVE v(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM v WHERE n < 20) "
            "INSERT INTO RECORDLOG (ID, ID_NR, KDB_ID, SESSION_ID, SAVED_AT, PARENT_SESSION_ID, TOPIC, "
            "MEMO, STATUS, DUEDATE, NOTEDUEDATE) SELECT r.ID, r.ID_NR, r.KDB_ID, 1000 + v.n % 7, "
            "r.CREATIONDATE + v.n, 0, r.TOPIC, r.MEMO, r.STATUS, r.DUEDATE, r.NOTEDUEDATE "
            "FROM RECORDS r, v WHERE r.KDB_ID = 3 ORDER BY v.n, r.ID",
            nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK)
            throw std::runtime_error(std::string("record log: ") + sqlite3_errmsg(store.handle()));
        store.commit();
        // Rebuilt after the commit, so it covers every inserted row.
        store.rebuildRecordLogSummary();
    }

    // Spawns the server on port 0 with its stdout redirected into a pipe, then reads the first
    // line the server prints to learn its URL.
    void start() {
        int out[2];
        if (::pipe(out) != 0) throw std::runtime_error("no pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        // The child closes the read end and keeps only the write end as its stdout.
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const std::string bin = KIVO_SERVER_BIN;
        std::vector<std::string> args{bin, "--db", database, "--port", "0"};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, bin.c_str(), &actions, nullptr, argv.data(), environ) != 0)
            throw std::runtime_error("kivo-server cannot start");
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        std::string line;
        char c;
        while (::read(out[0], &c, 1) == 1 && c != '\n')
            line.push_back(c);
        ::close(out[0]);
        const auto colon = line.rfind(':');
        if (colon == std::string::npos) throw std::runtime_error("kivo-server said: " + line);
        url = "http://127.0.0.1:" + line.substr(colon + 1) + "/bin";
    }

    std::filesystem::path dir_;
    pid_t pid_ = -1;
};

// A logged-in connection for user number user; the constructor throws if dbConnected is not
// positive. It then sends a one-row user data packet with KDBNr set to kdb, and the destructor
// destroys the data module.
struct Session {
    // http is initialised first because it is declared before proxy, and proxy is constructed from
    // it.
    Session(int user, bool compress) : http(settings()), proxy(http, options(compress)) {
        proxy.logIn("user" + std::to_string(user), password, "KIVOUSER");
        if (proxy.dbConnected() <= 0) throw std::runtime_error("login refused");
        auto identity = catalogue::createDataset(catalogue::userDataTable());
        identity->setLogChanges(false);
        identity->append();
        identity->setValue("KDBNr", kdb);
        identity->post();
        proxy.passUserData(writePacket(*identity));
    }
    ~Session() { proxy.destroyDataModule(); }
    static HttpSettings settings() {
        HttpSettings s;
        s.url = BenchServer::get().url;
        return s;
    }
    static WireOptions options(bool compress) {
        WireOptions o;
        o.compress = compress;
        return o;
    }
    HttpTransport http;
    ServiceProxy proxy;
};

// Linear search over the catalogue's tables for the one whose provider matches; an unknown name
// throws invalid_argument carrying that name.
std::unique_ptr<Dataset> datasetFor(const char* provider) {
    for (const TableDef* t : catalogue::allTables())
        if (t->provider == provider) return catalogue::createDataset(*t);
    throw std::invalid_argument(provider);
}

// Arg 0 sends uncompressed, arg 1 compressed. A fresh dataset per provider and pass means each
// packet is read into an empty table, and rows is reset per pass so the counter shows a single
// pass.
void BM_GetCatalogueOverLoopback(benchmark::State& state) {
    const bool compress = state.range(0) != 0;
    Session session(1, compress);
    std::size_t rows = 0;
    for (auto _ : state) {
        rows = 0;
        for (const char* provider : catalogueProviders) {
            auto ds = datasetFor(provider);
            readPacket(*ds, session.proxy.getRecords(provider));
            rows += static_cast<std::size_t>(ds->rowCount());
        }
    }
    state.counters["rows"] = static_cast<double>(rows);
}

// The same five tables loaded directly from the database file, with kdb as the only entry of the
// view list; this is the baseline for the loopback ratios in printFigures.
void BM_ReadCatalogueFromSqlite(benchmark::State& state) {
    SqliteStore store(BenchServer::get().database);
    const std::vector<int> view{kdb};
    std::size_t rows = 0;
    for (auto _ : state) {
        rows = 0;
        for (const char* provider : catalogueProviders) {
            auto ds = datasetFor(provider);
            store.loadRows(*serverTableForProvider(provider), *ds, &view);
            rows += static_cast<std::size_t>(ds->rowCount());
        }
    }
    state.counters["rows"] = static_cast<double>(rows);
}

void BM_Apply5000ModifiedRecords(benchmark::State& state) {
    Session session(1, true);
    auto records = datasetFor("dspRecord");
    readPacket(*records, session.proxy.getRecords("dspRecord"));
    // At most 5,000 records, or all of them when the scaled catalogue is smaller.
    const int count = std::min(5000, records->rowCount());
    int round = 0;
    PacketOptions delta;
    delta.includeClientOnly = false;
    delta.onlyPending = true;
    for (auto _ : state) {
        // Editing and packet building are paused, so only applyUpdates is timed.
        state.PauseTiming();
        records->first();
        for (int i = 0; i < count; ++i, records->next()) {
            records->edit();
            // The round number makes every round's topics differ from the previous round's.
            records->setValue("TOPIC", "round " + std::to_string(round) + " record " + std::to_string(i));
            records->post();
        }
        const std::string packet = writePacket(*records, delta);
        state.ResumeTiming();
        const auto result = session.proxy.applyUpdates("dspRecord", packet, -1);
        // On a failed apply, the first refusal's message becomes the skip reason.
        if (result.failed != 0) state.SkipWithError(result.refused.front().message.c_str());
        state.PauseTiming();
        // Merging the change log, also untimed, leaves no pending changes, so the next packet
        // carries only that round's edits.
        records->mergeChangeLog();
        ++round;
        state.ResumeTiming();
    }
    state.counters["records"] = count;
}

// What the server adds to each apply to tell a retry from a reused request number: the digest of the
// request, here of the same 5,000-record change packet as above.
void BM_RequestDigestOf5000RecordApply(benchmark::State& state) {
    Session session(1, true);
    auto records = datasetFor("dspRecord");
    readPacket(*records, session.proxy.getRecords("dspRecord"));
    const int count = std::min(5000, records->rowCount());
    records->first();
    for (int i = 0; i < count; ++i, records->next()) {
        records->edit();
        records->setValue("TOPIC", "digest record " + std::to_string(i));
        records->post();
    }
    PacketOptions delta;
    delta.includeClientOnly = false;
    delta.onlyPending = true;
    // Built once, outside the loop, so only requestDigest is timed; the request number is an
    // arbitrary fixed value.
    const WireRequest request{4711,
                              session.proxy.clientId(),
                              ServiceProxy::library,
                              ServiceProxy::service,
                              "ApplyUpdates",
                              {{"Provider", WireValue::string("dspRecord")},
                               {"Delta", WireValue::binary(writePacket(*records, delta))},
                               {"MaxErrors", WireValue::integer(-1)}}};
    for (auto _ : state)
        benchmark::DoNotOptimize(service::requestDigest(request));
    // params[1] is the Delta parameter, so the counter is the size of the change packet.
    state.counters["bytes"] = static_cast<double>(request.params[1].value.bytes.size());
}

// Every simulated session keeps its session alive and saves one of its records, over and over, for a
// bounded time; the latency of each call is kept.
void BM_ManySessionsKeepAliveAndSmallApplies(benchmark::State& state) {
    // The last user is kept out because ModuleBench logs in as it.
    const int users = std::min(sessionCount, BenchServer::get().users - 1);
    std::vector<double> latencies;
    for (auto _ : state) {
        std::vector<std::unique_ptr<Session>> sessions;
        std::vector<std::unique_ptr<Dataset>> ownRecords;
        // Session u moves u - 1 rows past the first, so sessions edit different records as long as
        // the table has enough rows; all logins and loads happen before the timed threads start.
        for (int u = 1; u <= users; ++u) {
            sessions.push_back(std::make_unique<Session>(u, true));
            auto records = datasetFor("dspRecord");
            readPacket(*records, sessions.back()->proxy.getRecords("dspRecord"));
            records->first();
            for (int skip = 0; skip < u - 1 && !records->eof(); ++skip)
                records->next();
            ownRecords.push_back(std::move(records));
        }
        std::mutex merge;
        std::atomic<int> saved{0};
        std::atomic<bool> failed{false};
        constexpr int threadCount = 8;
        // Every thread stops at this shared deadline or as soon as any thread sets failed.
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(sessionSeconds);
        // Thread t drives the sessions t, t + 8, t + 16, ...: each session's calls stay sequential.
        auto worker = [&](int t) {
            std::vector<double> mine;
            int turn = 0;
            PacketOptions delta;
            delta.includeClientOnly = false;
            delta.onlyPending = true;
            while (std::chrono::steady_clock::now() < until && !failed) {
                // The number of sessions thread t drives, the ceiling of (users - t) / 8: with 20
                // users, thread 3 gets 3, namely sessions 3, 11 and 19 (users 4, 12 and 20). With
                // 0 the thread has none and leaves at once.
                const int own = (users - t + threadCount - 1) / threadCount;
                if (own <= 0) break;
                // turn cycles through the thread's own sessions in round-robin order.
                const int s = t + threadCount * (turn++ % own);
                auto& session = *sessions[static_cast<std::size_t>(s)];
                auto& records = *ownRecords[static_cast<std::size_t>(s)];
                // Two latencies per turn: the keepAlive call, then the edit, apply and merge
                // together.
                const auto t0 = std::chrono::steady_clock::now();
                if (session.proxy.keepAlive() <= 0) failed = true;
                const auto t1 = std::chrono::steady_clock::now();
                records.edit();
                // saved is atomic, so values are unique across threads and every apply carries a
                // real change.
                records.setValue("NOTEDUEDATE", "seen " + std::to_string(saved++));
                records.post();
                if (session.proxy.applyUpdates("dspRecord", writePacket(records, delta), -1).failed != 0)
                    failed = true;
                records.mergeChangeLog();
                const auto t2 = std::chrono::steady_clock::now();
                mine.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
                mine.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
            }
            // Each thread appends its own latencies under the mutex once, after its loop.
            std::lock_guard<std::mutex> g(merge);
            latencies.insert(latencies.end(), mine.begin(), mine.end());
        };
        std::vector<std::thread> threads;
        for (int t = 0; t < threadCount; ++t)
            threads.emplace_back(worker, t);
        for (auto& t : threads)
            t.join();
        if (failed) state.SkipWithError("a session failed");
    }
    // Sorting is needed for the rank lookup in at; the sessions were already destroyed at the end
    // of the single iteration.
    std::sort(latencies.begin(), latencies.end());
    // Takes the element at index floor(q × (n − 1)) of the sorted list: with 1,001 calls, q = 0.99
    // gives index 990. Returns 0 when nothing was recorded.
    const auto at = [&](double q) {
        return latencies.empty()
                   ? 0.0
                   : latencies[static_cast<std::size_t>(q * static_cast<double>(latencies.size() - 1))];
    };
    state.counters["calls"] = static_cast<double>(latencies.size());
    state.counters["p50_ms"] = at(0.5);
    state.counters["p99_ms"] = at(0.99);
    state.counters["sessions"] = users;
}

// ---- the team data module over the same server: its own cost on top of the bare protocol

struct ModuleBench {
    std::filesystem::path dir;
    std::unique_ptr<SettingsStore> settings;
    // Every timer the module asks for is a ManualTimer.
    struct Timers : TimerFactory {
        std::unique_ptr<Timer> makeTimer() override { return std::make_unique<ManualTimer>(); }
    } timers;
    std::unique_ptr<DmTeam> dm;

    static ModuleBench& get() {
        static ModuleBench b;
        return b;
    }
    // Builds a data module with its own settings file and cache folder, pointed at the running
    // server, and puts it online. Getting BenchServer here first ensures the server exists before
    // the module connects.
    ModuleBench() {
        dir = std::filesystem::temp_directory_path() / ("kivo-module-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        settings = std::make_unique<SettingsStore>((dir / "KIVO.ini").string());
        settings->writeText("TEAMClient", "PathToCacheFolder", dir.string());
        const std::string url = BenchServer::get().url;
        const std::string port = url.substr(url.rfind(':') + 1, url.rfind('/') - url.rfind(':') - 1);
        settings->writeString("Software\\KIVO\\2.0\\TEAMClient", "ServerName", "127.0.0.1");
        settings->writeString("Software\\KIVO\\2.0\\TEAMClient", "Port", port);
        dm = std::make_unique<DmTeam>(*settings, timers);
        if (!dm->openCache()) throw std::runtime_error("no cache");
        dm->cache()->setMaxSize(INT64_MAX);
        dm->applySettings();
        // Logs in as the highest user number, which no Session uses.
        dm->setCredentials("user" + std::to_string(BenchServer::get().users), password);
        dm->startOnline();
    }
    ~ModuleBench() {
        // The module is destroyed before its cache folder is removed.
        dm.reset();
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
};

void BM_ModuleOpenFromServer(benchmark::State& state) {
    auto& b = ModuleBench::get();
    for (auto _ : state) {
        state.PauseTiming();
        // Removing the cached copy while paused makes each timed open fetch the catalogue from the
        // server.
        b.dm->cache()->removeCatalogue(kdb);
        state.ResumeTiming();
        if (!b.dm->openCatalogue(kdb)) state.SkipWithError("not opened");
    }
}

void BM_ModuleOpenFromCache(benchmark::State& state) {
    auto& b = ModuleBench::get();
    // The untimed first open fills the cache, so each timed open finds the catalogue there.
    b.dm->openCatalogue(kdb);
    for (auto _ : state)
        if (!b.dm->openCatalogue(kdb)) state.SkipWithError("not opened");
}

// Saving changed records, the refresh from the server included (by change deltas since its last load).
void saveRecords(benchmark::State& state, int count) {
    // Works on the module's own record table; the first open loads the catalogue if it is not
    // already open.
    auto& b = ModuleBench::get();
    b.dm->openCatalogue(kdb);
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Dataset& records = *b.dm->tables().cdsRecord;
        records.first();
        // Stops at end of table, so fewer than count records are saved when the catalogue is
        // smaller.
        for (int i = 0; i < count && !records.eof(); ++i, records.next()) {
            records.edit();
            records.setValue("TOPIC", "module round " + std::to_string(round) + " " + std::to_string(i));
            records.post();
        }
        ++round;
        state.ResumeTiming();
        // Only applyPendingUpdates is timed; a non-zero result skips the run.
        if (b.dm->applyPendingUpdates(false) != 0) state.SkipWithError("not saved");
    }
}

void BM_ModuleSave1000Records(benchmark::State& state) {
    saveRecords(state, 1000);
}

void BM_ModuleSave1Record(benchmark::State& state) {
    saveRecords(state, 1);
}

// ---- the team window: from Enter on a catalogue of the list to its filled tree and grid

class WindowBench {
public:
    // made is set only once the static exists, so closeIfMade does not build a window just to
    // close it.
    static WindowBench& get() {
        static WindowBench b;
        made = true;
        return b;
    }
    // The window goes before the program's exit: Qt's own globals are gone by the time statics are
    // destroyed.
    static void closeIfMade() {
        // main calls this before benchmark::Shutdown and before returning.
        if (made) get().close();
    }
    TeamMainWindow& window() { return *window_; }
    // Back to the list and positioned on the catalogue's row; false when the list does not hold it.
    bool readyOnList() {
        // Leaves an open catalogue through backToCatalogue when the list is not already showing.
        // The row is then searched by ID_NR = kdb in the module's record table.
        TeamMain& c = window_->controller();
        if (c.catalogueListOpen() || c.backToCatalogue()) {
            Dataset& list = *ModuleBench::get().dm->tables().cdsRecord;
            return list.locate("ID_NR", {Value(std::int64_t{kdb})});
        }
        return false;
    }
    void pressEnter() {
        QTableView* grid = window_->recordGrid();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(grid, &press);
    }
    // Forces a repaint of both views, so painting falls inside the timed span. True only when the
    // module's current catalogue is kdb and both views show rows.
    bool filled() {
        const int rows = window_->recordGrid()->model()->rowCount();
        window_->recordGrid()->viewport()->repaint();
        window_->treeView()->viewport()->repaint();
        return ModuleBench::get().dm->currentCatalogue() == kdb && rows > 0 &&
               window_->treeView()->model()->rowCount() > 0;
    }
    void close() {
        window_.reset();
        monitor_.reset();
    }

private:
    // Defaults to Qt's offscreen platform unless QT_QPA_PLATFORM is set. argc and argv are static
    // because QApplication keeps references to them.
    WindowBench() {
        static int argc = 1;
        static char name[] = "kivo_server_bench";
        static char* argv[] = {name, nullptr};
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        static auto* app = new QApplication(argc, argv); // never destroyed, see closeIfMade
        (void)app;
        auto& m = ModuleBench::get();
        // Catalogue 0 is opened and rights are loaded before the window is built.
        m.dm->openCatalogue(0);
        m.dm->loadRights(true);
        window_ = std::make_unique<TeamMainWindow>(language_, *m.settings, *m.dm, m.timers, false);
        monitor_ = std::make_unique<ExceptionMonitor>(nullptr); // no boxes while measuring
        // Every question the window asks is answered No, so no dialog waits during the
        // measurement.
        window_->answerQuestion = [](const std::string&, const std::string&, bool) { return Answer::No; };
        window_->resize(1200, 800);
        window_->show();
        window_->start();
    }
    LanguageModule language_;
    std::unique_ptr<TeamMainWindow> window_;
    std::unique_ptr<ExceptionMonitor> monitor_;
    static inline bool made = false;
};

// Arg 0: the catalogue comes from the server; 1: from the cache.
void BM_WindowEnterToFilledTreeAndGrid(benchmark::State& state) {
    auto& b = WindowBench::get();
    for (auto _ : state) {
        state.PauseTiming();
        // Positioning on the list is untimed; when the row is missing, the loop stops after
        // skipping.
        if (!b.readyOnList()) {
            state.SkipWithError("catalogue not in the list");
            break;
        }
        // Arg 0 removes the cached copy, so Enter loads the catalogue from the server.
        if (state.range(0) == 0) ModuleBench::get().dm->cache()->removeCatalogue(kdb);
        state.ResumeTiming();
        b.pressEnter();
        if (!b.filled()) state.SkipWithError("not filled");
    }
}

// The calls the module makes to open a catalogue, through the bare protocol: every provider on a cache
// miss, the catalogue list and the record log on a cache hit.
std::size_t fetchBare(ServiceProxy& proxy, std::initializer_list<const char*> providers) {
    // Each provider is read into a fresh dataset; the total row count is returned.
    std::size_t rows = 0;
    for (const char* provider : providers) {
        auto ds = datasetFor(provider);
        readPacket(*ds, proxy.getRecords(provider));
        rows += static_cast<std::size_t>(ds->rowCount());
    }
    return rows;
}

constexpr std::initializer_list<const char*> openFromServerProviders = {
    "dspStatus", "dspAttachment", "dspRecord", "dspAttach", "dspTree", "dspCatTable", "dspRecordLog"};
constexpr std::initializer_list<const char*> openFromCacheProviders = {"dspCatTable", "dspRecordLog"};

// Arg 0: the calls of an opening from the server; 1: those of an opening from the cache.
void BM_BareOpenCalls(benchmark::State& state) {
    // User 2 with compression off; in BM_Apply1000ModifiedRecords, user 2 has compression on.
    Session session(2, false);
    // Arg 0 fetches all seven providers, arg 1 only the catalogue list and the record log.
    const auto providers = state.range(0) == 0 ? openFromServerProviders : openFromCacheProviders;
    std::size_t rows = 0;
    for (auto _ : state)
        rows = fetchBare(session.proxy, providers);
    state.counters["rows"] = static_cast<double>(rows);
}

// The same 1,000 changes through the bare protocol, for comparison.
void BM_Apply1000ModifiedRecords(benchmark::State& state) {
    Session session(2, true);
    auto records = datasetFor("dspRecord");
    readPacket(*records, session.proxy.getRecords("dspRecord"));
    PacketOptions delta;
    delta.includeClientOnly = false;
    delta.onlyPending = true;
    int round = 0;
    // Paused and timed the same way as BM_Apply5000ModifiedRecords, but on up to 1,000 rows and
    // the NOTEDUEDATE field.
    for (auto _ : state) {
        state.PauseTiming();
        records->first();
        for (int i = 0; i < 1000 && !records->eof(); ++i, records->next()) {
            records->edit();
            records->setValue("NOTEDUEDATE", "bare " + std::to_string(round) + " " + std::to_string(i));
            records->post();
        }
        const std::string packet = writePacket(*records, delta);
        state.ResumeTiming();
        if (session.proxy.applyUpdates("dspRecord", packet, -1).failed != 0) state.SkipWithError("refused");
        state.PauseTiming();
        records->mergeChangeLog();
        ++round;
        state.ResumeTiming();
    }
}

class FigureReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, std::pair<double, std::map<std::string, double>>> results;

    // Prints as the console reporter does, then keeps each run's adjusted real time in
    // milliseconds and its counters by name.
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& r : runs) {
            std::map<std::string, double> counters;
            for (const auto& [k, c] : r.counters)
                counters[k] = c.value;
            // Runs in milliseconds are taken as they are; other runs are multiplied by 1e-6, which
            // turns nanoseconds into milliseconds.
            const double ms = r.GetAdjustedRealTime() * (r.time_unit == benchmark::kMillisecond ? 1.0 : 1e-6);
            std::string name = r.benchmark_name();
            // The "kivo::" prefix is dropped so the names match the prefixes printFigures looks
            // up.
            if (name.rfind("kivo::", 0) == 0) name.erase(0, 6);
            results[name] = {ms, counters};
        }
    }

    void printFigures() const {
        auto figure = [](const char* name, double value, const char* unit, const char* target, bool met) {
            std::printf("FIGURE %-40s = %10.3f %-3s target %-8s %s\n", name, value, unit, target,
                        met ? "met" : "MISSED");
        };
        // Time of the first result whose name starts with prefix; 0 when no such benchmark ran,
        // for example under a filter. The ratios are printed only when their divisors are
        // positive.
        auto ms = [&](const std::string& prefix) -> double {
            for (const auto& [name, r] : results)
                if (name.rfind(prefix, 0) == 0) return r.first;
            return 0;
        };
        std::printf("\nFigures (scale %.2f, %d sessions):\n", scale, sessionCount);
        const double plain = ms("BM_GetCatalogueOverLoopback/0"),
                     packed = ms("BM_GetCatalogueOverLoopback/1");
        const double direct = ms("BM_ReadCatalogueFromSqlite");
        figure("catalogue_over_loopback_ms", plain, "ms", "-", true);
        figure("catalogue_over_loopback_compressed_ms", packed, "ms", "-", true);
        figure("catalogue_straight_from_sqlite_ms", direct, "ms", "-", true);
        if (direct > 0) {
            // Loopback reads count as met at no more than three times the direct SQLite read.
            figure("loopback_to_sqlite_ratio", plain / direct, "", "<= 3", plain / direct <= 3);
            figure("loopback_compressed_to_sqlite_ratio", packed / direct, "", "<= 3", packed / direct <= 3);
        }
        figure("apply_5000_modified_records_ms", ms("BM_Apply5000ModifiedRecords"), "ms", "-", true);
        const double digest = ms("BM_RequestDigestOf5000RecordApply"),
                     apply = ms("BM_Apply5000ModifiedRecords");
        figure("request_digest_of_5000_record_apply_ms", digest, "ms", "-", true);
        // The digest counts as met at no more than one percent of the 5,000-record apply.
        if (apply > 0)
            figure("request_digest_share_of_apply_5000", digest / apply, "", "<= 0.01",
                   digest / apply <= 0.01);
        figure("module_open_from_server_ms", ms("BM_ModuleOpenFromServer"), "ms", "-", true);
        figure("module_open_from_cache_ms", ms("BM_ModuleOpenFromCache"), "ms", "-", true);
        // Saving includes the refresh by deltas, opening from the cache the deltas since the copy; beside
        // each, what reading the whole catalogue from the server took in this run (what a save and an
        // opening cost when every table was loaded again).
        const double fullReload = ms("BM_ModuleOpenFromServer");
        // Same line as figure, with the time of a full open from the server appended for
        // comparison.
        const auto againstReload = [&](const char* name, double value, const char* target, bool met) {
            std::printf("FIGURE %-40s = %10.3f ms  target %-8s %-6s (full reload %.1f ms)\n", name, value,
                        target, met ? "met" : "MISSED", fullReload);
        };
        const double save1 = ms("BM_ModuleSave1Record"), save1000 = ms("BM_ModuleSave1000Records");
        againstReload("module_save_1_record_ms", save1, "<= 100", save1 <= 100);
        againstReload("module_save_1000_records_ms", save1000, "<= 500", save1000 <= 500);
        // The module's save ends with reloading the changed catalogue from the server.
        const double bareOpen = ms("BM_BareOpenCalls/0"), bareCached = ms("BM_BareOpenCalls/1"),
                     bareApply = ms("BM_Apply1000ModifiedRecords");
        figure("bare_open_from_server_calls_ms", bareOpen, "ms", "-", true);
        figure("bare_open_from_cache_calls_ms", bareCached, "ms", "-", true);
        figure("bare_apply_1000_records_ms", bareApply, "ms", "-", true);
        // A bare save plus the reload that follows it, the sum the module's 1,000-record save is
        // divided by below.
        figure("bare_apply_and_reload_ms", bareApply + bareOpen, "ms", "-", true);
        if (bareOpen > 0 && bareCached > 0 && bareApply > 0) {
            figure("module_over_bare_open_from_server", ms("BM_ModuleOpenFromServer") / bareOpen, "", "-",
                   true);
            figure("module_over_bare_open_from_cache", ms("BM_ModuleOpenFromCache") / bareCached, "", "-",
                   true);
            figure("module_over_bare_save", ms("BM_ModuleSave1000Records") / (bareApply + bareOpen), "", "-",
                   true);
        }
        const double enterServer = ms("BM_WindowEnterToFilledTreeAndGrid/0"),
                     enterCache = ms("BM_WindowEnterToFilledTreeAndGrid/1");
        againstReload("window_enter_to_filled_from_server_ms", enterServer, "<= 600", enterServer <= 600);
        againstReload("window_enter_to_filled_from_cache_ms", enterCache, "<= 150", enterCache <= 150);
        // Printed only when the many-sessions benchmark ran, using the counters it set.
        for (const auto& [name, r] : results)
            if (name.rfind("BM_ManySessions", 0) == 0) {
                figure("sessions_call_p50_ms", r.second.at("p50_ms"), "ms", "-", true);
                figure("sessions_call_p99_ms", r.second.at("p99_ms"), "ms", "-", true);
            }
    }
};

} // namespace
} // namespace kivo

BENCHMARK(kivo::BM_GetCatalogueOverLoopback)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(kivo::BM_ReadCatalogueFromSqlite)->Unit(benchmark::kMillisecond);
BENCHMARK(kivo::BM_Apply5000ModifiedRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(kivo::BM_RequestDigestOf5000RecordApply)->Unit(benchmark::kMillisecond);
BENCHMARK(kivo::BM_ModuleOpenFromServer)->Unit(benchmark::kMillisecond);
BENCHMARK(kivo::BM_ModuleOpenFromCache)->Unit(benchmark::kMillisecond);
BENCHMARK(kivo::BM_ModuleSave1000Records)->Unit(benchmark::kMillisecond);
BENCHMARK(kivo::BM_ModuleSave1Record)->Unit(benchmark::kMillisecond);
BENCHMARK(kivo::BM_WindowEnterToFilledTreeAndGrid)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(kivo::BM_Apply1000ModifiedRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(kivo::BM_BareOpenCalls)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(kivo::BM_ManySessionsKeepAliveAndSmallApplies)->Unit(benchmark::kMillisecond)->Iterations(1);

// The kivo flags are taken out before benchmark::Initialize, so it reports only flags it does not
// know. Each substr offset is the length of its flag: "--kivo_scale=" has 13 characters.
int main(int argc, char** argv) {
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--kivo_scale=", 0) == 0) {
            kivo::scale = std::clamp(std::stod(a.substr(13)), 0.001, 1.0);
        } else if (a.rfind("--kivo_sessions=", 0) == 0) {
            kivo::sessionCount = std::clamp(std::stoi(a.substr(16)), 1, 254);
        } else if (a.rfind("--kivo_seconds=", 0) == 0) {
            kivo::sessionSeconds = std::clamp(std::stod(a.substr(15)), 0.05, 600.0);
        } else {
            args.push_back(argv[i]);
        }
    }
    int n = static_cast<int>(args.size());
    benchmark::Initialize(&n, args.data());
    if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;
    try {
        // Starts the server before any benchmark, so a failed start exits with 1 instead of
        // aborting inside a benchmark.
        kivo::BenchServer::get();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kivo_server_bench: %s\n", e.what());
        return 1;
    }
    kivo::FigureReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Prints the figures after every selected benchmark has run; the window is then closed while
    // Qt's globals still exist.
    reporter.printFigures();
    kivo::WindowBench::closeIfMade();
    benchmark::Shutdown();
    return 0;
}
