// The team window's tree commands against a real server: new categories, moving and sorting nodes,
// renaming with the rights it takes, and nodes dragged inside the tree.
#include "team_main_fixture.h"

#include <map>

namespace kivo::testing {
namespace {

// An empty subclass, so these tests run as a suite of their own on the TeamMainCommands fixture
// and use its helpers, such as openAs, addCategory and hangInOrder, unchanged.
class TeamMainTreeCommands : public TeamMainCommands {};

TEST_F(TeamMainTreeCommands, ANewCategoryGoesLastAmongTheSelectedNodesSiblingsButNeverNextToTheRoot) {
    ASSERT_NO_FATAL_FAILURE(openAs("anna"));
    const std::size_t before = nodeCount();
    // With the root selected, newCategory refuses in several ways at once: it returns false, notes
    // the warning, adds no node and hands nothing to the view for renaming, so view.renamed stays
    // null.
    main->nodes().select(root());
    EXPECT_FALSE(main->newCategory());
    EXPECT_TRUE(noted("WARNING: You can only add subcategories below the root node"));
    EXPECT_EQ(nodeCount(), before);
    EXPECT_EQ(view.renamed, nullptr);

    TreeNode* parent = addCategory(root(), "Parent");
    TreeNode* first = addCategory(parent, "First");
    addCategory(parent, "Second");
    hangInOrder(parent, {newRecordTitled("Hung record")});
    // hangInOrder put the record ahead of the two categories, so the loop's second pass selects a
    // record rather than a category.
    ASSERT_EQ(childTexts(parent), (std::vector<std::string>{"Hung record", "First", "Second"}));

    // Selected is the first category among a record and another category: the new one is no child of it.
    for (TreeNode* selected : {first, parent->firstChild()}) {
        SCOPED_TRACE(selected->text());
        const int children = parent->childCount();
        main->nodes().select(selected);
        // Reset on each pass, so the check below sees only the node that this pass's newCategory
        // handed to the view.
        view.renamed = nullptr;
        ASSERT_TRUE(main->newCategory());
        TreeNode* made = main->nodes().selected();
        EXPECT_EQ(made->parent(), parent);
        EXPECT_EQ(made, parent->lastChild());
        // The number after the comma is the parent's child count including the new node. Three
        // children before the first pass give "4". The first pass's category stays, so the second
        // pass gives "5".
        EXPECT_EQ(made->text(), "Cat.: 2 , " + std::to_string(children + 1));
        EXPECT_FALSE(made->hasChildren());
        EXPECT_FALSE(isRecordNode(made));
        EXPECT_EQ(view.renamed, made);
    }
    EXPECT_FALSE(first->hasChildren());
    // Both new categories are unsaved changes of the window.
    EXPECT_TRUE(main->pendingChanges());
}

TEST_F(TeamMainTreeCommands, ANewSubCategoryIsTheLastChildOfACategoryAndIsRefusedBelowARecord) {
    ASSERT_NO_FATAL_FAILURE(openAs("anna"));
    TreeNode* parent = addCategory(root(), "Parent");
    addCategory(parent, "Existing");
    hangInOrder(parent, {newRecordTitled("Hung record")});
    TreeNode* leaf = parent->firstChild();
    ASSERT_TRUE(isRecordNode(leaf));

    const std::size_t before = nodeCount();
    main->nodes().select(leaf);
    view.renamed = nullptr;
    // Below a record, newSubCategory does not return false but throws EFieldWarning. Reaching the
    // next line means it threw nothing.
    try {
        main->newSubCategory();
        ADD_FAILURE() << "no warning below a record";
    } catch (const EFieldWarning& e) {
        EXPECT_STREQ(e.what(), "You can't create a subcategory below a record");
    }
    EXPECT_EQ(nodeCount(), before);
    EXPECT_FALSE(leaf->hasChildren());
    EXPECT_TRUE(isRecordNode(leaf));
    EXPECT_EQ(view.renamed, nullptr);

    // The parent is collapsed first, so the expanded() check below shows that newSubCategory
    // opened the parent to show its new child.
    main->nodes().setExpanded(parent, false);
    main->nodes().select(parent);
    ASSERT_TRUE(main->newSubCategory());
    TreeNode* made = main->nodes().selected();
    EXPECT_EQ(made, parent->lastChild());
    // The parent already holds the record and "Existing", so the new child is its third and its
    // text ends in "3".
    EXPECT_EQ(made->text(), "Cat.: 2 , 3");
    EXPECT_TRUE(parent->expanded());
    EXPECT_EQ(view.renamed, made);
    EXPECT_EQ(nodeCount(), before + 1);
}

// Each case moves one node of a branch [Rec A, Rec B, Rec C, Cat 1, Cat 2]: records stay above categories.
TEST_F(TeamMainTreeCommands, MovingUpAndDownSwapsWithTheNeighbourButNoCategoryPassesARecord) {
    ASSERT_NO_FATAL_FAILURE(openAs("anna"));
    const std::vector<std::int32_t> ids{newRecordTitled("Rec A"), newRecordTitled("Rec B"),
                                        newRecordTitled("Rec C")};
    // One move: the node to move, the direction, whether the command reports a move, and the
    // branch's children afterwards.
    struct Case {
        const char* node;
        bool up;
        bool moves;
        std::vector<std::string> after;
    };
    const std::vector<std::string> unchanged{"Rec A", "Rec B", "Rec C", "Cat 1", "Cat 2"};
    // The refused cases: Cat 1 up and Rec C down would put a category above a record, and Rec A up
    // and Cat 2 down have no neighbour on that side.
    const std::vector<Case> cases{
        {"Cat 1", true, false, unchanged},
        {"Cat 2", true, true, {"Rec A", "Rec B", "Rec C", "Cat 2", "Cat 1"}},
        {"Rec B", true, true, {"Rec B", "Rec A", "Rec C", "Cat 1", "Cat 2"}},
        {"Rec A", true, false, unchanged},
        {"Rec A", false, true, {"Rec B", "Rec A", "Rec C", "Cat 1", "Cat 2"}},
        {"Rec C", false, false, unchanged},
        {"Cat 1", false, true, {"Rec A", "Rec B", "Rec C", "Cat 2", "Cat 1"}},
        {"Cat 2", false, false, unchanged},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.up ? "up: " : "down: ") + c.node);
        // Each case builds a fresh branch under the root ("Moves 1", "Moves 2" and so on), so no
        // case sees the moves made in the one before.
        TreeNode* branch = addCategory(root(), "Moves " + std::to_string(++n));
        // The same three records are hung into every branch, since one record may have leaves in
        // several categories.
        hangInOrder(branch, ids);
        addCategory(branch, "Cat 1");
        addCategory(branch, "Cat 2");
        ASSERT_EQ(childTexts(branch), unchanged);
        TreeNode* node = childNamed(branch, c.node);
        main->nodes().select(node);
        EXPECT_EQ(c.up ? main->moveNodeUp() : main->moveNodeDown(), c.moves);
        EXPECT_EQ(childTexts(branch), c.after);
        // The moved node keeps the selection, whether it moved or not.
        EXPECT_EQ(main->nodes().selected(), node);
    }
}

