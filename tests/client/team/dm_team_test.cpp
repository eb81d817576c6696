// The team data module against a real server: login, catalogues from the server and the cache, saving,
// conflicts, going offline and back, and the watchdog.
#include "team_module_fixture.h"

#include <filesystem>

namespace kivo::testing {
namespace {

TEST_F(TeamModule, ALoginGetsTheCatalogueListAndTheRights) {
    // Resets the shared catalogue states, so the rights checked below come only from this login.
    kdbStates() = KdbStates{};
    auto settings = settingsFor("anna");
    auto dm = module(*settings, "ANNA");
    ASSERT_TRUE(dm->startOnline());
    EXPECT_TRUE(dm->session().online);
    // The login alone fills in the rights of catalogue 0.
    EXPECT_EQ(kdbStates().rightsOf(0), 4);
    EXPECT_EQ(dm->currentCatalogue(), 0);
    EXPECT_EQ(dm->tables().cdsRecord->rowCount(), 2); // the catalogue list is catalogue 0's records
    EXPECT_EQ(dm->kdbName(), "KIVO! Team catalogue");
    // Only this call fills in the rights of catalogues 3 and 4.
    dm->loadRights(true);
    EXPECT_EQ(kdbStates().rightsOf(3), 4);
    EXPECT_EQ(kdbStates().rightsOf(4), 4);
    EXPECT_GT(dm->session().lastSessionId, 0);
    // The name is stored as entered, in upper case.
    EXPECT_EQ(settings->readText("TEAMClient", "LastUserName", ""), "ANNA");
    // A successful login starts the watchdog timer.
    EXPECT_TRUE(timers.last->running());

    // A wrong password is refused with its box, and the name becomes the placeholder.
    auto other = module(*settingsFor("carl"), "carl");
    other->setPassword("falsch");
    EXPECT_THROW(other->startOnline(), EKTCConnect);
    EXPECT_EQ(other->session().userName, "unkown");
    EXPECT_TRUE(other->session().lastStartFailed);
    ASSERT_FALSE(shown.empty());
    // The box carries the login result code, which is shown as the error number.
    EXPECT_NE(shown.back().find("-4"), std::string::npos);
}

TEST_F(TeamModule, ACatalogueComesFromTheServerOnceAndThenFromTheCache) {
    auto settings = settingsFor("anna");
    auto dm = module(*settings, "anna");
    ASSERT_TRUE(dm->startOnline());
    // Reads counts server reads by name; cleared so only this opening is counted.
    reads.clear();
    ASSERT_TRUE(dm->openCatalogue(3));
    // The first opening reads the records from the server once and stores the catalogue in the
    // cache.
    EXPECT_EQ(reads["dspRecord"], 1);
    EXPECT_EQ(dm->tables().cdsRecord->rowCount(), 120);
    EXPECT_TRUE(dm->cache()->isCached(3));
    // Switches away so the next call really reopens catalogue 3.
    ASSERT_TRUE(dm->openCatalogue(0));
    reads.clear();
    ASSERT_TRUE(dm->openCatalogue(3));
    EXPECT_EQ(reads["whole dspRecord"], 0); // the cached copy is current: asked for changes only
    EXPECT_EQ(dm->tables().cdsRecord->rowCount(), 120);

    // Another session saves to catalogue 3: the next opening takes what it changed.
    ASSERT_NO_FATAL_FAILURE(saveAsBert(0, "TOPIC", "changed by bert"));
    ASSERT_TRUE(dm->openCatalogue(0));
    reads.clear();
    ASSERT_TRUE(dm->openCatalogue(3));
    EXPECT_EQ(reads["whole dspRecord"], 0);
    // A single incremental read is enough to bring in the other session's change.
    EXPECT_EQ(reads["dspRecord"], 1);
    EXPECT_TRUE(dm->tables().cdsRecord->locate("TOPIC", {Value(std::string("changed by bert"))}));
}

TEST_F(TeamModule, SavingSendsNewRecordsAndTwoSessionsOnOneFieldReachTheReconcilePrompt) {
    auto settings = settingsFor("anna");
    auto dm = module(*settings, "anna");
    // Records every conflict it is asked about; its answer here leaves the change cancelled.
    Prompt prompt;
    dm->setReconcilePrompt(&prompt);
    ASSERT_TRUE(dm->startOnline());
    ASSERT_TRUE(dm->openCatalogue(3));
    const auto id = dm->newRecord();
    dm->tables().cdsRecord->setValue("TOPIC", "a new record");
    dm->tables().cdsRecord->post();
    // Zero means no update failed.
    EXPECT_EQ(dm->applyPendingUpdates(false), 0);
    EXPECT_FALSE(dm->hasPendingChanges());
    {
        // Reads the server's database directly: the 120 rows of catalogue 3 plus the new one.
        SqliteStore store(database);
        EXPECT_EQ(store.count("RECORDS", 3), 121);
    }
    // The refresh after saving keeps the new record findable by its number.
    ASSERT_TRUE(dm->locateRecordByNumber(id));

    // Another session saves the same field first, so this client's save below must conflict.
    ASSERT_NO_FATAL_FAILURE(saveAsBert(id, "TOPIC", "bert's title"));
    Dataset& mine = *dm->tables().cdsRecord;
    mine.edit();
    mine.setValue("TOPIC", "anna's title");
    mine.post();
    dm->applyPendingUpdates(false);
    ASSERT_EQ(prompt.asked.size(), 1u);
    EXPECT_EQ(prompt.asked[0].kind, UpdateKind::Modify);
    // The prompt gets the server's current row, indexed by field position, showing the other
    // session's title.
    EXPECT_EQ(prompt.asked[0].serverValues.at(static_cast<std::size_t>(mine.fieldIndex("TOPIC"))).toString(),
              "bert's title");
    EXPECT_FALSE(dm->hasPendingChanges()); // cancelled in the prompt
}

TEST_F(TeamModule, OfflineWorkIsWrittenBackWithoutLosingOtherUsersEdits) {
    auto settings = settingsFor("anna");
    std::int32_t id = 0;
    {
        // The first client lives only in this block, so its offline state and cache are written
        // before the second client starts.
        auto dm = module(*settings, "anna");
        ASSERT_TRUE(dm->startOnline());
        ASSERT_TRUE(dm->openCatalogue(3));
        dm->tables().cdsRecord->first();
        id = static_cast<std::int32_t>(dm->tables().cdsRecord->value("ID").toInt());
        ASSERT_TRUE(dm->openCatalogue(0));
        // Goes offline while the catalogue list is open.
        dm->goOffline("0;4;3;4");
        EXPECT_FALSE(dm->session().online);
        // Offline: the catalogue comes from the cache; edits are saved there.
        ASSERT_TRUE(dm->openCatalogue(3));
        ASSERT_TRUE(dm->locateRecordByNumber(id));
        Dataset& records = *dm->tables().cdsRecord;
        records.edit();
        records.setValue("TOPIC", "written offline");
        records.post();
        // The offline edit reaches the cache only through this save, stamped with the current
        // time.
        ASSERT_TRUE(dm->cache()->saveKdb(3, datetime::now()));
    }
    // Meanwhile bert changes another field of the same record.
    ASSERT_NO_FATAL_FAILURE(saveAsBert(id, "NOTEDUEDATE", "bert's note"));
    // A new client on the same settings sees the offline state left by the first one.
    auto dm = module(*settings, "anna");
    EXPECT_EQ(settings->readNumber("TEAMClient", "OnlineState", 1), 0);
    dm->startFromOfflinePeriod();
    // Taken before the login below, so the write-back can name the session the offline work
    // belongs to.
    const std::int64_t offlineSession = dm->session().lastSessionId;
    ASSERT_TRUE(dm->startOnline()); // tells the server it is back (SetOnline) before the login
    // At least one row is written back to the server.
    EXPECT_GE(dm->cacheWriteBack(offlineSession), 1);
    SqliteStore store(database);
    auto rows = catalogue::createDataset(catalogue::recordTable());
    const std::vector<int> three{3};
    // Reads the server's RECORDS rows of catalogue 3 only.
    store.loadRows(serverTable("RECORDS"), *rows, &three);
    ASSERT_TRUE(rows->locate("ID", {Value(std::int64_t{id})}));
    EXPECT_EQ(rows->value("TOPIC").toString(), "written offline");
    // The other session's field survives, so the write-back did not replace the whole row.
    EXPECT_EQ(rows->value("NOTEDUEDATE").toString(), "bert's note");
}

TEST_F(TeamModule, TheWatchdogNoticesARestartedServerAndReconnects) {
    auto settings = settingsFor("anna");
    auto dm = module(*settings, "anna");
    ASSERT_TRUE(dm->startOnline());
    // A tick returns true when the check ran; the server is still the one that was logged into.
    ASSERT_TRUE(timers.last->tick()); // all well
    EXPECT_TRUE(dm->session().online);
    const int port = this->port();
    stop();
    // Restarts on the same port so the client's address stays valid.
    start(port);
    ASSERT_TRUE(timers.last->tick());
    EXPECT_TRUE(dm->session().online);
    // The reconnect after the restart is not counted as a reconnect attempt or failure.
    EXPECT_EQ(dm->session().reconnectCount, 0);
    EXPECT_FALSE(dm->session().reconnectFailed);
    // The proxy has a keep-alive value set again after reconnecting.
    EXPECT_GT(dm->connection().proxy()->keepAlive(), 0);
}

TEST_F(TeamModule, CombinedViewsShowEveryRowOnceAndNeedRightsForAll) {
    auto settings = settingsFor("anna");
    auto dm = module(*settings, "anna");
    ASSERT_TRUE(dm->startOnline());
    // Opened once so that catalogue 3 is in the cache.
    ASSERT_TRUE(dm->openCatalogue(3)); // now cached
    ASSERT_TRUE(dm->openCatalogue(0));
    // One means the list loaded; 240 rows are the 120 of each catalogue.
    EXPECT_EQ(dm->loadCombinedList({3, 4}), 1);
    EXPECT_EQ(dm->tables().cdsRecord->rowCount(), 240);
    // Catalogue 3 from the server and again from the cache: its rows once.
    EXPECT_EQ(dm->loadCombinedList({3, -3}), 1);
    // The repeated catalogue's rows appear once, and loading counts as no edit.
    EXPECT_EQ(dm->tables().cdsRecord->rowCount(), 120);
    EXPECT_EQ(dm->tables().cdsRecord->changeCount(), 0);

    auto carlSettings = settingsFor("carl");
    auto carl = module(*carlSettings, "carl");
    ASSERT_TRUE(carl->startOnline());
    shown.clear();
    // Minus one as soon as any listed catalogue lacks rights; nothing is loaded then.
    EXPECT_EQ(carl->loadCombinedList({3, 4}), -1); // no rights for catalogue 4
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), "Unzureichende Rechte an mindestens einer KIVO! DB.");
    EXPECT_EQ(carl->tables().cdsRecord->rowCount(), 0);
}

