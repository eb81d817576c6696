/*
 * Tests MultiTree, which shows several catalogues in one node tree as sub-trees and writes edits
 * back to the shared tree dataset, per catalogue. The fixture writes rows for catalogues 3 and 4,
 * then builds a frame whose leaves point at catalogues, with 3 appearing twice. FakeCatalogues
 * answers which catalogue a leaf means and its privilege, and records each combined load. Tests
 * load the frame, then rename, add, move or delete nodes, and check the shown shape, each
 * sub-tree's change log and the rows written.
 */
#include "client/app/kivo_exceptions.h"
#include "client/tree/combined_load.h"
#include "client/tree/multi_tree.h"
#include "client/tree/node_kinds.h"
#include "client/tree/tree_table.h"
#include "tree_fixture.h"

#include <map>

namespace kivo::testing {
namespace {

// Unknown record ids give -1; only catalogue 4 counts as cached; each loadCombined call is
// recorded and succeeds.
struct FakeCatalogues : CombinedCatalogues {
    std::map<std::int64_t, int> catalogueOf;
    std::map<int, int> privileges;
    std::vector<std::vector<int>> loads;
    int catalogueOfRecord(std::int64_t recordId) override {
        auto it = catalogueOf.find(recordId);
        return it == catalogueOf.end() ? -1 : it->second;
    }
    // Checks count first so that asking about an unknown catalogue gives 0 without adding it to
    // the map.
    int privilegeOf(int kdb) override { return privileges.count(kdb) ? privileges[kdb] : 0; }
    bool inCache(int kdb) override { return kdb == 4; }
    bool loadCombined(const std::vector<int>& list) override {
        loads.push_back(list);
        return true;
    }
};

class MultiTreeTest : public TreeFixture {
protected:
    MultiTreeTest() {
        // Catalogues 3 and 4 as the writer leaves them.
        category(3, 0, "Three", 0, 0);
        category(3, 1, "A", 1, 0);
        recordRow(3, 2, "r", 2, 1, record(3, 5));
        category(4, 0, "Four", 0, 0);
        category(4, 1, "X", 1, 0);
        // The frame from the catalogue of catalogues: catalogue 3 at two places.
        TreeNode* root = nodes.addChild(nullptr, "Catalogues");
        nodes.setValue(root, composeId(0, 1, 0));
        frame = nodes.addChild(root, "Team");
        nodes.setValue(frame, composeId(0, 1, 0));
        // Leaves are valued composeId(0, 1, kdb), and source.catalogueOf maps exactly these values
        // to 3 and 4.
        leaf(frame, "three", 3);
        leaf(frame, "four", 4);
        TreeNode* again = nodes.addChild(frame, "again");
        nodes.setValue(again, composeId(0, 1, 0));
        leaf(again, "three too", 3);
        source.catalogueOf = {{composeId(0, 1, 3), 3}, {composeId(0, 1, 4), 4}};
        source.privileges = {{3, 4}, {4, 3}};
        multi = std::make_unique<MultiTree>(nodes, *tree, 4, nodes.first(), *spare);
    }
    void leaf(TreeNode* parent, const std::string& text, int kdb) {
        TreeNode* n = nodes.addChild(parent, text);
        nodes.setValue(n, composeId(0, 1, kdb));
        nodes.setImage(n, tree_icon::record);
    }
    // Merging right after switching the log on means loading leaves no changes behind, so
    // changeCount counts only the edits that follow.
    void startLogging() {
        tree->setLogChanges(true);
        tree->mergeChangeLog();
    }