TEST_F(TeamMainTreeCommands, SortingABranchPutsRecordsFirstAndCountsThemAsPrefixedWithAAAAA) {
    ASSERT_NO_FATAL_FAILURE(openAs("anna"));
    TreeNode* branch = addCategory(root(), "Sorting");
    hangInOrder(branch, {newRecordTitled("Mike"), newRecordTitled("Zulu"), newRecordTitled("Alpha")});
    for (const char* name : {"Gamma", "AAAAAN", "Beta", "AAAAAA"})
        addCategory(branch, name);
    // A category in front of the records, as an old tree may have it.
    main->tree().moveNode(childNamed(branch, "Gamma"), branch->firstChild(), AttachMode::InsertBefore);
    ASSERT_EQ(childTexts(branch),
              (std::vector<std::string>{"Gamma", "Mike", "Zulu", "Alpha", "AAAAAN", "Beta", "AAAAAA"}));

    main->nodes().select(branch);
    // Each record's sort key is "AAAAA" plus its title. So "AAAAAMike" comes before the category
    // "AAAAAN" because M is below N, and "AAAAAZulu" comes after it. Every key in this branch
    // starts with "A", so all of them precede "Beta" and "Gamma".
    ASSERT_TRUE(main->sortBranch());
    // The record "Alpha" sorts as "AAAAAAlpha": after the category "AAAAAA", before "AAAAAN".
    EXPECT_EQ(childTexts(branch),
              (std::vector<std::string>{"AAAAAA", "Alpha", "Mike", "AAAAAN", "Zulu", "Beta", "Gamma"}));
    // Sorting leaves the branch itself selected.
    EXPECT_EQ(main->nodes().selected(), branch);

    // A leaf has nothing to sort.
    main->nodes().select(childNamed(branch, "Mike"));
    EXPECT_FALSE(main->sortBranch());
}

