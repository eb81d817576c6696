// The team window's controller against a real server: the catalogue list at the start, opening a
// catalogue from it and going back, the tree selection, the record history, sorting, the tree-change
// countdown, the enabling of the commands, a lost server and closing the window.
#include "client/offline/cache_identity.h"
#include "client/offline/sqlite_storage.h"
#include "common/privilege.h"
#include "server/storage/sqlite_store.h"
#include "team_main_fixture.h"

namespace kivo::testing {
namespace {

TEST_F(TeamMainWindow, StartShowsTheCatalogueListAndACatalogueOpensFromItWithItsTree) {
    ASSERT_NO_FATAL_FAILURE(startAs("anna"));
    EXPECT_EQ(view.captions.back(), listCaption);
    EXPECT_TRUE(main->catalogueListOpen());
    // The list's tree has a node for each of its tree rows (the test server keeps none).
    EXPECT_EQ(main->nodes().count(), static_cast<std::size_t>(dm->tables().cdsTree->recordCount()));
    EXPECT_EQ(main->nodes().selected(), main->nodes().first());
    EXPECT_GT(main->currentRecordId(), 0);
    EXPECT_EQ(main->currentRecordId(), currentId());

    const std::string name = listTopicOf(3);
    ASSERT_TRUE(openFromList(3));
    EXPECT_EQ(dm->currentCatalogue(), 3);
    EXPECT_FALSE(main->catalogueListOpen());
    EXPECT_EQ(main->catalogueName(), name);
    EXPECT_EQ(view.captions.back(), name);
    EXPECT_FALSE(view.busy.back());
    // The tree is the catalogue's: categories with record leaves, every leaf a record of the catalogue.
    EXPECT_EQ(main->nodes().count(), static_cast<std::size_t>(dm->tables().cdsTree->recordCount()));
    EXPECT_EQ(main->nodes().selected(), main->nodes().first());
    ASSERT_NE(category(), nullptr);
    const auto leaves = nodesWhere(isRecordNode);
    ASSERT_FALSE(leaves.empty());
    for (TreeNode* leaf : leaves)
        EXPECT_TRUE(records().locate("ID", {Value(leaf->value())})) << leaf->text();
    records().first();
    EXPECT_EQ(main->currentRecordId(), currentId());
}

TEST_F(TeamMainWindow, ASettledTreeSelectionMovesTheRecordCursorOnlyForARecordLeaf) {
    ASSERT_NO_FATAL_FAILURE(startAs("anna"));
    ASSERT_TRUE(openFromList(3));
    const auto leaves =
        nodesWhere([&](const TreeNode* n) { return isRecordNode(n) && n->value() != currentId(); });
    ASSERT_FALSE(leaves.empty());
    TreeNode* leaf = leaves.back();
    const std::int32_t before = currentId();

    main->nodes().select(leaf);
    main->treeSelectionChanged();
    EXPECT_EQ(currentId(), before); // not before the selection settled
    EXPECT_EQ(main->settleTimer().interval(), TeamMain::treeSettleMs);
    ASSERT_TRUE(tick(main->settleTimer()));
    EXPECT_FALSE(main->settleTimer().running());
    EXPECT_EQ(currentId(), leaf->value());
    EXPECT_EQ(main->currentRecordId(), leaf->value());

    // A category stands for no record: the cursor stays where it is.
    TreeNode* node = category();
    ASSERT_NE(node, nullptr);
    main->nodes().select(node);
    main->treeSelectionChanged();
    ASSERT_TRUE(tick(main->settleTimer()));
    EXPECT_EQ(currentId(), leaf->value());
    EXPECT_EQ(main->currentRecordId(), leaf->value());
}

TEST_F(TeamMainWindow, TheHistoryStepsBackAndForwardAndANewVisitGoesToTheFront) {
    ASSERT_NO_FATAL_FAILURE(startAs("anna"));
    ASSERT_TRUE(openFromList(3));
    std::vector<std::int32_t> ids;
    for (int row = 2; row < 7; ++row)
        ids.push_back(static_cast<std::int32_t>(records().rowAt(row).value("ID").toInt()));
    const auto visit = [&](std::int32_t id) {
        ASSERT_TRUE(records().locate("ID", {Value(std::int64_t{id})}));
    };
    const std::int32_t a = ids[0], b = ids[1], c = ids[2], d = ids[3], e = ids[4];
    for (std::int32_t id : {a, b, c})
        ASSERT_NO_FATAL_FAILURE(visit(id));
    EXPECT_EQ(main->history().entries().front(), c);
    const auto recorded = main->history().entries().size();

    main->historyBack();
    main->historyBack();
    EXPECT_EQ(currentId(), a);
    main->historyForward();
    EXPECT_EQ(currentId(), b);
    EXPECT_EQ(main->history().entries().size(), recorded); // the steps are no visits

    ASSERT_NO_FATAL_FAILURE(visit(d));
    EXPECT_EQ(main->history().entries().front(), d);
    EXPECT_EQ(main->history().position(), 0u);
    EXPECT_FALSE(main->history().canGoForward());
    main->historyBack();
    EXPECT_EQ(currentId(), c); // the newest before d

    // Each step back to the oldest record, the ones the catalogue opened on included, moves the cursor, and
    // a move after the last step is recorded again.
    while (main->history().canGoBack()) {
        const std::int32_t from = currentId();
        main->historyBack();
        EXPECT_NE(currentId(), from) << "at history position " << main->history().position();
    }
    ASSERT_NO_FATAL_FAILURE(visit(e));
    EXPECT_EQ(main->history().entries().front(), e);
    EXPECT_EQ(main->history().position(), 0u);
}

TEST_F(TeamMainWindow, SortingByAColumnTitleStartsAscendingAndThenTurns) {
    ASSERT_NO_FATAL_FAILURE(startAs("anna"));
    ASSERT_TRUE(openFromList(3));
    struct Click {
        const char* title;
        const char* index;
    };
    for (const Click& click : {Click{"StatusText", "Asc_STATUS"}, Click{"StatusText", "Desc_STATUS"},
                               Click{"StatusText", "Asc_STATUS"}, Click{"TOPIC", "Asc_TOPIC"},
                               Click{"StatusText", "Asc_STATUS"}}) {
        SCOPED_TRACE(std::string(click.title) + " -> " + click.index);
        main->sortByTitle(click.title);
        EXPECT_EQ(records().indexName(), click.index);
        EXPECT_EQ(records().recNo(), 1);
        const std::string field = std::string(click.index).substr(std::string(click.index).find('_') + 1);
        const int order = compareValues(records().rowAt(0).value(field),
                                        records().rowAt(records().recordCount() - 1).value(field));
        EXPECT_TRUE(std::string(click.index).starts_with("Asc_") ? order <= 0 : order >= 0);
    }
    EXPECT_TRUE(feedback.boxes.empty());
}

TEST_F(TeamMainWindow, GoingBackWithChangesAsksToSaveAndTheSavedEditReachesTheServer) {
    ASSERT_NO_FATAL_FAILURE(startAs("anna"));
    ASSERT_TRUE(openFromList(3));
    const std::string name = main->catalogueName();
    EXPECT_FALSE(main->pendingChanges());
    const std::int32_t edited = editTitleOfFirstLeaf("edited in the window");
    ASSERT_NE(edited, 0);
    EXPECT_TRUE(main->pendingChanges());
    EXPECT_TRUE(noted("KDB change detected"));
    for (TreeNode* leaf : nodesWhere([&](const TreeNode* n) { return recordIdOf(n) == edited; }))
        EXPECT_EQ(leaf->text(), "edited in the window");

    questions.answer = Answer::Cancel;
    EXPECT_FALSE(main->backToCatalogue());
    EXPECT_EQ(dm->currentCatalogue(), 3);
    EXPECT_TRUE(main->pendingChanges());
    ASSERT_EQ(questions.asked.size(), 1u);
    EXPECT_EQ(questions.asked.back().text, "Save changes in DB " + name + "?");
    EXPECT_TRUE(questions.asked.back().withCancel);

    questions.answer = Answer::Yes;
    ASSERT_TRUE(main->backToCatalogue());
    EXPECT_EQ(dm->currentCatalogue(), 0);
    EXPECT_TRUE(main->catalogueListOpen());
    EXPECT_FALSE(main->pendingChanges());
    EXPECT_EQ(view.captions.back(), listCaption);
    EXPECT_EQ(records().value("ID_NR").toInt(), 3); // back on the catalogue's record

    ASSERT_TRUE(openFromList(3));
    EXPECT_TRUE(records().locate("TOPIC", {Value(std::string("edited in the window"))}));
    auto bert = elsewhere("bert", 3);
    ASSERT_TRUE(bert->locateRecordByNumber(static_cast<std::int32_t>(records().value("ID_NR").toInt())));
    EXPECT_EQ(bert->tables().cdsRecord->value("TOPIC").toString(), "edited in the window");
}

// A writer (read and write, no structure) saves a new title online; the record's leaves follow it on the
// server, and nothing of the tree stays pending.
TEST_F(TeamMainWindow, AWriterSavesATitleAndTheLeavesFollowIt) {
    setRights(carl, 3, privilege::readWrite);
    ASSERT_NO_FATAL_FAILURE(startAs("carl"));
    ASSERT_TRUE(openFromList(3));
    main->idleUpdate(1'000'000);
    EXPECT_TRUE(main->treeCurrent());
    EXPECT_TRUE(main->commands().save);
    EXPECT_FALSE(main->commands().structure);
    const std::int32_t edited = editTitleOfFirstLeaf("written by carl");
    ASSERT_NE(edited, 0);
    ASSERT_TRUE(main->save());
    EXPECT_FALSE(main->pendingChanges());
    EXPECT_EQ(dm->tables().cdsTree->changeCount(), 0);
    EXPECT_TRUE(feedback.boxes.empty());

    auto bert = elsewhere("bert", 3);
    Dataset& tree = *bert->tables().cdsTree;
    ASSERT_TRUE(tree.locate("DATASET", {Value(std::int64_t{edited})}));
    EXPECT_EQ(tree.value("NAME").toString(), "written by carl");
}

// A catalogue made from the list is deleted from the list again: the server is asked about that
// catalogue, not about the list the session has open.
TEST_F(TeamMainWindow, ACatalogueIsDeletedFromTheList) {
    ASSERT_NO_FATAL_FAILURE(startAs("anna"));
    view.catalogueName = "Zum Löschen";
    main->createCatalogue();
    const int kdb = dm->currentCatalogue();
    ASSERT_GT(kdb, 0);
    ASSERT_TRUE(main->backToCatalogue());
    ASSERT_TRUE(records().locate("ID_NR", {Value(std::int64_t{kdb})}));
    questions.answer = Answer::Yes;
    main->deleteCatalogue();
    EXPECT_TRUE(feedback.boxes.empty()) << (feedback.boxes.empty() ? "" : feedback.boxes.front());
    EXPECT_FALSE(records().locate("ID_NR", {Value(std::int64_t{kdb})}));
    EXPECT_EQ(SqliteStore(database).count("TREE", kdb), 0);
}

// The on/off-line command while online opens the go-offline dialog over the cached catalogues: rights go
// down to ReadOnly and up to what the server granted, and going offline takes the chosen ones.
TEST_F(TeamMainWindow, GoingOfflineTakesTheChosenCataloguesWithTheChosenRights) {
    ASSERT_NO_FATAL_FAILURE(startAs("anna"));
    ASSERT_TRUE(openFromList(3));
    ASSERT_TRUE(main->backToCatalogue());
    ASSERT_TRUE(dm->cache()->isCached(3));

    view.goOffline = [](GoOffline&) {}; // closed without going offline
    main->toggleOnOffLine();
    EXPECT_TRUE(dm->session().online);
    EXPECT_TRUE(noted("still online mode"));

    std::vector<std::string> texts;
    view.goOffline = [&](GoOffline& dialog) {
        const auto& rows = dialog.rows();
        const auto three = std::find_if(rows.begin(), rows.end(), [](const auto& r) { return r.kdb == 3; });
        ASSERT_NE(three, rows.end());
        const int row = static_cast<int>(three - rows.begin());
        EXPECT_EQ(three->rights, privilege::readWriteStructure);
        EXPECT_GT(three->size, 0);
        for (int i = 0; i < 3; ++i)
            dialog.lowerRights(row);
        EXPECT_EQ(dialog.rows()[static_cast<std::size_t>(row)].rights, privilege::readOnly);
        for (int i = 0; i < 3; ++i)
            dialog.higherRights(row);
        EXPECT_EQ(dialog.rows()[static_cast<std::size_t>(row)].rights, privilege::readWriteStructure);
        dialog.lowerRights(row);
        EXPECT_FALSE(dialog.removeFromCache(-1));
        texts.push_back(dialog.rightsText());
        EXPECT_NE(dialog.statusText(1234567).find("1,234,567 KB"), std::string::npos);
        EXPECT_TRUE(dialog.goOffline());
    };
    main->toggleOnOffLine();
    EXPECT_EQ(texts, (std::vector<std::string>{"0;2;3;3"}));
    EXPECT_FALSE(dm->session().online);
    EXPECT_EQ(settings.front()->readNumber("TEAMClient", "OnlineState", -1), 0);
    EXPECT_EQ(kdbStates().rightsOf(3), privilege::readWrite);
    EXPECT_EQ(kdbStates().rightsOf(0), privilege::readOnly);
    EXPECT_TRUE(main->catalogueListOpen());
    EXPECT_TRUE(feedback.boxes.empty()) << (feedback.boxes.empty() ? "" : feedback.boxes.front());
}

// A taken catalogue changed on the server since it was cached is fetched again before going offline; with
// the server gone it cannot be, and the client stays online without a success message.
TEST_F(TeamMainWindow, GoingOfflineBringsTakenCataloguesUpToDateOrStaysOnline) {
    ASSERT_NO_FATAL_FAILURE(startAs("anna"));
    ASSERT_TRUE(openFromList(3));
    const std::int32_t id = currentId();
    ASSERT_TRUE(main->backToCatalogue());
    ASSERT_TRUE(dm->cache()->isCached(3));
    {
        auto bert = elsewhere("bert", 3);
        ASSERT_TRUE(bert->tables().cdsRecord->locate("ID", {Value(std::int64_t{id})}));
        bert->tables().cdsRecord->edit();
        bert->tables().cdsRecord->setValue("TOPIC", "changed after anna cached it");
        bert->tables().cdsRecord->post();
        ASSERT_EQ(bert->applyPendingUpdates(false), 0);
    }
    dm->loadRights(true); // the catalogue states are one per process: bert's client has set its own
    view.goOffline = [](GoOffline& dialog) { EXPECT_TRUE(dialog.goOffline()); };
    main->toggleOnOffLine();
    ASSERT_FALSE(dm->session().online);
    ASSERT_TRUE(openFromList(3));
    ASSERT_TRUE(records().locate("ID", {Value(std::int64_t{id})}));
    EXPECT_EQ(records().value("TOPIC").toString(), "changed after anna cached it");
}

// A taken catalogue whose cached copy does not read back keeps the client online: the server is told
// nothing and no success is claimed.
TEST_F(TeamMainWindow, GoingOfflineWithAnUnreadableCopyStaysOnline) {
    ASSERT_NO_FATAL_FAILURE(startAs("anna"));
    ASSERT_TRUE(openFromList(3));
    ASSERT_TRUE(main->backToCatalogue());
    ASSERT_TRUE(dm->cache()->isCached(3));
    {
        const std::string file = dm->cache()->fileName();
        const std::int64_t savedAt = dm->cache()->savedAt(3);
        dm->closeCache();
        auto root = SqliteRootStorage::open(file, {});
        root->openStorage("KIVOTeamDB 3 " + cacheStamp(savedAt), {})
            ->openStream("cdsTree", {StorageAccess::ReadWrite, StorageShare::Exclusive, false, true})
            ->writeAll("garbage");
        root->commit();
    }
    ASSERT_TRUE(dm->openCache());
    bool wentOffline = true;
    view.goOffline = [&](GoOffline& dialog) { wentOffline = dialog.goOffline(); };
    main->toggleOnOffLine();
    EXPECT_FALSE(wentOffline);
    EXPECT_TRUE(dm->session().online);
    EXPECT_FALSE(noted("switched to offline mode"));
    EXPECT_TRUE(noted("still online mode"));
    EXPECT_NE(settings.front()->readNumber("TEAMClient", "OnlineState", 1), 0);
}

TEST_F(TeamMainWindow, TheEndOfTheTreeChangeCountdownSavesTheTree) {
    ASSERT_NO_FATAL_FAILURE(startAs("anna"));
    ASSERT_TRUE(openFromList(3));
    ASSERT_TRUE(main->beginTreeChange());
    EXPECT_TRUE(main->treeChange().timer().running());
    EXPECT_EQ(main->treeChange().timer().interval(), TeamMain::Options{}.treeChangedMs);
    ASSERT_FALSE(view.progress.empty());
    EXPECT_TRUE(view.progress.back().visible);
    TreeNode* node = category();
    ASSERT_NE(node, nullptr);
    main->tree().renameNode(node, "renamed before the countdown ended");
    EXPECT_TRUE(main->pendingChanges());
    main->idleUpdate(1000);
    EXPECT_TRUE(view.progress.back().visible);
    EXPECT_EQ(view.progress.back().position, TeamMain::Options{}.treeChangedMs - 1000);

    ASSERT_TRUE(tick(main->treeChange().timer()));
    EXPECT_FALSE(main->treeChange().timer().running());
    EXPECT_FALSE(main->treeChange().pending());
    EXPECT_FALSE(main->pendingChanges());
    EXPECT_FALSE(view.progress.back().visible);
    EXPECT_TRUE(noted("Auto-save finished."));

    auto carl = elsewhere("carl", 3);
    EXPECT_TRUE(
        carl->tables().cdsTree->locate("NAME", {Value(std::string("renamed before the countdown ended"))}));
}

TEST_F(TeamMainWindow, TheCommandsFollowTheOpenCatalogue) {
    ASSERT_NO_FATAL_FAILURE(startAs("anna"));
    struct Step {
        const char* where;
        std::function<bool()> go;
        bool onOffLine, backToCatalogue, combinedViews;
    };
    const std::vector<Step> steps{
        {"the list at the start", [] { return true; }, true, false, true},
        {"catalogue 3", [&] { return openFromList(3); }, false, true, false},
        {"back in the list", [&] { return main->backToCatalogue(); }, true, false, true}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.where);
        ASSERT_TRUE(step.go());
        const command_rules::Commands& c = main->idleUpdate(0);
        EXPECT_EQ(c.onOffLine, step.onOffLine);
        EXPECT_EQ(c.backToCatalogue, step.backToCatalogue);
        EXPECT_EQ(c.combinedViews, step.combinedViews);
        EXPECT_TRUE(c.save);
        EXPECT_EQ(c.onOffState, command_rules::OnOffState::Up);
        ASSERT_FALSE(view.commands.empty());
        EXPECT_EQ(view.commands.back(), c);
        EXPECT_EQ(main->viewPrivilege(), privilege::readWriteStructure);
    }
    EXPECT_TRUE(questions.asked.empty());
}

TEST_F(TeamMainWindow, ACatalogueWithoutRightsIsRefusedAndTheListStays) {
    ASSERT_NO_FATAL_FAILURE(startAs("bert"));
    EXPECT_FALSE(openFromList(4));
    EXPECT_TRUE(noted("WARNING: Unzureichende Rechte zum Öffnen der KIVO! DB #4"));
    EXPECT_EQ(dm->currentCatalogue(), 0);
    EXPECT_TRUE(main->catalogueListOpen());
    EXPECT_EQ(view.captions.back(), listCaption);
    EXPECT_FALSE(main->idleUpdate(0).backToCatalogue);
    EXPECT_TRUE(questions.asked.empty());
}

TEST_F(TeamMainWindow, ALostServerForcesOfflineAndTheCachedCatalogueStillOpens) {
    ASSERT_NO_FATAL_FAILURE(startAs("anna"));
    ASSERT_TRUE(openFromList(3));
    const std::string name = main->catalogueName();
    main->idleUpdate(0);
    EXPECT_TRUE(feedback.boxes.empty());

    // The poll alone only warns; once the watchdog could not get the connection back, the next poll
    // sends the client offline.
    const int interval = TeamMain::Options{}.serverRefreshMs;
    stop();
    main->idleUpdate(interval);
    EXPECT_TRUE(noted("WARNING: Remote KIVO! application server is unavailable!"));
    EXPECT_TRUE(feedback.boxes.empty());
    EXPECT_TRUE(dm->session().online);
    EXPECT_EQ(dm->currentCatalogue(), 3);
    ASSERT_TRUE(tick(dm->watchdog())); // it cannot reconnect
    feedback.boxes.clear();
    main->idleUpdate(2 * interval - 1); // the poll is not due yet
    EXPECT_TRUE(feedback.boxes.empty());
    EXPECT_EQ(dm->currentCatalogue(), 3);
    const command_rules::Commands& c = main->idleUpdate(2 * interval);
    ASSERT_EQ(feedback.boxes.size(), 1u);
    EXPECT_EQ(feedback.boxes.front(),
              "Remote KIVO! application server is unavailable!\r\nForcing Offline mode.");
    EXPECT_FALSE(dm->session().online);
    EXPECT_EQ(dm->currentCatalogue(), 0);
    EXPECT_TRUE(main->catalogueListOpen());
    EXPECT_EQ(view.captions.back(), listCaption);
    EXPECT_EQ(c.onOffState, command_rules::OnOffState::Down);
    EXPECT_FALSE(c.refresh);

    ASSERT_TRUE(main->openCatalogue(3));
    EXPECT_EQ(dm->currentCatalogue(), 3);
    EXPECT_EQ(records().recordCount(), 120);
    EXPECT_EQ(view.captions.back(), name);
    EXPECT_FALSE(nodesWhere(isRecordNode).empty());
}

TEST_F(TeamMainWindow, ClosingAsksOnlyWithChangesAndCancelKeepsTheWindow) {
    ASSERT_NO_FATAL_FAILURE(startAs("anna"));
    ASSERT_TRUE(openFromList(3));
    main->idleUpdate(0);
    EXPECT_TRUE(main->closeRequest(false));
    EXPECT_TRUE(questions.asked.empty());

    ASSERT_NE(editTitleOfFirstLeaf("edited before closing"), 0);
    struct Case {
        Answer answer;
        bool sessionEnding, closes, stillPending;
    };
    for (const Case& c : {Case{Answer::Cancel, false, false, true}, Case{Answer::No, false, true, true},
                          Case{Answer::Yes, true, true, false}}) {
        SCOPED_TRACE(static_cast<int>(c.answer));
        questions.answer = c.answer;
        questions.asked.clear();
        EXPECT_EQ(main->closeRequest(c.sessionEnding), c.closes);
        ASSERT_EQ(questions.asked.size(), 1u);
        EXPECT_EQ(questions.asked[0].title, "Shutdown KIVO!");
        EXPECT_EQ(questions.asked[0].text, "Save changes in DB " + main->catalogueName() + "?");
        EXPECT_EQ(questions.asked[0].withCancel, !c.sessionEnding);
        EXPECT_EQ(dm->hasPendingChanges(), c.stillPending);
    }
}

// A save that fails (here: the server is gone) leaves the user where the edits are: closing and going back
// to the list stop, the edits stay pending, and they are in the cache as well.
TEST_F(TeamMainWindow, AFailedSaveKeepsTheWindowAndTheCatalogueWithTheEdits) {
    ASSERT_NO_FATAL_FAILURE(startAs("anna"));
    ASSERT_TRUE(openFromList(3));
    main->idleUpdate(0);
    ASSERT_NE(editTitleOfFirstLeaf("edited, then the server went away"), 0);
    kill9();
    questions.answer = Answer::Yes;
    EXPECT_FALSE(main->closeRequest(false));
    EXPECT_TRUE(dm->hasPendingChanges());
    EXPECT_FALSE(main->backToCatalogue());
    EXPECT_EQ(dm->currentCatalogue(), 3);
    EXPECT_TRUE(dm->hasPendingChanges());
    EXPECT_TRUE(dm->cache()->hasPendingChanges(3));
    // Without saving, the user may still leave.
    questions.answer = Answer::No;
    EXPECT_TRUE(main->closeRequest(false));
}

} // namespace
} // namespace kivo::testing
