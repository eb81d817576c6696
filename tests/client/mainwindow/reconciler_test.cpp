// The reconciler against a real server: versions of a record saved by two users, taking one over, undoing
// the reconciler's own edits, and clearing the history only once the chosen version is saved.
#include "../team/team_module_fixture.h"
#include "client/mainwindow/catalogue_switch.h"
#include "client/mainwindow/reconciler.h"
#include "server/storage/sqlite_store.h"

namespace kivo::testing {
namespace {

struct Answers : Questions {
    Answer next = Answer::Yes;
    int asked = 0;
    Answer ask(const std::string&, bool) override {
        ++asked;
        return next;
    }
};

class ReconcilerTest : public TeamModule {
protected:
    std::unique_ptr<SettingsStore> settings;
    std::unique_ptr<DmTeam> dm;
    Answers answers;
    std::int32_t number = 0;
    std::int64_t id = 0;

    // anna makes a record and saves three titles of it, bert one in between: four versions, two sessions.
    void SetUp() override {
        TeamModule::SetUp();
        settings = settingsFor("anna");
        dm = module(*settings, "anna");
        ASSERT_TRUE(dm->startOnline());
        ASSERT_TRUE(dm->openCatalogue(3));
        number = dm->newRecord();
        records().setValue("TOPIC", "first");
        records().post();
        ASSERT_EQ(dm->applyPendingUpdates(false), 0);
        setTopic("anna's second");
        ASSERT_NO_FATAL_FAILURE(saveAsBert(number, "TOPIC", "bert's"));
        ASSERT_TRUE(dm->openCatalogue(3));
        setTopic("anna's third");
        ASSERT_TRUE(dm->locateRecordByNumber(number));
        id = records().value("ID").toInt();
    }
    Dataset& records() { return *dm->tables().cdsRecord; }
    void setTopic(const std::string& topic) {
        ASSERT_TRUE(dm->locateRecordByNumber(number));
        records().edit();
        records().setValue("TOPIC", topic);
        records().post();
        ASSERT_EQ(dm->applyPendingUpdates(false), 0);
    }
    std::string topic() {
        EXPECT_TRUE(dm->locateRecordByNumber(number));
        return records().value("TOPIC").toString();
    }
    int lineShowing(Reconciler& r, const std::string& topic) {
        for (std::size_t i = 0; i < r.lines().size(); ++i)
            if (r.lines()[i].recordId == id && r.lines()[i].topic == topic) return static_cast<int>(i);
        ADD_FAILURE() << "no line shows " << topic;
        return -1;
    }
    // The versions catalogue 3's record log holds on the server.
    long long versionsOnServer() { return SqliteStore(database).count("RECORDLOG", 3); }
};

TEST_F(ReconcilerTest, TheViewGroupsAVersionsLinesAndTheTreeShowsTheirDescent) {
    ASSERT_TRUE(dm->recordChangedByOthers());
    Reconciler r(*dm, answers);
    r.activate();
    std::vector<const Reconciler::Line*> mine;
    for (const auto& line : r.lines())
        if (line.recordId == id) mine.push_back(&line);
    ASSERT_GE(mine.size(), 3u);
    // The first line of a group carries no version of its own; each further one the version before it.
    EXPECT_FALSE(mine[0]->logId.has_value());
    for (std::size_t i = 1; i < mine.size(); ++i) {
        ASSERT_TRUE(mine[i]->logId.has_value());
        EXPECT_EQ(*mine[i]->logId, mine[i - 1]->shownLogId);
    }
    const auto& top = r.nodes()[static_cast<std::size_t>(mine[0]->node)];
    EXPECT_EQ(top.parent, -1);
    EXPECT_EQ(top.text.rfind("Rec: " + std::to_string(id) + " - ", 0), 0u);
    int newest = 0;
    for (int n = 0; n < static_cast<int>(r.nodes().size()); ++n)
        if (r.newestVersion(n)) ++newest;
    EXPECT_GE(newest, 1);
    // Selecting a line shows its version in the log and its record in the record table.
    const int bert = lineShowing(r, "bert's");
    r.selectLine(bert);
    EXPECT_EQ(dm->tables().cdsRecordLog->value("TOPIC").toString(), "bert's");
    EXPECT_EQ(records().value("ID").toInt(), id);
    EXPECT_EQ(r.currentTopic(id), "anna's third");
}

TEST_F(ReconcilerTest, AsCurrentTakesTheVersionsContentAndUndoReturnsToTheSnapshot) {
    Reconciler r(*dm, answers);
    r.activate();
    r.selectLine(lineShowing(r, "bert's"));
    ASSERT_TRUE(r.asCurrent());
    EXPECT_EQ(topic(), "bert's");
    EXPECT_EQ(records().value("ID").toInt(), id); // keys are never taken over
    r.selectLine(lineShowing(r, "first"));
    ASSERT_TRUE(r.asCurrent());
    EXPECT_EQ(topic(), "first");
    ASSERT_TRUE(r.undoRecord());
    EXPECT_EQ(topic(), "anna's third");
    // Undo all after several takes rolls all of them back, and only the reconciler's.
    r.selectLine(lineShowing(r, "bert's"));
    ASSERT_TRUE(r.asCurrent());
    EXPECT_TRUE(r.undoAllAndQuit());
    EXPECT_EQ(topic(), "anna's third");
}

TEST_F(ReconcilerTest, AcceptingSavesTheChosenVersionBeforeTheHistoryGoes) {
    const long long before = versionsOnServer();
    ASSERT_GE(before, 3);
    Reconciler r(*dm, answers);
    r.activate();
    r.selectLine(lineShowing(r, "bert's"));
    ASSERT_TRUE(r.asCurrent());
    r.acceptRecord();
    EXPECT_EQ(r.firstLineOf(id), -1);
    r.undoAndRefresh(); // the history comes back; the taken version stays
    EXPECT_GE(r.firstLineOf(id), 0);
    EXPECT_EQ(topic(), "bert's");
    r.acceptRecord();
    ASSERT_TRUE(r.acceptWorkAndQuit());
    EXPECT_EQ(records().changeCount(), 0);
    // The chosen version is on the server; the history of the record is gone except what saving it added.
    auto checkSettings = settingsFor("check");
    auto check = module(*checkSettings, "bert");
    ASSERT_TRUE(check->startOnline());
    ASSERT_TRUE(check->openCatalogue(3));
    ASSERT_TRUE(check->locateRecordByNumber(number));
    EXPECT_EQ(check->tables().cdsRecord->value("TOPIC").toString(), "bert's");
    EXPECT_LT(versionsOnServer(), before);
}

TEST_F(ReconcilerTest, DeleteAllAsksAndDeleteFromHistoryTakesOneVersion) {
    Reconciler r(*dm, answers);
    r.activate();
    const std::size_t lines = r.lines().size();
    r.selectLine(lineShowing(r, "bert's"));
    r.deleteFromHistory();
    EXPECT_EQ(r.lines().size(), lines - 1);
    answers.next = Answer::No;
    EXPECT_FALSE(r.deleteAllAndQuit());
    answers.next = Answer::Yes;
    EXPECT_TRUE(r.deleteAllAndQuit());
    EXPECT_EQ(answers.asked, 2);
    EXPECT_EQ(versionsOnServer(), 0);
    Reconciler again(*dm, answers);
    again.activate();
    EXPECT_EQ(again.firstLineOf(id), -1);
    EXPECT_FALSE(again.undoRecord()); // nothing selected
}

} // namespace
} // namespace kivo::testing
