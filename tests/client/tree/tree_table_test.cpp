/*
 * Tests how tree_table turns tree-table rows into a node tree and back, using TreeFixture's row
 * helpers, node tree, dataset and tree control. Loading puts each category under the latest
 * category one level up, and each record row under the category read just before it. Rows that fit
 * nowhere go under the root with a warning. Writing compares the nodes with the rows and returns
 * how many rows it had to change. Most tests load the sample catalogue, switch on change logging
 * and then edit the tree, so the counts from writeTree and changeCount measure only that edit.
 */
#include "client/app/kivo_exceptions.h"
#include "client/tree/node_kinds.h"
#include "client/tree/tree_table.h"
#include "tree_fixture.h"

namespace kivo::testing {
namespace {

class TreeTableTest : public TreeFixture {
protected:
    // Catalogue 3: Root > A (two records, A1 > A1a) , B (one record), C
    void sample() {
        // The helpers' arguments read as catalogue, ID_NR, NAME, TREE_LEVEL and PARENT, as the
        // expected table in the writer test confirms; record rows also take their DATASET value.
        category(3, 0, "Root", 0, 0);
        category(3, 1, "A", 1, 0);
        recordRow(3, 2, "r1", 2, 1, record(3, 1));
        recordRow(3, 3, "r2", 2, 1, record(3, 2));
        category(3, 4, "A1", 2, 1);
        category(3, 5, "A1a", 3, 4);
        category(3, 6, "B", 1, 0);
        recordRow(3, 7, "r3", 2, 6, record(3, 3));
        category(3, 8, "C", 1, 0);
    }
    // Counts rows with pending logged changes in the shared dataset, not single edits.
    int changes() const { return tree->changeCount(); }
    void startLogging() {
        // Merging right after logging is switched on makes everything loaded or written so far the
        // baseline, so later counts cover only the edit under test.
        tree->setLogChanges(true);
        tree->mergeChangeLog();
    }
    // NAME of every row in table order.
    std::vector<std::string> names() {
        std::vector<std::string> out;
        // Sorting by catalogue and then ID_NR gives the pre-order in which the writer numbers
        // rows; the index stays set on the shared dataset after the call.
        tree->setIndexFieldNames("KDB_ID;ID_NR");
        for (tree->first(); !tree->eof(); tree->next())
            out.push_back(tree->value("NAME").toString());
        return out;
    }
};

TEST_F(TreeTableTest, LoadsCategoriesUnderTheirLevelAndRecordsUnderTheCategoryBeforeThem) {
    sample();
    tree_table::loadTree(nodes, *tree);
    // shape indents two spaces per depth and stars record leaves; r1 and r2 come before A1 because
    // they precede it in the rows.
    EXPECT_EQ(shape(), "Root\n  A\n    *r1\n    *r2\n    A1\n      A1a\n  B\n    *r3\n  C\n");
    // Categories load with composeId(3,1,0) as their value, which is below the record boundary,
    // while record leaves keep their record ID.
    EXPECT_EQ(find("A")->value(), composeId(3, 1, 0));
    EXPECT_EQ(find("r3")->value(), record(3, 3));
    // Root's catalogue is read from its value, composeId(3,1,0), giving 3.
    EXPECT_EQ(kdbOfNode(find("Root")), 3);
    EXPECT_TRUE(find("A")->expanded());
}

TEST_F(TreeTableTest, EmptyAndRootOnlyTablesKeepTheOneRoot) {
    TreeNode* root = nodes.addChild(nullptr, "kept");
    // An empty table leaves the single existing root untouched.
    tree_table::loadTree(nodes, *tree);
    EXPECT_EQ(shape(), "kept\n");

    category(3, 0, "Catalogue three", 0, 0);
    // A root-only table reuses that same root node and only gives it the row's name.
    tree_table::loadTree(nodes, *tree);
    EXPECT_EQ(nodes.first(), root);
    EXPECT_EQ(shape(), "Catalogue three\n");
}

TEST_F(TreeTableTest, ARecordRightAfterTheRootHangsUnderTheRoot) {
    category(3, 0, "Root", 0, 0);
    // Level 5 and parent 9 are ignored: a record row always hangs under the last category read,
    // here the root.
    recordRow(3, 1, "first", 5, 9, record(3, 1));
    category(3, 2, "A", 1, 0);
    tree_table::loadTree(nodes, *tree);
    EXPECT_EQ(shape(), "Root\n  *first\n  A\n");
}

TEST_F(TreeTableTest, TheRecordBoundaryIs131072ForNodesAndForRows) {
    category(3, 0, "Root", 0, 0);
    // The row's value is exactly recordValueLimit, so the icon test (integer division gives 1) and
    // the record test (strictly greater) disagree on this one value.
    row(3, 1, "boundary row", 1, 0, recordValueLimit);
    tree_table::loadTree(nodes, *tree);
    TreeNode* loaded = find("boundary row");
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->imageIndex(), tree_icon::record); // DATASET div 131072 is 1
    EXPECT_FALSE(isRecordNode(loaded));                 // but the value is not above 131072
    // A node that is not a record node has no record ID and reports -1.
    EXPECT_EQ(recordIdOf(loaded), -1);
    nodes.setValue(loaded, recordValueLimit + 1);
    EXPECT_TRUE(isRecordNode(loaded));
}

TEST_F(TreeTableTest, ARecordLeafBelongsToTheCatalogueOfItsParent) {
    sample();
    tree_table::loadTree(nodes, *tree);
    // A record leaf takes its catalogue from its parent, so moving C to catalogue 5 moves the
    // foreign record(4,9) there too, while r1 keeps catalogue 3.
    TreeNode* foreign = nodes.addChild(find("C"), "from four");
    nodes.setValue(foreign, record(4, 9));
    nodes.setValue(find("C"), composeId(5, 1, 0));
    EXPECT_EQ(kdbOfNode(foreign), 5);
    EXPECT_EQ(kdbOfNode(find("r1")), 3);
    EXPECT_EQ(kdbOfNode(nullptr), -1);
}

TEST_F(TreeTableTest, MalformedTablesLoadEveryRowAndSayWhere) {
    category(3, 0, "Root", 0, 0);
    category(3, 1, "jumps", 3, 0);  // no category on levels 1 and 2 yet
    category(3, 2, "deep", 101, 0); // past the supported depth
    category(3, 3, "A", 1, 0);
    category(3, 4, "A deeper", 3, 0); // level 2 slot still empty: under the root
    // Every malformed row still becomes a node, five in all, and each of the three adds one
    // warning; with no fitting parent it hangs under the root. "A deeper" finds no level-2
    // category, because A sits on level 1.
    tree_table::loadTree(nodes, *tree);
    EXPECT_EQ(shape(), "Root\n  jumps\n  deep\n  A\n  A deeper\n");
    EXPECT_EQ(warnings().size(), 3u);
    EXPECT_EQ(nodes.count(), 5u);

    // A first row whose parent names no level hangs under the root, and says so.
    NodeTree other;
    // Emptying the dataset leaves only the two new rows for the second load, but warnings keep
    // accumulating, so the count rises from 3 to 4.
    tree->emptyDataset();
    category(3, 0, "Root", 0, 0);
    recordRow(3, 1, "orphan", 1, 400, record(3, 1));
    tree_table::loadTree(other, *tree);
    ASSERT_NE(other.first(), nullptr);
    EXPECT_EQ(other.first()->childCount(), 1);
    EXPECT_EQ(warnings().size(), 4u);
}

TEST_F(TreeTableTest, ProgressIsShownEveryTenRows) {
    category(3, 0, "Root", 0, 0);
    // The root plus 25 record rows; progress messages appear at 10 and 20 only, none for the
    // remainder up to 25.
    for (int i = 1; i <= 25; ++i)
        recordRow(3, i, "r" + std::to_string(i), 1, 0, record(3, i));
    tree_table::loadTree(nodes, *tree);
    EXPECT_EQ(progress(), (std::vector<std::string>{"Lesen DSNr: 10", "Lesen DSNr: 20"}));
}

TEST_F(TreeTableTest, AnUnchangedTreeWrittenByTheWriterChangesNoRow) {
    sample();
    tree_table::loadTree(nodes, *tree);
    startLogging();
    // The sample's rows are not quite what the writer makes (record parents and IDs): the first write
    // settles them, the second finds nothing to do.
    tree_table::writeTree(nodes, rows);
    // Merging after the first write makes its settled rows the baseline, so the second write and
    // changeCount both see zero.
    tree->mergeChangeLog();
    EXPECT_EQ(tree_table::writeTree(nodes, rows), 0);
    EXPECT_EQ(changes(), 0);

    NodeTree again;
    // Loading the written rows into a fresh tree and writing them back must also change nothing,
    // which shows load and write round-trip.
    tree_table::loadTree(again, *tree);
    EXPECT_EQ(tree_table::writeTree(again, rows), 0);
}

TEST_F(TreeTableTest, WrittenRowsCarryPositionsLevelsParentsAndValues) {
    sample();
    tree_table::loadTree(nodes, *tree);
    // With the dataset emptied every node becomes a new row, so the returned 9 equals the node
    // count.
    tree->emptyDataset();
    EXPECT_EQ(tree_table::writeTree(nodes, rows), 9);
    struct Expected {
        int idNr, level, parent, sortNr, leaf;
        const char* name;
        std::int64_t dataset;
    };
    // ID_NR is the pre-order position, PARENT the parent's ID_NR, SORT_NR the 1-based place among
    // siblings, and LEAF is 1 for any node without children, including the empty categories A1a
    // and C.
    const Expected expected[] = {
        {0, 0, 0, 1, 0, "Root", composeId(3, 1, 0)}, {1, 1, 0, 1, 0, "A", composeId(3, 1, 0)},
        {2, 2, 1, 1, 1, "r1", record(3, 1)},         {3, 2, 1, 2, 1, "r2", record(3, 2)},
        {4, 2, 1, 3, 0, "A1", composeId(3, 1, 0)},   {5, 3, 4, 1, 1, "A1a", composeId(3, 1, 0)},
        {6, 1, 0, 2, 0, "B", composeId(3, 1, 0)},    {7, 2, 6, 1, 1, "r3", record(3, 3)},
        {8, 1, 0, 3, 1, "C", composeId(3, 1, 0)},
    };
    tree->setIndexFieldNames("KDB_ID;ID_NR");
    tree->first();
    for (const auto& e : expected) {
        SCOPED_TRACE(e.name);
        ASSERT_FALSE(tree->eof());
        // ID is composed from catalogue, session user and position, so ORIG_ID becomes the session
        // user whatever row the node was loaded from.
        EXPECT_EQ(tree->value("ID").toInt(), composeId(3, sessionUser, e.idNr));
        EXPECT_EQ(tree->value("KDB_ID").toInt(), 3);
        EXPECT_EQ(tree->value("ORIG_ID").toInt(), sessionUser);
        EXPECT_EQ(tree->value("ID_NR").toInt(), e.idNr);
        EXPECT_EQ(tree->value("TREE_LEVEL").toInt(), e.level);
        EXPECT_EQ(tree->value("PARENT").toInt(), e.parent);
        EXPECT_EQ(tree->value("SORT_NR").toInt(), e.sortNr);
        EXPECT_EQ(tree->value("LEAF").toInt(), e.leaf);
        EXPECT_EQ(tree->value("NAME").toString(), e.name);
        EXPECT_EQ(tree->value("DATASET").toInt(), e.dataset);
        EXPECT_EQ(tree->value("FLAGS").toInt(), 0);
        tree->next();
    }
    EXPECT_TRUE(tree->eof());
}

TEST_F(TreeTableTest, MovingTheFirstCategoryToTheEndRewritesFromItsOldPositionOn) {
    sample();
    tree_table::loadTree(nodes, *tree);
    tree->emptyDataset();
    // One unlogged write first turns the sample into rows as the writer makes them, so the later
    // count reflects only the move.
    tree_table::writeTree(nodes, rows);
    startLogging();
    // A holds ID_NR 1, so moving it behind C shifts every later position.
    ASSERT_TRUE(kivoTree.moveNode(find("A"), find("C"), AttachMode::AddLastSibling));
    // All rows from A's old position 1 onward get new contents, 8 of 9; the root at position 0
    // keeps its row and the count stays 9.
    EXPECT_EQ(tree_table::writeTree(nodes, rows), 8); // every row but the root's
    EXPECT_EQ(tree->recordCount(), 9);
    EXPECT_EQ(names(), (std::vector<std::string>{"Root", "B", "r3", "C", "A", "r1", "r2", "A1", "A1a"}));
    // The root row, before the moved category, is untouched.
    tree->first();
    EXPECT_EQ(tree->rowState(), RowState::Unmodified);
}

TEST_F(TreeTableTest, DeletingABranchAtTheEndDeletesExactlyItsRows) {
    sample();
    // The D branch sits after C, so deleting it removes only trailing rows 9, 10 and 11 and moves
    // nothing before them.
    category(3, 9, "D", 1, 0);
    category(3, 10, "D1", 2, 9);
    recordRow(3, 11, "r4", 3, 10, record(3, 4));
    tree_table::loadTree(nodes, *tree);
    tree->emptyDataset();
    tree_table::writeTree(nodes, rows);
    startLogging();
    kivoTree.deleteBranch(find("D"));
    EXPECT_EQ(tree_table::writeTree(nodes, rows), 3);
    EXPECT_EQ(tree->recordCount(), 9);
    EXPECT_EQ(names().back(), "C");
}

TEST_F(TreeTableTest, ABranchLoadsIntoTheSelectedNodeAndACatalogueBranchWritesOnlyItsRows) {
    category(4, 0, "Four", 0, 0);
    category(4, 1, "X", 1, 0);
    recordRow(4, 2, "x1", 2, 1, record(4, 1));
    category(3, 0, "Three", 0, 0);
    category(3, 1, "Y", 1, 0);

    TreeNode* frame = nodes.addChild(nullptr, "frame");
    TreeNode* mount = nodes.addChild(frame, "mount");
    nodes.select(mount);
    // The filter restricts the load to catalogue 4's three rows.
    tree->setFilter("KDB_ID = 4");
    tree->setFiltered(true);
    // The branch's root is loaded into the selected node: mount takes Four's name and value, which
    // is why kdbOfNode(mount) is 4 and "mount" no longer appears.
    tree_table::loadSubTree(nodes, *tree);
    tree->setFiltered(false);
    EXPECT_EQ(shape(), "frame\n  Four\n    X\n      *x1\n");
    EXPECT_EQ(kdbOfNode(mount), 4);

    startLogging();
    nodes.select(mount);
    nodes.setText(find("X"), "X renamed");
    // Only the renamed X row changes; catalogue 3's rows stay, five rows remain in total, and the
    // dataset is left unfiltered.
    EXPECT_EQ(tree_table::writeCatalogueBranch(nodes, rows), 1);
    EXPECT_FALSE(tree->filtered());
    EXPECT_EQ(tree->recordCount(), 5);
    EXPECT_TRUE(tree->locate("NAME", {Value(std::string("Y"))}));
}

TEST_F(TreeTableTest, RecordLeavesGoFirstUnderTheSelectionAndNeverUnderARecord) {
    sample();
    tree_table::loadTree(nodes, *tree);
    nodes.select(find("B"));
    // An empty name gives the default "Record: #<id>" text; the leaf goes first under the selected
    // category B, ahead of r3, and B is expanded.
    TreeNode* leaf = kivoTree.insertRecordNode(record(3, 7), "");
    EXPECT_EQ(leaf->text(), "Record: #" + std::to_string(record(3, 7)));
    EXPECT_EQ(find("B")->firstChild(), leaf);
    EXPECT_EQ(leaf->imageIndex(), tree_icon::record);
    EXPECT_TRUE(find("B")->expanded());
    // Returns how many leaves of that record were renamed, here only the new one.
    EXPECT_EQ(kivoTree.renameRecordNodes(record(3, 7), "seven"), 1);
    EXPECT_TRUE(kivoTree.containsRecord(record(3, 7)));

    nodes.select(leaf);
    const std::size_t before = nodes.count();
    // With a record leaf selected the insert throws EKivoWarning before any node is added.
    EXPECT_THROW(kivoTree.insertRecordNode(record(3, 8), "x"), EKivoWarning);
    EXPECT_EQ(nodes.count(), before);
}

TEST_F(TreeTableTest, IconsFollowCollapseAndExpand) {
    sample();
    tree_table::loadTree(nodes, *tree);
    struct Case {
        const char* node;
        bool expand;
        int icon;
    };
    // A has the subcategory A1, so it gets the with-categories icons; B holds only records; C has
    // no children and gets the records-only collapsed icon. Each call sets both image and selected
    // index.
    const Case cases[] = {{"A", false, tree_icon::collapsedWithCategories},
                          {"A", true, tree_icon::expandedWithCategories},
                          {"B", false, tree_icon::collapsedRecordsOnly},
                          {"B", true, tree_icon::expandedRecordsOnly},
                          {"C", false, tree_icon::collapsedRecordsOnly}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.node);
        if (c.expand)
            kivoTree.updateExpandedIcon(find(c.node));
        else
            kivoTree.updateCollapsedIcon(find(c.node));
        EXPECT_EQ(find(c.node)->imageIndex(), c.icon);
        EXPECT_EQ(find(c.node)->selectedIndex(), c.icon);
    }
}

} // namespace
} // namespace kivo::testing
