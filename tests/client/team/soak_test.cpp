// A seeded soak of the save paths: two clients online and one that goes offline (through the go-offline
// dialog's model) and back edit, clear, insert and delete records of one catalogue, save, reconnect,
// answer refusals in the reconcile prompt, take versions over in the reconciler and write the catalogue to
// a private file and read it back, while faults are injected into their channels and the server is killed
// and restarted. After every step
// an invariant checker asks where each edit is: every edit a client was told is saved is on the server;
// every other edit is still pending in the client or its cache, or was shown in the reconcile prompt.
//
// KIVO_SOAK_SECONDS sets the running time (default 40), KIVO_SOAK_SEED the seed (default: drawn, and
// printed, so that a failing run can be repeated).
#include "../offline/private_file_fixture.h"
#include "client/mainwindow/catalogue_switch.h"
#include "client/mainwindow/go_offline.h"
#include "client/mainwindow/reconciler.h"
#include "client/mainwindow/team_to_private.h"
#include "client/offline/private_file.h"
#include "client/offline/private_tables.h"
#include "team_module_fixture.h"

#include <chrono>
#include <cstdlib>
#include <functional>
#include <random>
#include <set>

namespace kivo::testing {
namespace {

constexpr int kdb = 3;

// What the prompt was shown, by record ID; it answers Skip or Cancel at random.
struct SoakPrompt : ReconcilePrompt {
    std::mt19937* random = nullptr;
    std::set<std::int64_t> shown;
    int asked = 0;
    std::optional<ReconcileAction> ask(Dataset& table, ReconcileError& error) override {
        ++asked;
        for (const auto& d : table.delta())
            if (d.row == error.row) {
                const Value* values = d.current ? d.current : d.original;
                shown.insert(values[table.fieldIndex("ID")].toInt());
                trace("soak prompt: " + table.name() + " " +
                      std::to_string(values[table.fieldIndex("ID")].toInt()) + " kind " +
                      std::to_string(static_cast<int>(error.kind)) + ": " + error.message);
            }
        return (*random)() % 2 ? ReconcileAction::Skip : ReconcileAction::Cancel;
    }
};

// One field value a client wrote and has not seen settled yet.
struct Edit {
    std::int64_t id;
    std::string field;
    std::string value; // "" for a delete of the record
    bool deleted = false;
};

struct SoakClient {
    std::string user;
    std::unique_ptr<SettingsStore> settings;
    std::unique_ptr<DmTeam> dm;
    ManualTimer* watchdog = nullptr;
    SoakPrompt prompt;
    std::vector<Edit> unsettled;   // written since the last check
    std::vector<std::int64_t> own; // records this client made
    bool offline = false;
    int made = 0;
};

struct Counts {
    int steps = 0, saves = 0, faultsSeen = 0, reconnects = 0, kills = 0, roundTrips = 0, prompts = 0;
    int edits = 0, inserts = 0, deletes = 0, checks = 0, reconciled = 0, conversions = 0;
};

struct Yes : Questions {
    Answer ask(const std::string&, bool) override { return Answer::Yes; }
};

class Soak : public TeamModule {
protected:
    std::mt19937 random;
    std::vector<std::unique_ptr<SoakClient>> clients;
    Counts counts;
    RecordingStatusLine statusLine;

    int pick(int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); }

    std::unique_ptr<SoakClient> makeClient(const std::string& user) {
        auto c = std::make_unique<SoakClient>();
        c->user = user;
        c->settings = settingsFor(user);
        c->dm = module(*c->settings, user);
        c->watchdog = timers.last;
        c->prompt.random = &random;
        c->dm->setReconcilePrompt(&c->prompt);
        return c;
    }

    // The server's rows of the catalogue, read from its database.
    std::unique_ptr<Dataset> serverRecords() {
        SqliteStore store(database);
        auto rows = catalogue::createDataset(catalogue::recordTable());
        const std::vector<int> catalogues{kdb};
        store.loadRows(serverTable("RECORDS"), *rows, &catalogues);
        return rows;
    }