TEST_F(TeamMainTreeCommands, AReadOnlyUserMayRenameNoNode) {
    ASSERT_NO_FATAL_FAILURE(openAs("carl"));
    // carl opens with a read-only privilege, so renaming is refused for the root, a category and a
    // record leaf alike.
    ASSERT_EQ(main->viewPrivilege(), privilege::readOnly);
    TreeNode* leaf = nodesWhere(isRecordNode).front();
    for (TreeNode* node : {root(), category(), leaf}) {
        SCOPED_TRACE(node->text());
        // The note is cleared on each pass, so the warning checked below must come from this
        // pass's mayRename and not from an earlier one.
        status.notes[2].clear();
        EXPECT_FALSE(main->mayRename(node));
        EXPECT_TRUE(noted("WARNING: Function not allowed in this context"));
    }
    // The refusals leave no tree change waiting to be saved.
    EXPECT_FALSE(main->treeChange().pending());
}

TEST_F(TeamMainTreeCommands, RenamingTheCurrentRecordsLeafRenamesTheRecordAndAllItsLeaves) {
    ASSERT_NO_FATAL_FAILURE(openAs("anna"));
    const std::int32_t id = newRecordTitled("Before renaming");
    TreeNode* one = addCategory(root(), "One");
    TreeNode* two = addCategory(root(), "Two");
    // Hung under two categories, the record has two leaves, and renaming one of them must reach
    // both.
    hangInOrder(one, {id});
    hangInOrder(two, {id});
    ASSERT_EQ(leavesOf(id).size(), 2u);
    TreeNode* leaf = one->firstChild();
    main->nodes().select(leaf);
    // Clicking the selected leaf makes its record the current record, which is the case this test
    // covers.
    main->selectedNodeClicked();
    ASSERT_EQ(main->currentRecordId(), id);

    ASSERT_TRUE(main->mayRename(leaf));
    // renameNode writes the new title into the record's TOPIC field and into the text of every
    // leaf of that record, not only the leaf that was renamed.
    main->renameNode(leaf, "After renaming");
    // locate moves records() onto the row of id, so the value read next belongs to that record.
    ASSERT_TRUE(locate(id));
    EXPECT_EQ(records().value("TOPIC").toString(), "After renaming");
    EXPECT_EQ(one->firstChild()->text(), "After renaming");
    EXPECT_EQ(two->firstChild()->text(), "After renaming");
    EXPECT_TRUE(main->pendingChanges());
}