TEST_F(TeamModule, CataloguesAreMadeAndDeletedAndChangesByOthersAreSeen) {
    auto settings = settingsFor("anna");
    auto dm = module(*settings, "anna");
    ASSERT_TRUE(dm->startOnline());
    const int kdb = dm->createServerCatalogue("Neu", -1);
    EXPECT_EQ(kdb, 5); // after the catalogues 3 and 4 and the highest running number
    // The creator gets the same rights as on the other catalogues after login.
    EXPECT_EQ(kdbStates().rightsOf(kdb), 4);
    ASSERT_TRUE(dm->openCatalogue(0));
    ASSERT_TRUE(dm->tables().cdsKDB_0->locate("ID_NR", {Value(std::int64_t{kdb})}));
    EXPECT_EQ(dm->tables().cdsKDB_0->value("TOPIC").toString(), "Neu");
    // Renaming the catalogue's record renames the catalogue.
    ASSERT_TRUE(dm->locateRecordByNumber(kdb));
    dm->tables().cdsRecord->edit();
    dm->tables().cdsRecord->setValue("TOPIC", "Umbenannt");
    dm->tables().cdsRecord->post();
    dm->applyPendingUpdates(false);
    // After saving, the catalogue table's name follows the record's TOPIC.
    ASSERT_TRUE(dm->tables().cdsCatTable->locate("ID", {Value(std::int64_t{kdb})}));
    EXPECT_EQ(dm->tables().cdsCatTable->value("NAME").toString(), "Umbenannt");
    dm->deleteServerCatalogue(kdb);
    // Deleting the catalogue also removes its record from the list.
    EXPECT_FALSE(dm->tables().cdsKDB_0->locate("ID_NR", {Value(std::int64_t{kdb})}));

    // A record saved by another session counts as changed by others; one saved only by this one does not.
    ASSERT_TRUE(dm->openCatalogue(3));
    const auto id = dm->newRecord();
    dm->tables().cdsRecord->setValue("TOPIC", "mine");
    dm->tables().cdsRecord->post();
    // Two saves by this session alone: neither makes the record changed by others.
    dm->applyPendingUpdates(false);
    ASSERT_TRUE(dm->locateRecordByNumber(id));
    dm->tables().cdsRecord->edit();
    dm->tables().cdsRecord->setValue("TOPIC", "still mine");
    dm->tables().cdsRecord->post();
    dm->applyPendingUpdates(false);
    ASSERT_TRUE(dm->locateRecordByNumber(id));
    EXPECT_FALSE(dm->recordChangedByOthers());
    ASSERT_NO_FATAL_FAILURE(saveAsBert(id, "TOPIC", "bert's"));
    // The log table is reread so the other session's save becomes visible.
    dm->openOrRefresh(*dm->tables().cdsRecordLog);
    ASSERT_TRUE(dm->locateRecordByNumber(id));
    EXPECT_TRUE(dm->recordChangedByOthers());
}