    // Back to work after a fault: the watchdog reconnects (the server may be new), the catalogue is open.
    // Back to work after a fault, as the window does it: a reconnect that failed is a lost server, which
    // takes the client offline onto its cache (its edits saved there first); from the catalogue list it
    // goes online again and writes its offline work back.
    void recover(SoakClient& c) {
        if (c.offline) return;
        DmTeam& dm = *c.dm;
        if (dm.session().reconnectFailed || !dm.session().online || !dm.connection().isOpen()) {
            dm.acknowledgeFailedReconnect();
            const int current = dm.currentCatalogue();
            dm.cacheCatalogue(current);
            dm.forceOffline();
            c.offline = true;
            try {
                dm.openCatalogue(0);
            } catch (const std::exception&) {
                ++counts.faultsSeen;
            }
            ++counts.reconnects;
            try {
                goOfflineAndBack(c); // back online from the catalogue list, when the server lets it
            } catch (const std::exception&) {
                ++counts.faultsSeen;
            }
            return;
        }
        if (dm.currentCatalogue() != kdb) {
            try {
                dm.openCatalogue(kdb);
            } catch (const std::exception&) {
                ++counts.faultsSeen;
            }
        }
    }

    void armRandomFault() {
        static const char* const operations[] = {"ApplyUpdates", "GetRecords", "commit", "PassUserData", ""};
        const Fault fault = static_cast<Fault>(pick(4));
        faults.arm(fault, operations[pick(5)]);
    }

    Dataset& records(SoakClient& c) { return *c.dm->tables().cdsRecord; }

    // A record to work on: one of the first few of the catalogue (where the clients meet) or one of its own.
    bool chooseRecord(SoakClient& c) {
        Dataset& r = records(c);
        if (r.isEmpty()) return false;
        if (!c.own.empty() && pick(3) == 0)
            return r.locate("ID", {Value(c.own[pick(static_cast<int>(c.own.size()))])});
        r.first();
        for (int n = pick(12); n > 0 && !r.eof(); --n)
            r.next();
        return !r.eof();
    }

    void edit(SoakClient& c) {
        if (!chooseRecord(c)) return;
        Dataset& r = records(c);
        const char* field = pick(2) ? "TOPIC" : "NOTEDUEDATE";
        const bool clear = std::string_view(field) == "NOTEDUEDATE" && pick(4) == 0;
        const std::string value = clear ? std::string() : c.user + " " + std::to_string(counts.steps);
        if (r.value(field).toString() == value) return; // no change: nothing to save
        r.edit();
        r.setValue(field, value);
        r.post();
        const auto id = r.value("ID").toInt();
        if (!noteEdit(c, id, field, value)) return;
        kivo::trace("soak edit " + std::to_string(id) + " " + field + "=" + value);
        ++counts.edits;
    }

    // A field set back to the value it had when it was read is no change: nothing of it is sent, and no
    // earlier edit of it is waited for. Answers whether the edit is one.
    bool noteEdit(SoakClient& c, std::int64_t id, const std::string& field, const std::string& value) {
        Dataset& r = records(c);
        bool changed = false;
        const int column = r.fieldIndex(field), idColumn = r.fieldIndex("ID");
        for (const auto& d : r.delta())
            if (d.current && d.current[idColumn].toInt() == id)
                changed = d.kind == UpdateKind::Insert ||
                          std::find(d.changedColumns.begin(), d.changedColumns.end(), column) !=
                              d.changedColumns.end();
        if (!changed) {
            std::erase_if(c.unsettled, [&](const Edit& e) { return e.id == id && e.field == field; });
            return false;
        }
        c.unsettled.push_back({id, field, value});
        return true;
    }

