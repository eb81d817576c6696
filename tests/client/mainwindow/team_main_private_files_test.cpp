// Private catalogue files from the team window against a real server: an export replaces the catalogue's
// later content again, a branch export appends below the root, and a replace keeps a backup first.
#include "../../support/scoped_env.h"
#include "../offline/private_file_fixture.h"
#include "client/memo/memo_codec.h"
#include "client/tree/node_kinds.h"
#include "common/privilege.h"
#include "server/storage/sqlite_store.h"
#include "team_main_fixture.h"

#include <algorithm>
#include <filesystem>

namespace kivo::testing {
namespace {

class PrivateFiles : public TeamMainWindow {
protected:
    TypingPrompt prompt;
    std::string file(const std::string& name) { return (clientDir.path() + "/").toStdString() + name; }
    // The catalogue's records on the server as (title, memo) pairs, sorted: what an import must give back.
    std::vector<std::pair<std::string, std::string>> contentOnServer(int kdb = 3) {
        auto stored = catalogue::createDataset(catalogue::recordTable());
        const std::vector<int> only{kdb};
        SqliteStore(database).loadRows(serverTable("RECORDS"), *stored, &only);
        Dataset& r = *stored;
        std::vector<std::pair<std::string, std::string>> rows;
        for (int i = 0; i < r.rowCount(); ++i) {
            const RowRef row = r.rowAt(i);
            rows.emplace_back(row.value("TOPIC").textOrEmpty(),
                              memo::decode(row.value("MEMO").textOrEmpty()));
        }
        std::sort(rows.begin(), rows.end());
        return rows;
    }
};

TEST_F(PrivateFiles, AnExportedCatalogueReplacesLaterChangesAndABackupIsKept) {
    ScopedEnv data("XDG_DATA_HOME", file("data"));
    ASSERT_NO_FATAL_FAILURE(startAs("anna"));
    ASSERT_TRUE(openFromList(3));
    main->nodes().select(main->nodes().first());
    const auto before = contentOnServer();
    ASSERT_FALSE(before.empty());
    ASSERT_TRUE(main->exportToPrivate(file("export.KDB"), prompt));
    // Later work: a title changed and a record added.
    editTitleOfFirstLeaf("changed after the export");
    ASSERT_TRUE(main->save());
    ASSERT_NE(contentOnServer(), before);

    const bool ok = main->importFromPrivate(file("export.KDB"), TeamMain::PrivateImport::Replace, prompt);
    ASSERT_TRUE(ok);
    EXPECT_EQ(contentOnServer(), before);
    EXPECT_FALSE(main->lastBackup().empty());
    EXPECT_TRUE(std::filesystem::exists(main->lastBackup()));
    EXPECT_TRUE(feedback.boxes.empty()) << (feedback.boxes.empty() ? "" : feedback.boxes.front());
}

TEST_F(PrivateFiles, ABranchAppendedHangsBelowTheRootAsANewCategory) {
    ScopedEnv data("XDG_DATA_HOME", file("data"));
    ASSERT_NO_FATAL_FAILURE(startAs("anna"));
    ASSERT_TRUE(openFromList(3));
    TreeNode* branch = category();
    ASSERT_NE(branch, nullptr);
    const std::string name = branch->text();
    int leaves = 0;
    for (const TreeNode* n = main->nodes().nextInPreOrder(branch); n && branch->isAncestorOf(n);
         n = main->nodes().nextInPreOrder(n))
        leaves += isRecordNode(n) ? 1 : 0;
    ASSERT_GT(leaves, 0);
    main->nodes().select(branch);
    ASSERT_TRUE(main->exportToPrivate(file("branch.KDB"), prompt));
    const auto before = contentOnServer();

    const bool ok = main->importFromPrivate(file("branch.KDB"), TeamMain::PrivateImport::Append, prompt);
    ASSERT_TRUE(ok);
    const auto after = contentOnServer();
    EXPECT_EQ(after.size(), before.size() + static_cast<std::size_t>(leaves));
    // Every record before is still there, and the branch's root is a new category below the tree's root.
    EXPECT_TRUE(std::includes(after.begin(), after.end(), before.begin(), before.end()));
    TreeNode* root = main->nodes().first();
    ASSERT_NE(root, nullptr);
    ASSERT_GT(root->childCount(), 0);
    EXPECT_EQ(root->lastChild()->text(), name);
    EXPECT_TRUE(feedback.boxes.empty()) << (feedback.boxes.empty() ? "" : feedback.boxes.front());
}

// A file made into a new team catalogue from the catalogue list: a new number, the file's records, and
// the catalogue it came from untouched.
TEST_F(PrivateFiles, AFileBecomesANewCatalogueAndNoExistingOneIsTouched) {
    ScopedEnv data("XDG_DATA_HOME", file("data"));
    ASSERT_NO_FATAL_FAILURE(startAs("anna"));
    ASSERT_TRUE(openFromList(3));
    main->nodes().select(main->nodes().first());
    const auto three = contentOnServer();
    ASSERT_TRUE(main->exportToPrivate(file("whole.KDB"), prompt));
    ASSERT_TRUE(main->backToCatalogue());
    const int catalogues = records().recordCount();

    ASSERT_TRUE(main->createFromPrivate(file("whole.KDB"), prompt));
    const int kdb = dm->currentCatalogue();
    EXPECT_GT(kdb, 3);
    EXPECT_EQ(contentOnServer(), three);
    EXPECT_EQ(contentOnServer(kdb), three);
    ASSERT_TRUE(main->backToCatalogue());
    EXPECT_EQ(records().recordCount(), catalogues + 1);
    EXPECT_TRUE(feedback.boxes.empty()) << (feedback.boxes.empty() ? "" : feedback.boxes.front());
}

// Replacing the content of a catalogue another user works in is refused before anything changes.
TEST_F(PrivateFiles, ReplacingACatalogueSomeoneElseHasOpenIsRefused) {
    ScopedEnv data("XDG_DATA_HOME", file("data"));
    ASSERT_NO_FATAL_FAILURE(startAs("anna"));
    ASSERT_TRUE(openFromList(3));
    main->nodes().select(main->nodes().first());
    ASSERT_TRUE(main->exportToPrivate(file("export.KDB"), prompt));
    const auto before = contentOnServer();
    auto bert = elsewhere("bert", 3);
    // The catalogue states are one per process: bert's client set its own rights there.
    kdbStates().setRights(3, privilege::readWriteStructure);
    EXPECT_FALSE(main->importFromPrivate(file("export.KDB"), TeamMain::PrivateImport::Replace, prompt));
    ASSERT_FALSE(feedback.boxes.empty());
    EXPECT_NE(feedback.boxes.back().find("held offline by another user"), std::string::npos);
    EXPECT_EQ(contentOnServer(), before);
    EXPECT_TRUE(main->lastBackup().empty());
}

} // namespace
} // namespace kivo::testing