// A small tree for each drop: Target [Rec X, Sub 1, Sub 2], Records only [Rec Z] and Source [Rec Y, Sub S].
TEST_F(TeamMainTreeCommands, ADroppedRecordGoesFirstAndADroppedCategoryBeforeTheFirstCategory) {
    ASSERT_NO_FATAL_FAILURE(openAs("anna"));
    const std::int32_t x = newRecordTitled("Rec X"), y = newRecordTitled("Rec Y"),
                       z = newRecordTitled("Rec Z");
    // One drop: the dragged node, the node it is dropped on, the zone on that node, the category
    // whose children are checked, and those children afterwards.
    struct Case {
        const char* dragged;
        const char* target;
        DropZone zone;
        const char* receiver;
        std::vector<std::string> after;
    };
    // Inside a category, a dropped record goes first and a dropped category goes before the first
    // category. "Records only" has no category, so Sub S goes last. Sub 2 dropped on its own
    // parent moves before Sub 1. Before places the node directly above the target, within the
    // target's parent.
    const std::vector<Case> cases{
        {"Rec Y", "Target", DropZone::Inside, "Target", {"Rec Y", "Rec X", "Sub 1", "Sub 2"}},
        {"Sub S", "Target", DropZone::Inside, "Target", {"Rec X", "Sub S", "Sub 1", "Sub 2"}},
        {"Sub 2", "Target", DropZone::Inside, "Target", {"Rec X", "Sub 2", "Sub 1"}},
        {"Sub S", "Records only", DropZone::Inside, "Records only", {"Rec Z", "Sub S"}},
        {"Source", "Sub 2", DropZone::Before, "Target", {"Rec X", "Sub 1", "Source", "Sub 2"}},
        {"Rec Y", "Sub 1", DropZone::Before, "Target", {"Rec X", "Rec Y", "Sub 1", "Sub 2"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.dragged) + " on " + c.target);
        // The map is rebuilt for each case, since each case makes a fresh frame ("Drops 1", "Drops
        // 2" and so on) with new nodes.
        std::map<std::string, TreeNode*> at;
        TreeNode* frame = addCategory(root(), "Drops " + std::to_string(++n));
        at["Target"] = addCategory(frame, "Target");
        hangInOrder(at["Target"], {x});
        at["Sub 1"] = addCategory(at["Target"], "Sub 1");
        at["Sub 2"] = addCategory(at["Target"], "Sub 2");
        at["Records only"] = addCategory(frame, "Records only");
        hangInOrder(at["Records only"], {z});
        at["Source"] = addCategory(frame, "Source");
        hangInOrder(at["Source"], {y});
        // Rec Y is Source's first child because it was hung before Sub S was added.
        at["Rec Y"] = at["Source"]->firstChild();
        at["Sub S"] = addCategory(at["Source"], "Sub S");

        TreeNode* dragged = at[c.dragged];
        ASSERT_TRUE(main->mayDropNode(dragged, at[c.target]));
        EXPECT_TRUE(main->dropNode(dragged, at[c.target], c.zone));
        EXPECT_EQ(childTexts(at[c.receiver]), c.after);
        // The dropped node ends up selected.
        EXPECT_EQ(main->nodes().selected(), dragged);
    }
    EXPECT_TRUE(main->pendingChanges());
}

TEST_F(TeamMainTreeCommands, NoNodeIsDroppedOnARecordOnItselfOrIntoItsOwnBranch) {
    ASSERT_NO_FATAL_FAILURE(openAs("anna"));
    TreeNode* outer = addCategory(root(), "Outer");
    TreeNode* inner = addCategory(outer, "Inner");
    TreeNode* other = addCategory(root(), "Other");
    hangInOrder(other, {newRecordTitled("Rec")});
    TreeNode* leaf = other->firstChild();
    struct Case {
        const char* what;
        TreeNode* dragged;
        TreeNode* target;
    };
    // A category may not go onto a record leaf, no node may go onto itself, and a category may not
    // go into its own descendant. Each refusal must show in both mayDropNode and dropNode.
    for (const Case& c :
         {Case{"category on a record", outer, leaf}, Case{"category on itself", outer, outer},
          Case{"category into its own branch", outer, inner}, Case{"record on itself", leaf, leaf}}) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(main->mayDropNode(c.dragged, c.target));
        EXPECT_FALSE(main->dropNode(c.dragged, c.target, DropZone::Inside));
    }
    // Nothing moved in any of the refused cases.
    EXPECT_EQ(childTexts(outer), std::vector<std::string>{"Inner"});
    EXPECT_EQ(childTexts(other), std::vector<std::string>{"Rec"});
    // The same category may go onto another category, so the refusals above come from the cases
    // and not from the node.
    EXPECT_TRUE(main->mayDropNode(outer, other));
}

TEST_F(TeamMainTreeCommands, AUserWhoMayNotChangeTheTreeDropsNoNode) {
    // bert is given a read-write view privilege here and still may not change the tree.
    setRights(bert, 3, privilege::readWrite);
    ASSERT_NO_FATAL_FAILURE(openAs("bert"));
    ASSERT_EQ(main->viewPrivilege(), privilege::readWrite);
    TreeNode* target = category();
    TreeNode* dragged =
        nodesWhere([&](const TreeNode* n) { return isRecordNode(n) && n->parent() != target; }).front();
    TreeNode* from = dragged->parent();
    EXPECT_FALSE(main->mayDropNode(dragged, target));
    EXPECT_FALSE(main->dropNode(dragged, target, DropZone::Inside));
    EXPECT_EQ(dragged->parent(), from);
    // The refused drop leaves no tree change waiting to be saved.
    EXPECT_FALSE(main->treeChange().pending());
}

} // namespace
} // namespace kivo::testing