    void insert(SoakClient& c) {
        DmTeam& dm = *c.dm;
        dm.newRecord();
        const std::string title = "made by " + c.user + " #" + std::to_string(++c.made);
        records(c).setValue("TOPIC", title);
        records(c).post();
        const auto id = records(c).value("ID").toInt();
        c.own.push_back(id);
        trace("soak insert " + std::to_string(id) + " " + title);
        c.unsettled.push_back({id, "TOPIC", title});
        ++counts.inserts;
    }

    void remove(SoakClient& c) {
        if (c.own.empty()) return;
        const auto id = c.own[pick(static_cast<int>(c.own.size()))];
        Dataset& r = records(c);
        if (!r.locate("ID", {Value(id)})) return;
        // A record whose insert has not been sent yet only leaves the change log: there is nothing of it to
        // delete on the server (where another row may even carry the same key).
        bool unsent = false;
        for (const auto& d : r.delta())
            if (d.kind == UpdateKind::Insert && d.current[r.fieldIndex("ID")].toInt() == id) unsent = true;
        r.deleteRecord();
        kivo::trace("soak delete " + std::to_string(id));
        std::erase(c.own, id);
        if (unsent)
            std::erase_if(c.unsettled, [id](const Edit& e) { return e.id == id; });
        else
            c.unsettled.push_back({id, "", "", true});
        ++counts.deletes;
    }

    // Saves; true when the client was told the save went through.
    bool save(SoakClient& c) {
        ++counts.saves;
        if (c.offline) {
            c.dm->cacheCatalogue(kdb);
            return false; // in the cache, not on the server
        }
        kivo::trace("soak save with " + std::to_string(records(c).changeCount()) + " record changes");
        c.dm->applyPendingUpdates(false);
        return true;
    }

    void goOfflineAndBack(SoakClient& c) {
        DmTeam& dm = *c.dm;
        if (!c.offline) {
            if (dm.hasPendingChanges()) save(c);
            dm.openCatalogue(0);
            // As the dialog does it: the cached catalogue taken with the rights the server granted.
            GoOffline dialog(dm);
            dialog.fill();
            const auto& rows = dialog.rows();
            const auto taken =
                std::find_if(rows.begin(), rows.end(), [](const auto& r) { return r.kdb == kdb; });
            if (taken == rows.end() && !dialog.addCatalogue(kdb)) return;
            for (int row = 0; row < static_cast<int>(dialog.rows().size()); ++row)
                dialog.setTake(row, dialog.rows()[static_cast<std::size_t>(row)].kdb == kdb);
            dialog.goOffline();
            c.offline = !dm.session().online;
            if (c.offline) dm.openCatalogue(kdb);
            return;
        }
        // As the window does it: the offline edits are saved to the cache, and the client goes online from
        // the catalogue list.
        if (dm.currentCatalogue() == kdb) dm.cacheCatalogue(kdb);
        dm.openCatalogue(0);
        const std::int64_t offlineSession = dm.session().lastSessionId;
        dm.setOnlineState(true);
        if (!dm.session().online) {
            dm.openCatalogue(kdb);
            return;
        }
        c.offline = false;
        dm.cacheWriteBack(offlineSession);
        dm.openCatalogue(kdb);
        ++counts.roundTrips;
    }

    // The reconciler on a record with history: a version is taken over (a new edit of the record's title
    // and note) and the work accepted, or everything undone.
    void reconcile(SoakClient& c) {
        if (c.offline || c.dm->currentCatalogue() != kdb) return;
        Yes yes;
        Reconciler reconciler(*c.dm, yes);
        reconciler.activate();
        if (reconciler.lines().empty()) return;
        reconciler.selectLine(pick(static_cast<int>(reconciler.lines().size())));
        const auto id = reconciler.lines()[static_cast<std::size_t>(reconciler.currentLine())].recordId;
        // A field the reconciler gives another value is a new edit of this client's; one it leaves as it
        // was is none.
        auto noteChanges = [&](const std::function<void()>& step) {
            std::map<std::string, std::string> before;
            const bool found = records(c).locate("ID", {Value(id)});
            for (const char* field : {"TOPIC", "NOTEDUEDATE"})
                before[field] = found ? std::string(records(c).value(field).textOrEmpty()) : std::string();
            step();
            if (!records(c).locate("ID", {Value(id)})) return;
            for (const char* field : {"TOPIC", "NOTEDUEDATE"}) {
                const std::string now(records(c).value(field).textOrEmpty());
                if (now == before[field] || !noteEdit(c, id, field, now)) continue;
                kivo::trace("soak reconcile " + std::to_string(id) + " " + field + "=" + now);
            }
        };
        noteChanges([&] { reconciler.asCurrent(); });
        if (pick(3) == 0)
            noteChanges([&] { reconciler.undoAllAndQuit(); });
        else
            reconciler.acceptWorkAndQuit();
        ++counts.reconciled;
    }