TEST_F(TeamModule, ASaveWithNothingPendingStillCommitsTwiceAndALinkedRecordGoesInTheSecondPass) {
    auto settings = settingsFor("anna");
    auto dm = module(*settings, "anna");
    ASSERT_TRUE(dm->startOnline());
    ASSERT_TRUE(dm->openCatalogue(3));
    reads.clear();
    EXPECT_EQ(dm->applyPendingUpdates(false), 0);
    // Both passes commit even when nothing is pending.
    EXPECT_EQ(reads["commit"], 2);
    EXPECT_GE(reads["dspRecord"] + reads["dspRecordLog"], 1); // and the view is refreshed

    // A record with links and tree rows, deleted together with them: the server refuses the record in the
    // first pass (its links are still there) and takes it in the second, after the links.
    Dataset& links = *dm->tables().cdsAttach;
    // Unfiltered so every row is walked, not only those of the current record.
    links.setFiltered(false);
    links.first();
    const auto record = links.value("RECORD_ID");
    for (Dataset* t : {&links, dm->tables().cdsTree.get()}) {
        t->setFiltered(false);
        // Links name their record in RECORD_ID, tree rows in DATASET.
        const char* field = t == &links ? "RECORD_ID" : "DATASET";
        // The cursor advances only on kept rows; after a delete the loop looks at the row now
        // under the cursor.
        for (t->first(); !t->eof();)
            if (compareValues(t->value(field), record) == 0)
                t->deleteRecord();
            else
                t->next();
    }
    ASSERT_TRUE(dm->tables().cdsRecord->locate("ID", {record}));
    // Deleted last, after its links and tree rows, all sent in one save.
    dm->tables().cdsRecord->deleteRecord();
    EXPECT_EQ(dm->applyPendingUpdates(false), 0);
    EXPECT_FALSE(dm->hasPendingChanges());
    SqliteStore store(database);
    // 120 records less the deleted one.
    EXPECT_EQ(store.count("RECORDS", 3), 119);
}

