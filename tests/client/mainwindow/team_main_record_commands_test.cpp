// The team window's record commands against a real server: grid rows dropped on the tree (hung, copied or
// moved), deleting, copying and pasting, clearing records and fields, and a moved record saved and seen by
// another client.
#include "client/memo/memo_codec.h"
#include "client/memo/plain_text.h"
#include "client/memo/rtf_reader.h"
#include "client/tree/kivo_clipboard.h"
#include "team_main_fixture.h"

namespace kivo::testing {
namespace {

// Fixture helpers over the team-window commands fixture. locate() moves the records cursor, so
// topicOf and setField leave the cursor on the record they were given, and later reads of
// records().value() see that row.
class TeamMainRecordCommands : public TeamMainCommands {
protected:
    // The record leaves among node's children, as record IDs.
    static std::vector<std::int64_t> leafValues(const TreeNode* node) {
        std::vector<std::int64_t> values;
        // Only direct children count, in tree order, and sub-categories are skipped, so leaves
        // hung deeper down are never included.
        for (int i = 0; i < node->childCount(); ++i)
            if (isRecordNode(node->child(i))) values.push_back(node->child(i)->value());
        return values;
    }
    std::string topicOf(std::int32_t id) {
        // EXPECT rather than ASSERT because the helper returns a value; if the record is missing,
        // the failure names the id and the topic read is whichever row the cursor was on.
        EXPECT_TRUE(locate(id)) << id;
        return records().value("TOPIC").toString();
    }
    void setField(std::int32_t id, const char* field, const Value& value) {
        // An ASSERT in a void helper ends only this helper, so callers go on after a failed
        // locate; the edit, setValue and post run in that order on the located row.
        ASSERT_TRUE(locate(id));
        records().edit();
        records().setValue(field, value);
        records().post();
    }
    bool historyHas(std::int32_t id) const {
        // Searches every entry whatever the history position, so a record counts as visited even
        // after stepping back past it.
        const auto& entries = main->history().entries();
        return std::find(entries.begin(), entries.end(), id) != entries.end();
    }
};

TEST_F(TeamMainRecordCommands, HangingSelectedRowsAddsALeafForEachAsFirstChildrenOfTheTarget) {
    ASSERT_NO_FATAL_FAILURE(openAs("anna"));
    const std::vector<std::int32_t> ids{newRecordTitled("Hung 1"), newRecordTitled("Hung 2"),
                                        newRecordTitled("Hung 3")};
    TreeNode* target = addCategory(root(), "Target");
    hangInOrder(target, {newRecordTitled("Already there")});
    addCategory(target, "Sub");
    const int rows = records().recordCount();

    // The rows are dropped out of creation order to show that the hung leaves are taken as a set;
    // their order among themselves is not checked.
    ASSERT_NO_FATAL_FAILURE(dropRows(target, TeamMain::RecordDrop::Hang, {ids[1], ids[0], ids[2]}));
    // Three hung leaves plus "Already there" plus "Sub" gives 5, so nothing else was added or
    // lost.
    ASSERT_EQ(target->childCount(), 5);
    // leafValues skips "Sub", and "Already there" is fourth, so after trimming to three only the
    // new leaves remain; sorting drops their order.
    std::vector<std::int64_t> first3 = leafValues(target);
    first3.resize(3);
    std::sort(first3.begin(), first3.end());
    EXPECT_EQ(first3, (std::vector<std::int64_t>{ids[0], ids[1], ids[2]}));
    EXPECT_EQ(target->child(3)->text(), "Already there");
    EXPECT_EQ(target->child(4)->text(), "Sub");
    // Each record was unhung before the drop, so one leaf each shows that no record was hung
    // twice.
    for (std::int32_t id : ids)
        EXPECT_EQ(leavesOf(id).size(), 1u);
    // Hanging links existing records and creates none, so the row count stays the same.
    EXPECT_EQ(records().recordCount(), rows);
    EXPECT_EQ(main->nodes().selected(), target);
    EXPECT_TRUE(main->pendingChanges());
}

// Two records hung elsewhere are dropped on a category: copies of them are hung there; a move deletes the
// sources with their leaves.
TEST_F(TeamMainRecordCommands, CopyingOrMovingRowsOntoACategoryMakesNewRecordsHungThere) {
    ASSERT_NO_FATAL_FAILURE(openAs("anna"));
    struct Case {
        TeamMain::RecordDrop how;
        bool sourcesStay;
    };
    // n gives each case its own titles and category names, so the move case cannot find nodes or
    // records left by the copy case.
    int n = 0;
    for (const Case& c : {Case{TeamMain::RecordDrop::Copy, true}, Case{TeamMain::RecordDrop::Move, false}}) {
        SCOPED_TRACE(c.sourcesStay ? "copy" : "move");
        ++n;
        const std::string title1 = "Source 1 of " + std::to_string(n),
                          title2 = "Source 2 of " + std::to_string(n);
        const std::vector<std::int32_t> sources{newRecordTitled(title1), newRecordTitled(title2)};
        // Only the first source gets a note, so the copy of that one must carry it and the copy of
        // the other needs no such check.
        setField(sources[0], "NOTEDUEDATE", Value(std::string("note of the first")));
        TreeNode* home = addCategory(root(), "Home " + std::to_string(n));
        hangInOrder(home, sources);
        TreeNode* target = addCategory(root(), "Target " + std::to_string(n));
        addCategory(target, "Sub");
        const int rows = records().recordCount();

        ASSERT_NO_FATAL_FAILURE(dropRows(target, c.how, sources));
        // Two new leaves plus "Sub" gives 3.
        ASSERT_EQ(target->childCount(), 3);
        const std::vector<std::int64_t> made = leafValues(target);
        ASSERT_EQ(made.size(), 2u);
        // Of the two records made, exactly one ends up as the current record.
        EXPECT_EQ(std::count(made.begin(), made.end(), main->currentRecordId()), 1);
        std::vector<std::string> titles;
        for (std::int64_t id : made) {
            // Every hung leaf is a newly made record, never one of the sources, even for a move.
            EXPECT_EQ(std::count(sources.begin(), sources.end(), id), 0) << id;
            titles.push_back(topicOf(static_cast<std::int32_t>(id)));
            // topicOf has just located the copy, so this reads its catalogue number, which must be
            // the open catalogue 3.
            EXPECT_EQ(records().value("KDB_ID").toInt(), 3);
            if (titles.back() == title1) {
                EXPECT_EQ(records().value("NOTEDUEDATE").toString(), "note of the first");
            }
        }
        std::sort(titles.begin(), titles.end());
        EXPECT_EQ(titles, (std::vector<std::string>{title1, title2}));
        // The new leaves go in front of the existing sub-category.
        EXPECT_EQ(target->lastChild()->text(), "Sub");
        // A copy adds two rows; a move adds two and deletes the two sources, so the net count is
        // unchanged (rows + 0).
        EXPECT_EQ(records().recordCount(), rows + (c.sourcesStay ? 2 : 0));
        // On a move each source is gone from the dataset, from the tree and from the history; on a
        // copy all three still hold.
        for (std::int32_t id : sources) {
            EXPECT_EQ(locate(id), c.sourcesStay) << id;
            EXPECT_EQ(leavesOf(id).size(), c.sourcesStay ? 1u : 0u) << id;
            EXPECT_EQ(historyHas(id), c.sourcesStay) << id;
        }
        EXPECT_EQ(home->childCount(), c.sourcesStay ? 2 : 0);
    }
}

TEST_F(TeamMainRecordCommands, TheCurrentRecordDroppedOnItsOwnLeafIsNotLinkedToItself) {
    ASSERT_NO_FATAL_FAILURE(openAs("anna"));
    const std::int32_t id = newRecordTitled("Self");
    TreeNode* home = addCategory(root(), "Home");
    hangInOrder(home, {id});
    const std::size_t nodes = nodeCount();
    const int rows = records().recordCount();
    for (TeamMain::RecordDrop how :
         {TeamMain::RecordDrop::Hang, TeamMain::RecordDrop::Copy, TeamMain::RecordDrop::Move}) {
        // Clearing this note slot keeps a warning from the previous drop mode from passing the
        // check for this one.
        status.notes[2].clear();
        // The target is the record's own leaf, so each of Hang, Copy and Move would link the
        // record to itself.
        ASSERT_NO_FATAL_FAILURE(dropRows(home->firstChild(), how, {id}));
        EXPECT_TRUE(noted("WARNING: Can't link record to itself."));
        // Not even Move takes anything away: the node count, the row count and the record all stay
        // as they were.
        EXPECT_EQ(nodeCount(), nodes);
        EXPECT_EQ(records().recordCount(), rows);
        EXPECT_TRUE(locate(id));
    }
}

TEST_F(TeamMainRecordCommands, DeletingRecordsAsksAndNeverTakesTheCatalogueListOrTheLastRecord) {
    ASSERT_NO_FATAL_FAILURE(startAs("anna"));
    const int catalogues = records().recordCount();
    // Only the catalogue list is open here, so even an empty id list is refused with the context
    // warning.
    EXPECT_FALSE(main->deleteRecords({}));
    EXPECT_TRUE(noted("WARNING: Function not allowed in this context"));
    EXPECT_EQ(records().recordCount(), catalogues);

    ASSERT_TRUE(openFromList(3));
    main->idleUpdate(0);
    // Collects every record of catalogue 3; deleting all of them would leave none, so the call is
    // refused before any question is asked.
    std::vector<std::int32_t> all;
    for (int row = 0; row < records().recordCount(); ++row)
        all.push_back(static_cast<std::int32_t>(records().rowAt(row).value("ID").toInt()));
    status.notes[2].clear();
    EXPECT_FALSE(main->deleteRecords(all));
    EXPECT_TRUE(noted("WARNING: Function not allowed in this context"));
    EXPECT_TRUE(questions.asked.empty());
    EXPECT_EQ(records().recordCount(), static_cast<int>(all.size()));

    const std::vector<std::int32_t> doomed{newRecordTitled("Doomed 1"), newRecordTitled("Doomed 2")};
    TreeNode* home = addCategory(root(), "Home");
    hangInOrder(home, doomed);
    // Locating doomed[1] and then doomed[0] puts both in the history and leaves the cursor on
    // doomed[0].
    ASSERT_TRUE(locate(doomed[1]));
    ASSERT_TRUE(locate(doomed[0]));
    ASSERT_TRUE(historyHas(doomed[0]) && historyHas(doomed[1]));
    const int rows = records().recordCount();

    // Answering No asks exactly once, returns false and deletes nothing, and both leaves stay
    // under home.
    questions.answer = Answer::No;
    EXPECT_FALSE(main->deleteRecords(doomed));
    ASSERT_EQ(questions.asked.size(), 1u);
    EXPECT_EQ(questions.asked.back().text, "Delete record(s)?");
    EXPECT_EQ(records().recordCount(), rows);
    EXPECT_EQ(home->childCount(), 2);

    // The cursor is put back on doomed[0] before the confirmed delete; the second question brings
    // the total asked to 2.
    questions.answer = Answer::Yes;
    ASSERT_TRUE(locate(doomed[0]));
    EXPECT_TRUE(main->deleteRecords(doomed));
    EXPECT_EQ(questions.asked.size(), 2u);
    EXPECT_EQ(records().recordCount(), rows - 2);
    EXPECT_EQ(home->childCount(), 0);
    // A confirmed delete also removes the records' leaves and their history entries.
    for (std::int32_t id : doomed) {
        EXPECT_FALSE(locate(id)) << id;
        EXPECT_TRUE(leavesOf(id).empty()) << id;
        EXPECT_FALSE(historyHas(id)) << id;
    }
    EXPECT_TRUE(main->pendingChanges());
}

TEST_F(TeamMainRecordCommands, AUserWhoMayNotChangeTheTreeDeletesNoRecord) {
    // readWrite without the structure right: the delete is refused before any question because it
    // would change the tree.
    setRights(bert, 3, privilege::readWrite);
    ASSERT_NO_FATAL_FAILURE(openAs("bert"));
    ASSERT_EQ(main->recordPrivilege(), privilege::readWrite);
    const int rows = records().recordCount();
    const std::vector<std::int32_t> two{static_cast<std::int32_t>(records().rowAt(0).value("ID").toInt()),
                                        static_cast<std::int32_t>(records().rowAt(1).value("ID").toInt())};
    ASSERT_TRUE(locate(two[0]));
    EXPECT_FALSE(main->deleteRecords(two));
    EXPECT_TRUE(noted("WARNING: Insufficient rights for this action."));
    EXPECT_TRUE(questions.asked.empty());
    EXPECT_EQ(records().recordCount(), rows);
}

TEST_F(TeamMainRecordCommands, PastedRecordsTakeTitleNoteAndDueDateAndStartWithARichStencil) {
    ASSERT_NO_FATAL_FAILURE(openAs("anna"));
    const int emptyRows = records().recordCount();
    // An empty clipboard pastes 0 records and adds no row.
    EXPECT_EQ(main->pasteRecords(), 0);
    EXPECT_TRUE(noted("Invalid or empty clipboard"));
    EXPECT_EQ(records().recordCount(), emptyRows);

    struct Source {
        const char* title;
        const char* memo;
        const char* memoText;
        const char* note;
        std::int64_t due;
    };
    // One source has a rich-text memo and one a plain memo; memoText is the text each copy's memo
    // must still contain.
    const std::vector<Source> sources{
        {"Rich source", R"({\rtf1\ansi\deff0{\fonttbl{\f0 Arial;}}\f0 Copied rich memo\par})",
         "Copied rich memo", "rich note", datetime::make(2031, 5, 17, 10, 30)},
        {"Plain source", "Copied plain memo", "Copied plain memo", "plain note", datetime::make(2029, 1, 2)},
    };
    std::vector<std::int32_t> ids;
    for (const Source& s : sources) {
        ids.push_back(newRecordTitled(s.title));
        ASSERT_TRUE(locate(ids.back()));
        records().edit();
        records().setValue("MEMO", memo::encode(s.memo));
        records().setValue("NOTEDUEDATE", std::string(s.note));
        records().setValue("DUEDATE", s.due);
        records().post();
    }
    ASSERT_TRUE(locate(ids[0]));
    // Copying records switches the clipboard to Records mode, which pasting in another catalogue
    // relies on.
    main->copyRecords(ids);
    EXPECT_EQ(main->clipboard().mode(), KivoClipboard::Mode::Records);

    // Into another catalogue, whose stencil is rich text.
    ASSERT_TRUE(main->backToCatalogue());
    ASSERT_TRUE(openFromList(4));
    const std::string stencil =
        R"({\rtf1\ansi\deff0{\fonttbl{\f0 Times New Roman;}}\f0\fs20 Stencil head\par})";
    // The stencil of catalogue 4 is set to rich text after opening it, so the paste below has to
    // use it.
    dm->memoStencil().setText(stencil);
    const int rows = records().recordCount();
    std::vector<std::int32_t> made;
    // made lists the new IDs in the order of the copied sources; the loop below pairs made[i] with
    // sources[i].
    ASSERT_EQ(main->pasteRecords(&made), 2);
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(records().recordCount(), rows + 2);
    EXPECT_EQ(main->currentRecordId(), made.front());
    for (std::size_t i = 0; i < sources.size(); ++i) {
        SCOPED_TRACE(sources[i].title);
        EXPECT_NE(made[i], ids[i]);
        ASSERT_TRUE(locate(made[i]));
        EXPECT_EQ(records().value("KDB_ID").toInt(), 4);
        EXPECT_EQ(records().value("TOPIC").toString(), sources[i].title);
        EXPECT_EQ(records().value("NOTEDUEDATE").toString(), sources[i].note);
        EXPECT_EQ(records().value("DUEDATE").toInt(), sources[i].due);
        const std::string memo = memo::decode(records().value("MEMO").toString());
        // Even the plain source comes out as rich text, opening with the stencil's text and
        // followed by the copied memo.
        EXPECT_TRUE(memo::isRichText(memo));
        const std::string text = memo::plainText(memo::readMemoText(memo));
        EXPECT_TRUE(text.starts_with("Stencil head")) << text;
        EXPECT_NE(text.find(sources[i].memoText), std::string::npos) << text;
    }
}

TEST_F(TeamMainRecordCommands, ClearedRecordsAreEmptyAndTheirLeavesShowTheirNumber) {
    ASSERT_NO_FATAL_FAILURE(openAs("anna"));
    const std::vector<std::int32_t> ids{newRecordTitled("Clear me 1"), newRecordTitled("Clear me 2")};
    for (std::int32_t id : ids) {
        setField(id, "NOTEDUEDATE", Value(std::string("a note")));
        setField(id, "MEMO", Value(memo::encode("a memo")));
    }
    TreeNode* one = addCategory(root(), "One");
    TreeNode* two = addCategory(root(), "Two");
    // ids[1] is hung under both categories, so two of its leaves must show the new text.
    hangInOrder(one, ids);
    hangInOrder(two, {ids[1]});
    // A record outside the selection keeps its title, which shows that clearing reaches only the
    // given IDs.
    const std::int32_t untouched = newRecordTitled("Not selected");

    ASSERT_TRUE(locate(ids[0]));
    main->clearRecords(ids);
    for (std::int32_t id : ids) {
        SCOPED_TRACE(id);
        ASSERT_TRUE(locate(id));
        // A cleared record has the title "Empty" and null note and memo, and each of its leaves
        // reads e.g. "Record No.: 42" for record 42.
        EXPECT_EQ(records().value("TOPIC").toString(), "Empty");
        EXPECT_TRUE(records().value("NOTEDUEDATE").isNull());
        EXPECT_TRUE(records().value("MEMO").isNull());
        for (TreeNode* leaf : leavesOf(id))
            EXPECT_EQ(leaf->text(), "Record No.: " + std::to_string(id));
    }
    EXPECT_EQ(leavesOf(ids[1]).size(), 2u);
    EXPECT_EQ(topicOf(untouched), "Not selected");
    EXPECT_TRUE(main->pendingChanges());
}

TEST_F(TeamMainRecordCommands, AFieldIsClearedOnlyInAnEditableColumnOfOneRow) {
    ASSERT_NO_FATAL_FAILURE(openAs("anna"));
    const std::int32_t id = newRecordTitled("With a note");
    setField(id, "NOTEDUEDATE", Value(std::string("a note")));
    struct Case {
        bool readOnlyColumn;
        int selectedRows;
        bool cleared;
    };
    // Cases: a read-only column refuses, two selected rows refuse, and only one row in an editable
    // column clears the field.
    for (const Case& c : {Case{true, 1, false}, Case{false, 2, false}, Case{false, 1, true}}) {
        SCOPED_TRACE(std::to_string(c.readOnlyColumn) + " " + std::to_string(c.selectedRows));
        status.notes[2].clear();
        ASSERT_TRUE(locate(id));
        EXPECT_EQ(main->clearField("NOTEDUEDATE", c.readOnlyColumn, c.selectedRows), c.cleared);
        // The context warning appears exactly when the field is not cleared.
        EXPECT_EQ(noted("WARNING: Function not allowed in this context"), !c.cleared);
        ASSERT_TRUE(locate(id));
        EXPECT_EQ(records().value("NOTEDUEDATE").isNull(), c.cleared);
    }
}

TEST_F(TeamMainRecordCommands, MovedRecordsAreSavedHungIntoTheirCategoryForAnotherClient) {
    ASSERT_NO_FATAL_FAILURE(openAs("anna"));
    const std::vector<std::int32_t> sources{newRecordTitled("Moved 1"), newRecordTitled("Moved 2")};
    TreeNode* home = addCategory(root(), "Moved from");
    hangInOrder(home, sources);
    TreeNode* target = addCategory(root(), "Moved into");
    ASSERT_NO_FATAL_FAILURE(dropRows(target, TeamMain::RecordDrop::Move, sources));
    const std::vector<std::int64_t> made = leafValues(target);
    ASSERT_EQ(made.size(), 2u);
    // The save sends the move to the server and leaves nothing pending for the second client to
    // miss.
    ASSERT_TRUE(main->save());
    EXPECT_FALSE(main->pendingChanges());

    RecordingView bertView;
    ScriptedQuestions bertQuestions;
    // A second client for bert in the same process, with its own view and questions but the shared
    // timers, reads what anna saved.
    auto bertDm = module(settingsFor("bert"), "bert");
    ASSERT_TRUE(bertDm->startOnline());
    bertDm->loadRights(true);
    TeamMain bert(*bertDm, timers, bertView, bertQuestions, TeamMain::Options{});
    bert.start();
    ASSERT_TRUE(bert.openCatalogue(3));
    TreeNode* seen = childNamed(bert.nodes().first(), "Moved into");
    ASSERT_NE(seen, nullptr);
    // Both lists are sorted because only which records are hung is compared, not their order.
    std::vector<std::int64_t> hung = leafValues(seen);
    std::vector<std::int64_t> expected = made;
    std::sort(hung.begin(), hung.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(hung, expected);
    Dataset& bertRecords = *bertDm->tables().cdsRecord;
    std::vector<std::string> titles;
    for (std::int64_t id : made) {
        ASSERT_TRUE(bertRecords.locate("ID", {Value(id)}));
        titles.push_back(bertRecords.value("TOPIC").toString());
    }
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, (std::vector<std::string>{"Moved 1", "Moved 2"}));
    // The moved sources no longer exist on the server, and their old category is empty there too.
    for (std::int32_t id : sources)
        EXPECT_FALSE(bertRecords.locate("ID", {Value(std::int64_t{id})})) << id;
    TreeNode* from = childNamed(bert.nodes().first(), "Moved from");
    ASSERT_NE(from, nullptr);
    EXPECT_FALSE(from->hasChildren());
}

} // namespace
} // namespace kivo::testing