    // The open catalogue written to a private file and read back: every record comes back with its title
    // and memo through the numbers the export gave.
    void convert(SoakClient& c, std::uint32_t seed) {
        if (c.dm->currentCatalogue() != kdb || c.dm->hasPendingChanges()) return;
        PrivateTables out;
        TeamToPrivate conversion(
            c.dm->tables(), out,
            {[&c] { return c.dm->currentCatalogue(); }, [&c] { return c.dm->userId(); }});
        ASSERT_TRUE(conversion.exportCatalogue("soak")) << "seed " << seed << ": " << conversion.failure();
        TypingPrompt passwords;
        const std::string file = (clientDir.path() + "/soak.KDB").toStdString();
        ASSERT_TRUE(PrivateCatalogueFile(out, passwords).savePrivateFile(file));
        PrivateTables in;
        ASSERT_TRUE(PrivateCatalogueFile(in, passwords).loadPrivateFile(file));
        Dataset& team = records(c);
        for (int i = 0; i < team.rowCount(); ++i) {
            const RowRef row = team.rowAt(i);
            const auto number =
                conversion.exportedRecords().find(static_cast<std::int32_t>(row.value("ID").toInt()));
            ASSERT_NE(number, conversion.exportedRecords().end()) << "seed " << seed;
            ASSERT_TRUE(in.cdsRecordP->locate("ID_Nr", {Value(number->second)})) << "seed " << seed;
            EXPECT_EQ(in.cdsRecordP->value("Topic").textOrEmpty(), row.value("TOPIC").textOrEmpty())
                << "seed " << seed;
        }
        ++counts.conversions;
    }