TEST_F(TeamModule, ForcedOfflineKeepsTheCachedCataloguesAndTheirRights) {
    kdbStates() = KdbStates{};
    auto settings = settingsFor("anna");
    auto dm = module(*settings, "anna");
    ASSERT_TRUE(dm->startOnline());
    ASSERT_TRUE(dm->openCatalogue(3));
    ASSERT_TRUE(dm->openCatalogue(0));
    dm->loadRights(true);
    // Going offline by force also stops the watchdog and stores the offline state in the settings.
    dm->forceOffline();
    EXPECT_FALSE(dm->session().online);
    EXPECT_FALSE(dm->session().wantOnline);
    EXPECT_FALSE(timers.last->running());
    EXPECT_EQ(settings->readNumber("TEAMClient", "OnlineState", 1), 0);
    EXPECT_EQ(kdbStates().rightsOf(3), 3); // a cached catalogue, at most read-write offline
    // A catalogue not in the cache gets the lowest rights here.
    EXPECT_EQ(kdbStates().rightsOf(4), 1); // not in the cache
    // Offline, the catalogue still opens from the cache.
    ASSERT_TRUE(dm->openCatalogue(3));
    EXPECT_EQ(dm->tables().cdsRecord->rowCount(), 120);
}

TEST_F(TeamModule, AChangedMemoStencilIsAPendingChangeAndIsStoredWithTheCatalogue) {
    auto settings = settingsFor("anna");
    auto dm = module(*settings, "anna");
    ASSERT_TRUE(dm->startOnline());
    ASSERT_TRUE(dm->openCatalogue(3));
    // With no stencil stored for the catalogue, the default text is used.
    EXPECT_EQ(dm->memoStencil().text(), "#%RECNO%: %TITLE%, %AUTHOR%, %DATE%"); // none stored yet
    EXPECT_EQ(dm->memoStencil().catalogue(), 3);
    EXPECT_FALSE(dm->hasPendingChanges());
    // Changing the stencil text alone makes the module report pending changes.
    dm->memoStencil().setText("Imported: %TITLE%");
    EXPECT_TRUE(dm->hasPendingChanges());
    EXPECT_EQ(dm->applyPendingUpdates(false), 0);
    EXPECT_FALSE(dm->hasPendingChanges());

    auto bertSettings = settingsFor("bert");
    auto bert = module(*bertSettings, "bert");
    ASSERT_TRUE(bert->startOnline());
    ASSERT_TRUE(bert->openCatalogue(3));
    // Another user's client reads the saved stencil from the server and sees it as unchanged.
    EXPECT_EQ(bert->memoStencil().text(), "Imported: %TITLE%");
    EXPECT_FALSE(bert->memoStencil().modified());
}

