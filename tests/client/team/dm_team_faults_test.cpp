// The team data module when things go wrong: lost answers, reconnects in the middle of work, copies in the
// cache that hold unsent changes, rows deleted under an offline edit, and rights after an offline period.
// Each test is a way an edit could get lost; each checks where the edit is afterwards.
#include "common/privilege.h"
#include "team_module_fixture.h"

#include <tuple>

namespace kivo::testing {
namespace {

class Faults : public TeamModule {
protected:
    // anna online with catalogue 3 open; nothing when that fails.
    std::unique_ptr<DmTeam> annaInCatalogue3(SettingsStore& settings) {
        auto dm = module(settings, "anna");
        if (!dm->startOnline() || !dm->openCatalogue(3)) return nullptr;
        return dm;
    }
    // Changes the first record's title and adds a record; answers the first record's ID and the new
    // record's number.
    std::pair<std::int64_t, std::int32_t> editFirstAndAdd(DmTeam& dm, const std::string& topic,
                                                          const std::string& newTitle) {
        dm.tables().cdsRecord->first();
        const auto id = dm.tables().cdsRecord->value("ID").toInt();
        Dataset& records = *dm.tables().cdsRecord;
        records.edit();
        records.setValue("TOPIC", topic);
        records.post();
        const auto added = dm.newRecord();
        records.setValue("TOPIC", newTitle);
        records.post();
        return {id, added};
    }
};

// The TOPIC of a record as the server's database has it ("" when the record is gone).
std::string topicOnServer(const std::string& database, std::int64_t id) {
    SqliteStore store(database);
    auto rows = catalogue::createDataset(catalogue::recordTable());
    const std::vector<int> three{3};
    store.loadRows(serverTable("RECORDS"), *rows, &three);
    return rows->locate("ID", {Value(id)}) ? rows->value("TOPIC").toString() : std::string();
}

void setTopic(DmTeam& dm, const std::string& topic) {
    Dataset& records = *dm.tables().cdsRecord;
    records.edit();
    records.setValue("TOPIC", topic);
    records.post();
}

std::int64_t currentId(DmTeam& dm) {
    return dm.tables().cdsRecord->value("ID").toInt();
}

TEST_F(Faults, ASaveAfterAReconnectReachesTheServer) {
    auto settings = settingsFor("anna");
    auto dm = annaInCatalogue3(*settings);
    ASSERT_TRUE(dm);
    dm->tables().cdsRecord->first();
    const auto id = currentId(*dm);
    for (const char* topic : {"before the reconnect", "after the reconnect", "after the second reconnect"}) {
        ASSERT_TRUE(dm->tables().cdsRecord->locate("ID", {Value(id)}));
        setTopic(*dm, topic);
        ASSERT_EQ(dm->applyPendingUpdates(false), 0);
        EXPECT_EQ(topicOnServer(database, id), topic);
        faults.arm(Fault::FailBeforeSending, "KeepAlive");
        ASSERT_TRUE(timers.last->tick());
        ASSERT_TRUE(dm->session().online);
    }
    EXPECT_EQ(faults.injected[Fault::FailBeforeSending], 3);
}

// The server applied the change but its answer never arrived: the same request sent again gets the stored
// answer, and the save goes through once.
TEST_F(Faults, ALostAnswerIsAskedForAgainUnderTheSameNumber) {
    auto settings = settingsFor("anna");
    auto dm = annaInCatalogue3(*settings);
    ASSERT_TRUE(dm);
    const auto [id, added] =
        editFirstAndAdd(*dm, "answered the second time", "new, answered the second time");
    (void)added;
    faults.arm(Fault::LoseAnswer, "ApplyUpdates");
    Prompt prompt;
    dm->setReconcilePrompt(&prompt);
    EXPECT_EQ(dm->applyPendingUpdates(false), 0);
    EXPECT_EQ(faults.injected[Fault::LoseAnswer], 1);
    EXPECT_TRUE(prompt.asked.empty());
    EXPECT_FALSE(dm->hasPendingChanges());
    EXPECT_EQ(topicOnServer(database, id), "answered the second time");
    SqliteStore store(database);
    EXPECT_EQ(store.count("RECORDS", 3), 121);
}

// The answer is lost and the connection stays down for the retries: the change stays pending (and in the
// cache), and saving again leaves it on the server once.
TEST_F(Faults, ALostAnswerKeepsTheChangeAndTheNextSaveSettlesIt) {
    auto settings = settingsFor("anna");
    auto dm = annaInCatalogue3(*settings);
    ASSERT_TRUE(dm);
    const auto [id, added] = editFirstAndAdd(*dm, "the answer got lost", "new, answer lost");
    faults.arm(Fault::LoseAnswer, "ApplyUpdates");
    for (int retry = 0; retry < ServiceProxy::applyRetries; ++retry)
        faults.arm(Fault::FailBeforeSending, "ApplyUpdates");
    EXPECT_THROW(dm->applyPendingUpdates(false), EKTCError);
    EXPECT_EQ(topicOnServer(database, id), "the answer got lost"); // it did arrive
    EXPECT_TRUE(dm->hasPendingChanges());
    EXPECT_TRUE(dm->cache()->hasPendingChanges(3));

    Prompt prompt; // the insert the server has already: shown, and cancelled there
    dm->setReconcilePrompt(&prompt);
    dm->applyPendingUpdates(false);
    EXPECT_FALSE(dm->hasPendingChanges());
    EXPECT_EQ(topicOnServer(database, id), "the answer got lost");
    SqliteStore store(database);
    EXPECT_EQ(store.count("RECORDS", 3), 121); // the new record once
    ASSERT_TRUE(dm->locateRecordByNumber(added));
    EXPECT_EQ(dm->tables().cdsRecord->value("TOPIC").toString(), "new, answer lost");
}

TEST_F(Faults, AReconnectKeepsUnsavedEdits) {
    auto settings = settingsFor("anna");
    auto dm = annaInCatalogue3(*settings);
    ASSERT_TRUE(dm);
    dm->tables().cdsRecord->first();
    const auto id = currentId(*dm);
    setTopic(*dm, "typed, not saved");
    faults.arm(Fault::FailBeforeSending, "KeepAlive");
    ASSERT_TRUE(timers.last->tick());
    ASSERT_TRUE(dm->session().online);
    ASSERT_TRUE(dm->hasPendingChanges());
    ASSERT_TRUE(dm->tables().cdsRecord->locate("ID", {Value(id)}));
    EXPECT_EQ(dm->tables().cdsRecord->value("TOPIC").toString(), "typed, not saved");
    EXPECT_EQ(dm->applyPendingUpdates(false), 0);
    EXPECT_EQ(topicOnServer(database, id), "typed, not saved");
}

// The watchdog does not reconnect under a save: the reconcile dialog points into the tables.
TEST_F(Faults, TheWatchdogWaitsWhileASaveAsksTheUser) {
    auto settings = settingsFor("anna");
    auto dm = module(*settings, "anna");
    struct TickingPrompt : Prompt {
        ManualTimer* watchdog = nullptr;
        std::optional<ReconcileAction> ask(Dataset& table, ReconcileError& error) override {
            watchdog->tick();
            return Prompt::ask(table, error);
        }
    } prompt;
    prompt.answer = ReconcileAction::Skip;
    dm->setReconcilePrompt(&prompt);
    ASSERT_TRUE(dm->startOnline());
    prompt.watchdog = timers.last;
    ASSERT_TRUE(dm->openCatalogue(3));
    dm->tables().cdsRecord->first();
    const auto number = static_cast<std::int32_t>(dm->tables().cdsRecord->value("ID_NR").toInt());
    ASSERT_NO_FATAL_FAILURE(saveAsBert(number, "TOPIC", "bert's"));
    ASSERT_TRUE(dm->locateRecordByNumber(number));
    setTopic(*dm, "anna's");
    faults.arm(Fault::FailBeforeSending, "KeepAlive");
    EXPECT_GT(dm->applyPendingUpdates(false), 0);
    ASSERT_FALSE(prompt.asked.empty());
    EXPECT_EQ(faults.injected[Fault::FailBeforeSending], 0); // no KeepAlive under the dialog
    EXPECT_TRUE(prompt.watchdog->running());
    EXPECT_TRUE(dm->hasPendingChanges()); // skipped: still there
}

// A copy saved with unsent changes (as a lost server leaves it) comes back with them, even when the
// catalogue changed on the server meanwhile.
TEST_F(Faults, ACachedCopyWithUnsentChangesIsLoadedNotReplaced) {
    auto settings = settingsFor("anna");
    auto dm = annaInCatalogue3(*settings);
    ASSERT_TRUE(dm);
    dm->tables().cdsRecord->last();
    const auto id = currentId(*dm);
    setTopic(*dm, "kept in the cache");
    dm->cacheCatalogue(3);
    ASSERT_NO_FATAL_FAILURE(saveAsBert(0, "NOTEDUEDATE", "bert's note")); // the catalogue is newer now
    ASSERT_TRUE(dm->openCatalogue(0));
    ASSERT_TRUE(dm->openCatalogue(3));
    ASSERT_TRUE(dm->hasPendingChanges());
    ASSERT_TRUE(dm->tables().cdsRecord->locate("ID", {Value(id)}));
    EXPECT_EQ(dm->tables().cdsRecord->value("TOPIC").toString(), "kept in the cache");
    EXPECT_EQ(dm->applyPendingUpdates(false), 0);
    EXPECT_EQ(topicOnServer(database, id), "kept in the cache");
    dm->tables().cdsRecord->first();
    EXPECT_EQ(dm->tables().cdsRecord->value("NOTEDUEDATE").toString(), "bert's note");
    EXPECT_FALSE(dm->cache()->hasPendingChanges(3));
}

// Saving in the catalogue list: its pre-save copy does not come back as pending changes.
TEST_F(Faults, SavingTheCatalogueListLeavesNothingPending) {
    auto settings = settingsFor("anna");
    auto dm = module(*settings, "anna");
    ASSERT_TRUE(dm->startOnline());
    ASSERT_TRUE(dm->locateRecordByNumber(3));
    setTopic(*dm, "Renamed catalogue");
    ASSERT_EQ(dm->applyPendingUpdates(false), 0);
    EXPECT_FALSE(dm->hasPendingChanges());
    EXPECT_FALSE(dm->cache()->hasPendingChanges(0));
    ASSERT_TRUE(dm->openCatalogue(3));
    ASSERT_TRUE(dm->openCatalogue(0));
    EXPECT_FALSE(dm->hasPendingChanges());
    ASSERT_TRUE(dm->locateRecordByNumber(3));
    EXPECT_EQ(dm->tables().cdsRecord->value("TOPIC").toString(), "Renamed catalogue");
}

// Written back with force, an offline edit of a record another user deleted meanwhile brings the record
// back as the user left it; it is not dropped with a report of success.
TEST_F(Faults, AnOfflineEditOfARecordDeletedMeanwhileComesBack) {
    auto settings = settingsFor("anna");
    std::int32_t number = 0;
    std::int64_t id = 0;
    {
        auto dm = module(*settings, "anna");
        ASSERT_TRUE(dm->startOnline());
        ASSERT_TRUE(dm->openCatalogue(3));
        number = dm->newRecord();
        id = currentId(*dm);
        dm->tables().cdsRecord->setValue("TOPIC", "made online");
        dm->tables().cdsRecord->post();
        ASSERT_EQ(dm->applyPendingUpdates(false), 0);
        ASSERT_TRUE(dm->openCatalogue(0));
        dm->goOffline("0;4;3;4");
        ASSERT_TRUE(dm->openCatalogue(3));
        ASSERT_TRUE(dm->locateRecordByNumber(number));
        setTopic(*dm, "edited offline");
        dm->cacheCatalogue(3);
    }
    {
        auto bertSettings = settingsFor("bert");
        auto other = module(*bertSettings, "bert");
        ASSERT_TRUE(other->startOnline());
        ASSERT_TRUE(other->openCatalogue(3));
        ASSERT_TRUE(other->tables().cdsRecord->locate("ID", {Value(id)}));
        other->tables().cdsRecord->deleteRecord();
        ASSERT_EQ(other->applyPendingUpdates(false), 0);
        ASSERT_EQ(topicOnServer(database, id), "");
    }
    auto dm = module(*settings, "anna");
    dm->startFromOfflinePeriod();
    const std::int64_t offlineSession = dm->session().lastSessionId;
    ASSERT_TRUE(dm->startOnline());
    EXPECT_GE(dm->cacheWriteBack(offlineSession), 1);
    EXPECT_EQ(topicOnServer(database, id), "edited offline");
}

// Write-back refused because a right was taken away while offline: the edit stays in the cache with its
// change log, and goes through on a later try once the right is back.
TEST_F(Faults, ARightRevokedWhileOfflineKeepsTheChangesCachedForARetry) {
    auto settings = settingsFor("anna");
    std::int64_t id = 0;
    {
        auto dm = annaInCatalogue3(*settings);
        ASSERT_TRUE(dm);
        dm->tables().cdsRecord->first();
        id = currentId(*dm);
        ASSERT_TRUE(dm->openCatalogue(0));
        dm->goOffline("0;2;3;3");
        ASSERT_TRUE(dm->openCatalogue(3));
        ASSERT_TRUE(dm->tables().cdsRecord->locate("ID", {Value(id)}));
        setTopic(*dm, "kept while refused");
        dm->cacheCatalogue(3);
    }
    setRights(anna, 3, privilege::readOnly);
    auto goOnlineAndWriteBack = [&] {
        auto dm = module(*settings, "anna");
        dm->startFromOfflinePeriod();
        const std::int64_t offlineSession = dm->session().lastSessionId;
        EXPECT_TRUE(dm->startOnline());
        dm->cacheWriteBack(offlineSession);
        const bool pending = dm->cache()->hasPendingChanges(3);
        dm->goOffline("0;2;3;3");
        return pending;
    };
    EXPECT_TRUE(goOnlineAndWriteBack());
    EXPECT_NE(topicOnServer(database, id), "kept while refused");
    setRights(anna, 3, privilege::readWriteStructure);
    EXPECT_FALSE(goOnlineAndWriteBack());
    EXPECT_EQ(topicOnServer(database, id), "kept while refused");
}

// The connection goes down in the middle of a write-back, after the server took the changes: the offline
// work stays in the cache, and the write-back of the next start leaves every new record on the server once.
TEST_F(Faults, AWriteBackCutOffMidwayLeavesNoDuplicatesOnTheRetry) {
    auto settings = settingsFor("anna");
    std::int64_t id = 0;
    std::int32_t added = 0;
    {
        auto dm = annaInCatalogue3(*settings);
        ASSERT_TRUE(dm);
        ASSERT_TRUE(dm->openCatalogue(0));
        dm->goOffline("0;2;3;4");
        ASSERT_TRUE(dm->openCatalogue(3));
        std::tie(id, added) = editFirstAndAdd(*dm, "edited offline, cut off", "new offline, cut off");
        dm->cacheCatalogue(3);
    }
    {
        auto dm = module(*settings, "anna");
        dm->startFromOfflinePeriod();
        const std::int64_t offlineSession = dm->session().lastSessionId;
        ASSERT_TRUE(dm->startOnline());
        faults.arm(Fault::LoseAnswer, "ApplyUpdates");
        for (int retry = 0; retry < ServiceProxy::applyRetries; ++retry)
            faults.arm(Fault::FailBeforeSending, "ApplyUpdates");
        EXPECT_ANY_THROW(dm->cacheWriteBack(offlineSession));
        EXPECT_TRUE(dm->cache()->hasPendingChanges(3));
    }
    faults.armed.clear();
    auto dm = module(*settings, "anna");
    ASSERT_TRUE(dm->startOnline());
    Prompt prompt; // the insert the server has already is shown there
    dm->setReconcilePrompt(&prompt);
    dm->cacheWriteBack(0);
    EXPECT_FALSE(dm->cache()->hasPendingChanges(3));
    EXPECT_EQ(topicOnServer(database, id), "edited offline, cut off");
    EXPECT_EQ(SqliteStore(database).count("RECORDS", 3), 121); // the new record once
    ASSERT_TRUE(dm->openCatalogue(3));
    ASSERT_TRUE(dm->locateRecordByNumber(added));
    EXPECT_EQ(dm->tables().cdsRecord->value("TOPIC").toString(), "new offline, cut off");
}

// Rights an offline period set (as taken offline) give way to the server's once the client is online.
TEST_F(Faults, RightsAfterGoingOnlineAreTheServers) {
    kdbStates() = KdbStates{};
    auto settings = settingsFor("anna");
    auto dm = annaInCatalogue3(*settings);
    ASSERT_TRUE(dm);
    ASSERT_TRUE(dm->openCatalogue(0));
    dm->goOffline("0;3;3;2");
    EXPECT_EQ(kdbStates().rightsOf(3), 2);
    EXPECT_EQ(kdbStates().rightsOf(4), -1);
    const std::int64_t offlineSession = dm->session().lastSessionId;
    dm->setOnlineState(true);
    ASSERT_TRUE(dm->session().online);
    dm->cacheWriteBack(offlineSession);
    EXPECT_EQ(kdbStates().rightsOf(0), 4);
    EXPECT_EQ(kdbStates().rightsOf(3), 4);
    EXPECT_EQ(kdbStates().rightsOf(4), 4);
    EXPECT_TRUE(dm->openCatalogue(4));
}

// A failing open leaves the window's record-changed listener in place.
TEST_F(Faults, TheRecordChangedListenerOutlivesAFailedOpen) {
    auto settings = settingsFor("anna");
    auto dm = module(*settings, "anna");
    ASSERT_TRUE(dm->startOnline());
    int calls = 0;
    dm->setRecordChangedListener([&calls](Dataset&, int) { ++calls; });
    faults.arm(Fault::FailBeforeSending, "PassUserData");
    EXPECT_THROW(dm->openCatalogue(3), EKTCError);
    ASSERT_TRUE(static_cast<bool>(dm->recordChangedListener()));
    EXPECT_TRUE(dm->openCatalogue(3));
    EXPECT_TRUE(static_cast<bool>(dm->recordChangedListener()));
}

} // namespace
} // namespace kivo::testing