    // Where is each edit not yet settled? On the server, pending in the client (its tables or its cache),
    // or shown in the prompt; anything else is a lost edit.
    void check(SoakClient& c, bool toldSaved, std::uint32_t seed) {
        ++counts.checks;
        auto onServerNow = serverRecords();
        DmTeam& dm = *c.dm;
        std::map<std::int64_t, const Value*> pending;
        std::vector<DeltaRow> delta;
        if (dm.currentCatalogue() == kdb) {
            delta = records(c).delta();
            const int idColumn = records(c).fieldIndex("ID");
            for (const auto& d : delta) {
                const Value* values = d.current ? d.current : d.original;
                pending[values[idColumn].toInt()] = d.current;
            }
        }
        const bool cachedWork = dm.cache()->hasPendingChanges(kdb);
        std::vector<Edit> still;
        for (const auto& e : c.unsettled) {
            const bool onServer = e.deleted ? !onServerNow->locate("ID", {Value(e.id)})
                                            : onServerNow->locate("ID", {Value(e.id)}) &&
                                                  onServerNow->value(e.field).toString() == e.value;
            const auto p = pending.find(e.id);
            const bool inClient =
                p != pending.end() &&
                (e.deleted ? p->second == nullptr
                           : p->second && p->second[records(c).fieldIndex(e.field)].toString() == e.value);
            const bool wasShown = c.prompt.shown.count(e.id) > 0;
            // The same client may have written the field again since, deleted the record, or made a new one
            // under the number of one it deleted: only the last change counts.
            bool superseded = false;
            for (const auto& later : c.unsettled)
                if (&later > &e && later.id == e.id && (later.field == e.field || later.deleted || e.deleted))
                    superseded = true;
            if (onServer || wasShown || superseded) continue;
            if (inClient || (!toldSaved && cachedWork)) {
                still.push_back(e);
                continue;
            }
            ADD_FAILURE() << "seed " << seed << ", step " << counts.steps << ": " << c.user << "'s "
                          << (e.deleted ? "delete of " : "edit of ") << e.id << " " << e.field << "=\""
                          << e.value << "\" is neither on the server, nor pending, nor was it shown (server: "
                          << (!onServerNow->locate("ID", {Value(e.id)}) ? std::string("no row")
                              : e.deleted                               ? std::string("the row")
                                          : "\"" + onServerNow->value(e.field).toString() + "\"")
                          << ", client: " << (p == pending.end() ? "not pending" : "pending another value")
                          << ", cache pending: " << cachedWork << ")";
        }
        c.unsettled = still;
        c.prompt.shown.clear();
        // Nothing twice: every record this soak made is there once at most.
        std::map<std::string, int> titles;
        for (onServerNow->first(); !onServerNow->eof(); onServerNow->next())
            if (onServerNow->value("TOPIC").toString().rfind("made by ", 0) == 0)
                ++titles[onServerNow->value("TOPIC").toString()];
        for (const auto& [title, n] : titles)
            EXPECT_EQ(n, 1) << "seed " << seed << ": \"" << title << "\" is on the server " << n << " times";
        // A copy without pending changes in the cache is stamped (a pre-save copy, stamped 0, never stays).
        for (int k = 0; k < dm.cache()->slotCount(); ++k) {
            if (dm.cache()->isCached(k) && !dm.cache()->hasPendingChanges(k)) {
                EXPECT_GT(dm.cache()->savedAt(k), 0)
                    << "seed " << seed << ": " << c.user << "'s copy of #" << k;
            }
        }
    }