TEST_F(TeamModule, ASkippedConflictStaysPendingThroughTheRefreshAndAForcedSaveWritesOnlyItsField) {
    auto settings = settingsFor("anna");
    auto dm = module(*settings, "anna");
    Prompt prompt;
    // Skipped conflicts stay pending instead of being cancelled.
    prompt.answer = ReconcileAction::Skip;
    dm->setReconcilePrompt(&prompt);
    ASSERT_TRUE(dm->startOnline());
    ASSERT_TRUE(dm->openCatalogue(3));
    Dataset& mine = *dm->tables().cdsRecord;
    mine.first();
    const auto number = static_cast<std::int32_t>(mine.value("ID_NR").toInt());
    ASSERT_NO_FATAL_FAILURE(saveAsBert(number, "TOPIC", "bert's title"));
    // The other session changes two fields of the same record, one of them the field edited below.
    ASSERT_NO_FATAL_FAILURE(saveAsBert(number, "NOTEDUEDATE", "bert's note"));

    ASSERT_TRUE(dm->locateRecordByNumber(number));
    mine.edit();
    mine.setValue("TOPIC", "anna's title");
    mine.post();
    // A positive result means updates were left unapplied.
    EXPECT_GT(dm->applyPendingUpdates(false), 0);
    ASSERT_FALSE(prompt.asked.empty());
    EXPECT_TRUE(dm->hasPendingChanges());
    ASSERT_TRUE(dm->locateRecordByNumber(number));
    EXPECT_EQ(mine.value("TOPIC").toString(), "anna's title"); // the refresh kept it

    // Forced, the save writes this client's field over the server's.
    EXPECT_EQ(dm->applyPendingUpdates(true), 0);
    EXPECT_FALSE(dm->hasPendingChanges());
    Dataset& records = *dm->tables().cdsRecord;
    ASSERT_TRUE(dm->locateRecordByNumber(number));
    EXPECT_EQ(records.value("TOPIC").toString(), "anna's title");
    // Only the changed field was sent: the other session's note remains.
    EXPECT_EQ(records.value("NOTEDUEDATE").toString(), "bert's note");

    // Closing the module ends the server session and keeps the session values for the next start.
    const int sessionId = dm->session().lastSessionId;
    // Destroying the module ends the server session and writes the session values to the settings.
    dm.reset();
    EXPECT_EQ(settings->readNumber("TEAMClient", "LastSessionID", -1), sessionId);
    EXPECT_EQ(settings->readNumber("TEAMClient", "OnlineState", -1), 1);
    auto again = module(*settings, "anna");
    // The next client starts online again from the stored values.
    EXPECT_TRUE(again->startOnline());
}