    TreeNode* frame = nullptr;
    FakeCatalogues source;
    std::unique_ptr<Dataset> spare = catalogue::createDataset(catalogue::treeTwin());
    std::unique_ptr<MultiTree> multi;
};

TEST_F(MultiTreeTest, ACatalogueAtTwoPlacesIsLoadedOnceAndShownAtBoth) {
    // Catalogues come back in first-seen order, and 3 is loaded once even though two leaves point
    // at it.
    EXPECT_EQ(loadCombinedBranch(*multi, frame, source), (std::vector<int>{3, 4}));
    ASSERT_EQ(source.loads.size(), 1u);
    EXPECT_EQ(shape(),
              "Team\n  Three\n    A\n      *r\n  Four\n    X\n  again\n    Three\n      A\n        *r\n");
    EXPECT_TRUE(multi->isCombined());
    EXPECT_EQ(multi->subTreeCount(), 2);
    EXPECT_EQ(multi->firstSubTreeCatalogue(), 3);
    // Privileges: 0 gives readOnly, 3 gives 4 from source, and catalogue 9, which is not loaded,
    // is denied.
    EXPECT_EQ(multi->privilegeOf(0), privilege::readOnly);
    EXPECT_EQ(multi->privilegeOf(3), 4);
    EXPECT_EQ(multi->privilegeOf(9), privilege::deny);
    EXPECT_TRUE(multi->isRootNode(nodes.first()));
    EXPECT_TRUE(multi->isRootNode(find("Four")));
    EXPECT_FALSE(multi->isRootNode(find("X")));

    // A rename under the second appearance shows under the first, and only that row is written.
    TreeNode* second = nodes.nodeAt(8);
    ASSERT_EQ(second->text(), "A");
    startLogging();
    multi->renameNode(second, "A renamed");
    EXPECT_EQ(shape(),
              "Team\n  Three\n    A renamed\n      *r\n  Four\n    X\n  again\n    Three\n      A renamed\n"
              "        *r\n");
    // Both appearances share one row of catalogue 3, so a single row is written.
    EXPECT_EQ(multi->writeAll(rows), 1);
    EXPECT_EQ(tree->changeCount(), 1);
    EXPECT_TRUE(tree->locate("NAME", {Value(std::string("A renamed"))}));
    EXPECT_EQ(tree->value("KDB_ID").toInt(), 3);
}

TEST_F(MultiTreeTest, RenamingAMountRenamesTheCataloguesRootRowAndEditsAreLogged) {
    loadCombinedBranch(*multi, frame, source);
    startLogging();
    multi->renameNode(find("Four"), "Four renamed");
    // The row with KDB_ID 4 and ID_NR 0 is catalogue 4's root row.
    ASSERT_TRUE(tree->locate("KDB_ID;ID_NR", {Value(std::int64_t{4}), Value(std::int64_t{0})}));
    EXPECT_EQ(tree->value("NAME").toString(), "Four renamed");
    SubTree* four = multi->subTreeOf(4);
    ASSERT_NE(four, nullptr);
    ASSERT_EQ(four->changes().size(), 1u);
    EXPECT_EQ(four->changes()[0].kind, TreeChange::Kind::Edit);
    // The edit is logged in catalogue 4's sub-tree with the text from before it.
    EXPECT_EQ(four->changes()[0].before.text, "Four");

    // A new category under X is logged with catalogue 4 and written with its rows only.
    TreeNode* made = multi->addChild(find("X"), "X1");
    nodes.setValue(made, composeId(4, 1, 0));
    EXPECT_EQ(four->changes().back().kind, TreeChange::Kind::Insert);
    EXPECT_EQ(multi->writeAll(rows), 1); // the root row was already renamed; one row inserted
    // 3 rows of catalogue 3 plus 2 of catalogue 4 plus the inserted X1 make 6.
    EXPECT_EQ(tree->recordCount(), 6);
}

TEST_F(MultiTreeTest, MovesLogDeletesChildrenFirstThenInsertsInPreOrder) {
    loadCombinedBranch(*multi, frame, source);
    SubTree* three = multi->subTreeOf(3);
    const auto before = three->changes().size();
    TreeNode* a = nodes.nodeAt(2);
    ASSERT_EQ(a->text(), "A");
    // Adding B under Three is logged first, as +B.
    TreeNode* b = multi->addChild(nodes.nodeAt(1), "B");
    ASSERT_TRUE(multi->moveNode(a, b, AttachMode::AddLastChild));
    std::vector<std::string> log;
    for (auto i = before; i < three->changes().size(); ++i) {
        const auto& c = three->changes()[i];
        log.push_back((c.kind == TreeChange::Kind::Delete ? "-" : "+") +
                      (c.kind == TreeChange::Kind::Delete ? c.before.text : c.after.text));
    }
    // Moving A with its child r deletes the child before the parent, then inserts the parent
    // before the child.
    EXPECT_EQ(log, (std::vector<std::string>{"+B", "-r", "-A", "+A", "+r"}));
    // The other appearance follows.
    EXPECT_EQ(find("again")->firstChild()->lastChild()->text(), "B");
}

TEST_F(MultiTreeTest, NoCatalogueThatMayBeOpenedFailsTheLoadWithItsBoxes) {
    // Privilege 0 for 3 and -1 for 4 leave no catalogue that may be opened.
    source.privileges = {{3, 0}, {4, -1}};
    try {
        loadCombinedBranch(*multi, frame, source);
        FAIL() << "loaded";
    } catch (const EKivoError& e) {
        EXPECT_STREQ(e.what(), "Insufficient rights for Multi-DB!");
    }
    // Three boxes are shown before the error is thrown; the first names catalogue 3 and its
    // privilege 0.
    EXPECT_EQ(shown.boxes.size(), 3u);
    EXPECT_EQ(shown.boxes[0], "Insufficient rights to open the DB #3: 0");
}

TEST_F(MultiTreeTest, MarkedCataloguesLoadUnderATemporaryCategory) {
    EXPECT_EQ(loadMarkedCatalogues(*multi, {{composeId(0, 1, 4), "four"}}, 1, source), (std::vector<int>{4}));
    // The marked catalogue is loaded under a new temporary category instead of under the frame.
    EXPECT_EQ(shape(), std::string(temporaryCombinedCategory) + "\n  Four\n    X\n");
}

TEST_F(MultiTreeTest, ASnapshotRestoresTextsImagesValuesAndCutsLongTexts) {
    SubTree snap(nodes, *tree, 3, 4, frame);
    // Set before the snapshot so that restoring shows the text cut from 300 characters to 255.
    nodes.setText(find("four"), std::string(300, 'x'));
    snap.takeSnapshot(frame);
    TreeNode* copy = nodes.addChild(nullptr, "");
    // Restoring into an empty top-level node rebuilds the frame's children with their texts,
    // values and icons.
    snap.restoreSnapshot(copy);
    ASSERT_EQ(copy->childCount(), 3);
    EXPECT_EQ(copy->text(), "Team");
    EXPECT_EQ(copy->child(0)->value(), composeId(0, 1, 3));
    EXPECT_EQ(copy->child(0)->imageIndex(), tree_icon::record);
    EXPECT_EQ(copy->child(1)->text(), std::string(255, 'x'));
    EXPECT_EQ(copy->child(2)->firstChild()->text(), "three too");
}

TEST_F(MultiTreeTest, AloneTheTreeBehavesAsOneCatalogue) {
    EXPECT_FALSE(multi->isCombined());
    // Without a combined load there are no sub-trees: the count is -1 and there is no first
    // catalogue.
    EXPECT_EQ(multi->subTreeCount(), -1);
    EXPECT_EQ(multi->privilegeOf(0), 4);
    EXPECT_EQ(multi->firstSubTreeCatalogue(), -1);
    multi->addChild(frame, "new");
    // Edits made while not combined are logged in the main sub-tree.
    EXPECT_EQ(multi->mainSubTree()->changes().size(), 1u);
    multi->deleteBranch(find("again"));
    // deleteBranch removes the descendants as well.
    EXPECT_EQ(find("three too"), nullptr);
}

} // namespace
} // namespace kivo::testing