    // The server's tree of the catalogue is well formed: a root first, no level jumps, leaves on records.
    void checkTree(std::uint32_t seed) {
        SqliteStore store(database);
        auto tree = catalogue::createDataset(catalogue::treeTable());
        const std::vector<int> catalogues{kdb};
        store.loadRows(serverTable("TREE"), *tree, &catalogues);
        tree->setIndexFieldNames("ID_NR");
        auto onServerNow = serverRecords();
        int previous = -1;
        for (tree->first(); !tree->eof(); tree->next()) {
            const int level = static_cast<int>(tree->value("TREE_LEVEL").toInt());
            if (previous < 0) {
                EXPECT_EQ(level, 0) << "seed " << seed;
            }
            EXPECT_LE(level, previous + 1) << "seed " << seed << ": tree row " << tree->value("ID").toInt();
            previous = level;
            const auto dataset = tree->value("DATASET").toInt();
            if (dataset >= 131072) {
                EXPECT_TRUE(onServerNow->locate("ID", {Value(dataset)}))
                    << "seed " << seed << ": leaf of a missing record";
            }
        }
    }
};

TEST_F(Soak, NoEditIsLostUnderFaults) {
    const char* seedText = std::getenv("KIVO_SOAK_SEED");
    const std::uint32_t seed =
        seedText ? static_cast<std::uint32_t>(std::strtoul(seedText, nullptr, 10)) : std::random_device{}();
    const char* secondsText = std::getenv("KIVO_SOAK_SECONDS");
    const double seconds = secondsText ? std::atof(secondsText) : 40.0;
    std::printf("soak seed %u for %.0f s (KIVO_SOAK_SEED, KIVO_SOAK_SECONDS)\n", seed, seconds);
    RecordProperty("seed", static_cast<int>(seed));
    const bool trace = std::getenv("KIVO_SOAK_TRACE") != nullptr;
    if (trace) {
        // The clients' status notes and trace lines go to a log beside the test.
        monitor.setLogFile(std::getenv("KIVO_SOAK_TRACE"));
        monitor.setTracing(true);
        monitor.attachStatusLine(&statusLine);
    }
    random.seed(seed);
    setRights(carl, kdb, 4);

    for (const char* user : {"anna", "bert", "carl"}) {
        clients.push_back(makeClient(user));
        ASSERT_TRUE(clients.back()->dm->startOnline()) << user;
        ASSERT_TRUE(clients.back()->dm->openCatalogue(kdb)) << user;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    const int port = this->port();
    while (std::chrono::steady_clock::now() < end && !HasFailure()) {
        ++counts.steps;
        SoakClient& c = *clients[static_cast<std::size_t>(pick(3))];
        const int action = pick(100);
        bool toldSaved = false;
        kivo::trace("soak step " + std::to_string(counts.steps) + " " + c.user + " action " +
                    std::to_string(action));
        try {
            if (action < 3) {
                kill9();
                ++counts.kills;
                start(port);
            } else if (action < 8) {
                armRandomFault();
            } else if (action < 12 && (c.user == "carl" || c.offline)) {
                goOfflineAndBack(c);
            } else if (action < 15 && !c.offline) {
                faults.arm(Fault::FailBeforeSending, "KeepAlive");
                c.watchdog->tick();
                ++counts.reconnects;
            } else if (action < 17) {
                reconcile(c);
            } else if (action < 18) {
                convert(c, seed);
            } else if (action < 50) {
                edit(c);
            } else if (action < 58) {
                insert(c);
            } else if (action < 62) {
                remove(c);
            } else {
                toldSaved = save(c);
            }
        } catch (const std::exception& e) {
            kivo::trace(std::string("soak fault: ") + e.what());
            ++counts.faultsSeen;
            toldSaved = false;
            // As the running program would: the watchdog notices the broken session and reconnects.
            if (!c.offline) c.watchdog->tick();
        }
        recover(c);
        feedback.boxes.clear(); // boxes are in the trace log
        check(c, toldSaved, seed);
        if (counts.steps % 25 == 0) checkTree(seed);
    }
    // In the end every client saves what it still holds (the offline one comes back first), and then
    // nothing may be missing.
    faults.armed.clear();
    for (auto& c : clients) {
        bool settled = false;
        for (int attempt = 0; attempt < 5 && !settled; ++attempt) {
            try {
                if (c->offline) goOfflineAndBack(*c);
                if (c->offline) continue;
                c->watchdog->tick(); // a server killed last is noticed here
                recover(*c);
                if (!c->dm->session().online) continue;
                if (c->dm->hasPendingChanges()) c->dm->applyPendingUpdates(false);
                settled = !c->dm->hasPendingChanges() || attempt > 0; // skipped twice: it stays pending
            } catch (const std::exception& e) {
                kivo::trace(std::string("soak fault at the end: ") + e.what());
                ++counts.faultsSeen;
            }
        }
        EXPECT_FALSE(c->offline) << "seed " << seed << ": " << c->user << " did not get back online";
        check(*c, true, seed);
    }
    checkTree(seed);
    for (auto& c : clients)
        counts.prompts += c->prompt.asked;
    std::printf("soak: %d steps, %d saves, %d edits, %d inserts, %d deletes, %d faults injected (%d seen by "
                "the clients), %d server kills, %d reconnects, %d offline round trips, %d reconcile prompts, "
                "%d checks, %d reconciler runs, %d conversions\n",
                counts.steps, counts.saves, counts.edits, counts.inserts, counts.deletes, faults.total(),
                counts.faultsSeen, counts.kills, counts.reconnects, counts.roundTrips, counts.prompts,
                counts.checks, counts.reconciled, counts.conversions);
    if (HasFailure()) std::printf("soak failed: repeat with KIVO_SOAK_SEED=%u\n", seed);
}

} // namespace
} // namespace kivo::testing