TEST_F(TeamModule, OpeningAllTablesCountsEveryAttachmentAndTheHighestNumberStaysInTheCatalogue) {
    auto settings = settingsFor("anna");
    auto dm = module(*settings, "anna");
    ASSERT_TRUE(dm->startOnline());
    ASSERT_TRUE(dm->openCatalogue(3));
    dm->openAllTables();
    Dataset& attachments = *dm->tables().cdsAttachment;
    attachments.setFiltered(false);
    // Counted unfiltered, so attachments of every record are included.
    const int all = attachments.recordCount();
    ASSERT_GT(all, 1);
    EXPECT_EQ(dm->attachmentCount(), all);
    EXPECT_EQ(dm->getAttachmentViewMode(), 0);

    // Numbers that lag behind the rows still give a number past every row; other catalogues do not count.
    attachments.setLogChanges(false);
    for (attachments.first(); !attachments.eof(); attachments.next()) {
        attachments.edit();
        // Every number lags behind the rows: all are 1.
        attachments.setValue("ID_NR", 1);
        attachments.post();
    }
    attachments.last();
    attachments.edit();
    attachments.setValue("KDB_ID", 4);
    // The last row moves to catalogue 4 with a high number, which must not count.
    attachments.setValue("ID_NR", 9999);
    attachments.post();
    // Counts only catalogue 3's rows: e.g. with 5 attachments, 4 remain there, all numbered 1, and
    // the result is 4.
    EXPECT_EQ(dm->highestAttachmentNr(), all - 1);
}

TEST_F(TeamModule, ACombinedViewShowsEachCataloguesTreeAndSavesItsRows) {
    auto settings = settingsFor("anna");
    auto dm = module(*settings, "anna");
    ASSERT_TRUE(dm->startOnline());
    dm->loadRights(true);
    Dataset& list = *dm->tables().cdsRecord;
    // Finds a catalogue's record in the catalogue list and returns its ID, which tree nodes hold
    // as their value.
    auto idOf = [&](int kdb) {
        EXPECT_TRUE(list.locate("ID_NR", {Value(std::int64_t{kdb})}));
        return list.value("ID").toInt();
    };
    NodeTree view;
    // Nodes for catalogues go under a frame node below a root.
    TreeNode* frame = view.addChild(view.addChild(nullptr, "Catalogues"), "Team");
    for (const auto& [text, kdb] : {std::pair{"three", 3}, std::pair{"four", 4}})
        view.setValue(view.addChild(frame, text), idOf(kdb));
    // Catalogue 3 appears a second time, one level deeper.
    view.setValue(view.addChild(view.addChild(frame, "again"), "three again"), idOf(3));
    MultiTree multi(view, *dm->tables().cdsTree, 4, view.first(), *dm->tables().cdsTreeTemp);
    TeamCombinedCatalogues source(*dm);
    // Each catalogue is loaded once and listed once, even though 3 appears twice.
    EXPECT_EQ(loadCombinedBranch(multi, frame, source), (std::vector<int>{3, 4}));

    TreeNode* three = view.first()->child(0);
    TreeNode* four = view.first()->child(1);
    TreeNode* threeAgain = view.first()->child(2)->child(0);
    std::size_t rowsOfThree = 0, rowsOfFour = 0;
    {
        SqliteStore store(database);
        rowsOfThree = static_cast<std::size_t>(store.count("TREE", 3));
        rowsOfFour = static_cast<std::size_t>(store.count("TREE", 4));
    }
    // Counts a node and every node after it in pre-order that is still below it.
    auto branchSize = [&](TreeNode* top) {
        std::size_t n = 0;
        for (TreeNode* x = view.nextInPreOrder(top); x && top->isAncestorOf(x); x = view.nextInPreOrder(x))
            ++n;
        return n + 1;
    };
    EXPECT_EQ(kdbOfNode(three), 3);
    EXPECT_EQ(kdbOfNode(four), 4);
    EXPECT_EQ(branchSize(three), rowsOfThree);
    EXPECT_EQ(branchSize(threeAgain), rowsOfThree);
    // Each branch holds as many nodes as its catalogue has tree rows on the server, the repeated
    // branch too.
    EXPECT_EQ(branchSize(four), rowsOfFour);

    TreeNode* category = four->lastChild();
    // A category node, not a record, so renaming it changes a tree row.
    ASSERT_FALSE(isRecordNode(category));
    multi.renameNode(category, "renamed in the combined view");
    // One tree row was written back.
    EXPECT_EQ(multi.writeAll(dm->treeRows()), 1);
    EXPECT_EQ(dm->applyPendingUpdates(false), 0);

    // A fresh client of the same user finds the rename in catalogue 4's rows on the server.
    dm.reset();
    // Separate settings give a client with its own cache, so it reads from the server.
    auto otherSettings = settingsFor("anna elsewhere");
    auto elsewhere = module(*otherSettings, "anna");
    ASSERT_TRUE(elsewhere->startOnline());
    ASSERT_TRUE(elsewhere->openCatalogue(4));
    EXPECT_TRUE(
        elsewhere->tables().cdsTree->locate("NAME", {Value(std::string("renamed in the combined view"))}));
    // The rename changed a row and added none.
    EXPECT_EQ(static_cast<std::size_t>(elsewhere->tables().cdsTree->recordCount()), rowsOfFour);
}

TEST_F(TeamModule, SavingACatalogueWritesTheTreeFromTheViewAndTheRecordsAndCachesIt) {
    auto settings = settingsFor("anna");
    auto dm = module(*settings, "anna");
    ASSERT_TRUE(dm->startOnline());
    ASSERT_TRUE(dm->openCatalogue(3));
    NodeTree view;
    // Builds the view from the catalogue's tree rows.
    tree_table::loadTree(view, *dm->tables().cdsTree);
    TreeNode* category = view.first()->lastChild();
    ASSERT_NE(category, nullptr);
    view.setText(category, "renamed in the view");
    Dataset& records = *dm->tables().cdsRecord;
    records.first();
    const Value id = records.value("ID");
    records.edit();
    records.setValue("TOPIC", "saved with the tree");
    records.post();
    // The countdown reads the session, the tree state and the tree lock through these closures.
    TreeChangeCountdown::Hooks hooks;
    hooks.online = [&] { return dm->session().online; };
    hooks.treeState = [&] { return dm->queryTreeState(); };
    hooks.lockTree = [&] { dm->lockTreeForChange(); };
    TreeChangeCountdown countdown(timers, hooks);
    // A running countdown lets the test check that saving ends it.
    ASSERT_TRUE(countdown.begin());

    // Saving writes the tree from the view and the records, ends the countdown and caches the
    // catalogue.
    EXPECT_TRUE(saveCatalogue(*dm, view, &countdown));
    EXPECT_FALSE(countdown.pending());
    EXPECT_FALSE(dm->hasPendingChanges());
    EXPECT_TRUE(dm->cache()->isCached(3));
    EXPECT_EQ(records.value("ID").toInt(), id.toInt()); // back on the record

    dm.reset();
    auto otherSettings = settingsFor("anna elsewhere");
    auto elsewhere = module(*otherSettings, "anna");
    ASSERT_TRUE(elsewhere->startOnline());
    ASSERT_TRUE(elsewhere->openCatalogue(3));
    EXPECT_TRUE(elsewhere->tables().cdsTree->locate("NAME", {Value(std::string("renamed in the view"))}));
    EXPECT_TRUE(elsewhere->tables().cdsRecord->locate("TOPIC", {Value(std::string("saved with the tree"))}));
}

// Keeps each question it is asked and answers all of them with the set answer.
struct ScriptedQuestions : Questions {
    std::vector<std::string> asked;
    Answer answer = Answer::Yes;
    Answer ask(const std::string& text, bool) override {
        asked.push_back(text);
        return answer;
    }
};

TEST_F(TeamModule, ACatalogueOpensFromTheListAndGoingBackAsksToSavePendingChanges) {
    auto settings = settingsFor("anna");
    auto dm = module(*settings, "anna");
    ASSERT_TRUE(dm->startOnline());
    dm->loadRights(true);
    NodeTree view;
    // No hooks: this test does not use the countdown's checks.
    TreeChangeCountdown countdown(timers, {});
    ScriptedQuestions questions;
    CatalogueSwitch switcher(*dm, view, countdown, questions);
    Dataset& list = *dm->tables().cdsRecord;
    ASSERT_TRUE(list.locate("ID_NR", {Value(std::int64_t{3})}));
    const auto recordOfThree = static_cast<std::int32_t>(list.value("ID").toInt());

    // Opens catalogue 3 by its record's ID in the list; nothing is pending, so nothing is asked.
    ASSERT_TRUE(switcher.openFromList(recordOfThree, false, "list"));
    EXPECT_EQ(dm->currentCatalogue(), 3);
    EXPECT_TRUE(questions.asked.empty());
    Dataset& records = *dm->tables().cdsRecord;
    records.first();
    records.edit();
    records.setValue("TOPIC", "kept by going back");
    records.post();

    questions.answer = Answer::Cancel;
    // Cancel keeps catalogue 3 open and refuses the switch.
    EXPECT_FALSE(switcher.backToList(true, true, "Three"));
    EXPECT_EQ(dm->currentCatalogue(), 3);
    questions.answer = Answer::Yes;
    // Yes saves, returns to the list and leaves the cursor on catalogue 3's record.
    ASSERT_TRUE(switcher.backToList(dm->hasPendingChanges(), true, "Three"));
    EXPECT_EQ(questions.asked.back(), "Save changes in DB Three?");
    EXPECT_EQ(dm->currentCatalogue(), 0);
    EXPECT_EQ(dm->tables().cdsRecord->value("ID").toInt(), recordOfThree);

    ASSERT_TRUE(switcher.openFromList(recordOfThree, false, "list"));
    // The edit was saved before going back, so reopening finds it.
    EXPECT_TRUE(dm->tables().cdsRecord->locate("TOPIC", {Value(std::string("kept by going back"))}));
}

} // namespace
} // namespace kivo::testing
