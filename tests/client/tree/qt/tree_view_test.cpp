/*
 * Tests CatalogueTreeView over a NodeTreeModel. It covers the view's fixed setup, how selection
 * and expansion pass both ways between NodeTree and view, what the view restores after a batch
 * reset, and how drops are handed to a drop handler instead of moving rows. The fixture builds the
 * SmallTree before setModel, shows a 300x400 view, and records every call of the expand and drop
 * handlers in expansions and drops. Drops are driven by calling dropEvent directly through
 * DropTargetView with viewport coordinates. dropZoneFor is checked on its own, as a function of x
 * and the item's left edge.
 */
#include "../../app/qt_application.h"
#include "client/tree/qt/node_tree_model.h"
#include "client/tree/qt/tree_view.h"
#include "small_tree.h"

#include <QDropEvent>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <utility>
#include <vector>

namespace kivo::testing {
namespace {

// Any x left of the item's left edge is Before, and the edge itself onwards is Inside: 19 at 20 is
// Before, 20 at 20 is Inside, and with the edge at 0 only a negative x is Before.
TEST(TreeViewDropZone, IsBeforeLeftOfTheItemAndInsideOnIt) {
    const struct {
        int x;
        int itemLeft;
        DropZone zone;
    } cases[] = {
        {0, 20, DropZone::Before},   {19, 20, DropZone::Before}, {20, 20, DropZone::Inside},
        {300, 20, DropZone::Inside}, {0, 0, DropZone::Inside},   {-4, 0, DropZone::Before},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + " at " + std::to_string(c.itemLeft));
        EXPECT_EQ(dropZoneFor(c.x, c.itemLeft), c.zone);
    }
}

// One recorded call of the drop handler; the defaulted == lets a test compare whole vectors of
// them.
struct Drop {
    TreeNode* dragged;
    TreeNode* target;
    DropZone zone;
    Qt::KeyboardModifiers modifiers;
    bool operator==(const Drop&) const = default;
};

// Qt hands a drop only to the target of a running drag; a test has none, so it calls the handler itself
// with the viewport coordinates Qt would give.
class DropTargetView : public CatalogueTreeView {
public:
    using CatalogueTreeView::dropEvent;
};

class TreeViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::qtApplication(); }

    // The tree is built before setModel, so the model already holds all nodes when the view gets
    // it; the handlers only record what they receive.
    TreeViewTest() {
        nodes.build();
        view.setModel(&model);
        view.setExpandHandler(
            [this](TreeNode* node, bool expanded) { expansions.emplace_back(node, expanded); });
        view.setDropHandler(
            [this](TreeNode* dragged, TreeNode* target, DropZone zone, Qt::KeyboardModifiers mods) {
                drops.push_back({dragged, target, zone, mods});
            });
        view.resize(300, 400);
        // Shown at a fixed size so clicks, key presses and visualRect work on a laid-out view.
        view.show();
    }

    QModelIndex indexOf(TreeNode* node) const { return model.indexOf(node); }
    void expand(TreeNode* node) { nodes.tree.setExpanded(node, true); }
    // keyClick sends a press and a release of the key to the view.
    void press(Qt::Key key) { QTest::keyClick(&view, key); }

    SmallTree nodes;
    NodeTreeModel model{nodes.tree};
    // Declared last, so the view is destroyed before the model and tree it shows.
    DropTargetView view;
    // Each expansion report, in the order it arrived.
    std::vector<std::pair<TreeNode*, bool>> expansions;
    std::vector<Drop> drops;
};

TEST_F(TreeViewTest, IsTheCatalogueTreeOverTheNodes) {
    EXPECT_EQ(view.objectName(), "trvItemTree");
    EXPECT_EQ(view.nodeModel(), &model);
    EXPECT_TRUE(view.isHeaderHidden());
    EXPECT_EQ(view.selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_EQ(view.dragDropMode(), QAbstractItemView::InternalMove);
    EXPECT_EQ(shapeOf(*view.model()), "Root(A(a1,a2),B(b1),C)");
}

TEST_F(TreeViewTest, SelectionFollowsTheTreeAndTheTreeFollowsTheView) {
    // The tree selects a node inside collapsed parents: the view makes it current and opens the way to it,
    // which the tree and the window hear of.
    nodes.tree.select(nodes.a2);
    EXPECT_EQ(view.currentIndex(), indexOf(nodes.a2));
    EXPECT_TRUE(view.selectionModel()->isSelected(indexOf(nodes.a2)));
    EXPECT_TRUE(view.isExpanded(indexOf(nodes.root)));
    EXPECT_TRUE(nodes.root->expanded());
    EXPECT_TRUE(nodes.a->expanded());
    // Opening the way reports A before Root.
    EXPECT_EQ(expansions, (std::vector<std::pair<TreeNode*, bool>>{{nodes.a, true}, {nodes.root, true}}));

    // The user clicks a node and moves with the keys.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(indexOf(nodes.b)).center());
    EXPECT_EQ(nodes.tree.selected(), nodes.b);
    // With A open, the row above B is a2.
    press(Qt::Key_Up);
    EXPECT_EQ(nodes.tree.selected(), nodes.a2);
    // Home goes to the first row, Root.
    press(Qt::Key_Home);
    EXPECT_EQ(nodes.tree.selected(), nodes.root);

    // No selection in the tree, none in the view.
    nodes.tree.select(nullptr);
    EXPECT_FALSE(view.currentIndex().isValid());
    EXPECT_FALSE(view.selectionModel()->hasSelection());
}

// The steps run in order and rely on each other: A can be opened with the keys only once Root is
// expanded, and Left closes A because the step before made A current.
TEST_F(TreeViewTest, ExpandingFollowsTheTreeAndTheTreeFollowsTheView) {
    struct Step {
        const char* name;
        std::function<void()> act;
        // The SmallTree member whose node the step checks, read through nodes.*node.
        TreeNode* SmallTree::*node;
        bool expanded;
    };
    const Step steps[] = {
        {"the tree expands the root", [this] { expand(nodes.root); }, &SmallTree::root, true},
        {"the user opens A with the right key",
         [this] {
             view.setCurrentIndex(indexOf(nodes.a));
             press(Qt::Key_Right);
         },
         &SmallTree::a, true},
        {"the user closes A with the left key", [this] { press(Qt::Key_Left); }, &SmallTree::a, false},
        {"the tree expands B", [this] { expand(nodes.b); }, &SmallTree::b, true},
        {"the tree collapses B", [this] { nodes.tree.setExpanded(nodes.b, false); }, &SmallTree::b, false},
        {"the user opens B by a click on its arrow",
         [this] {
             const QRect rect = view.visualRect(indexOf(nodes.b));
             // Five pixels left of B's item lies in its indentation, where the expand arrow is
             // drawn, at the row's vertical centre.
             QTest::mouseClick(view.viewport(), Qt::LeftButton, {},
                               QPoint(rect.left() - 5, rect.center().y()));
         },
         &SmallTree::b, true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        // Cleared per step, so each step must produce exactly one report, for its own node.
        expansions.clear();
        step.act();
        TreeNode* node = nodes.*step.node;
        EXPECT_EQ(node->expanded(), step.expanded);
        EXPECT_EQ(view.isExpanded(indexOf(node)), step.expanded);
        EXPECT_EQ(expansions, (std::vector<std::pair<TreeNode*, bool>>{{node, step.expanded}}));
    }
}

TEST_F(TreeViewTest, AResetTakesOverTheTreesExpandedNodesAndSelection) {
    // A 20,000-node catalogue loaded in one batch, a few categories open.
    nodes.tree.beginUpdate();
    // The clear happens inside the batch, so it adds no reset of its own.
    nodes.tree.clear();
    TreeNode* root = nodes.tree.addChild(nullptr, "Catalogue");
    nodes.tree.setExpanded(root, true);
    for (int category = 0; category < 100; ++category) {
        TreeNode* node = nodes.tree.addChild(root, "Category " + std::to_string(category));
        // Categories 3, 13, …, 93 are expanded: ten of the hundred.
        if (category % 10 == 3) nodes.tree.setExpanded(node, true);
        for (int record = 0; record < 199; ++record)
            nodes.tree.addChild(node, "Record " + std::to_string(record));
    }
    // Record 150 lies in Category 93, one of the expanded categories.
    nodes.tree.select(root->child(93)->child(150));
    // The spy is made just before endUpdate, so it counts only what ending the batch sends.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    nodes.tree.endUpdate();

    EXPECT_EQ(resets.count(), 1);
    EXPECT_TRUE(view.isExpanded(indexOf(root)));
    for (int category = 0; category < 100; ++category) {
        TreeNode* node = root->child(category);
        // ASSERT stops at the first mismatch instead of reporting up to a hundred.
        ASSERT_EQ(view.isExpanded(indexOf(node)), node->expanded()) << node->text();
    }
    EXPECT_EQ(view.currentIndex(), indexOf(root->child(93)->child(150)));
    EXPECT_EQ(view.currentIndex().data().toString(), "Record 150");
    // The view only takes over states the tree already holds, so the expand handler must not be
    // called.
    EXPECT_EQ(expansions, (std::vector<std::pair<TreeNode*, bool>>{})) << "nothing changed in the tree";
    // The current record has a valid rect, so the view has laid out its row under the opened
    // parents.
    EXPECT_TRUE(view.visualRect(view.currentIndex()).isValid());
}

TEST_F(TreeViewTest, ADropIsHandedOnWithItsTargetAndZone) {
    expand(nodes.root);
    expand(nodes.a);
    QSignalSpy moves(&model, &QAbstractItemModel::rowsMoved);
    // Rects are taken after Root and A are expanded, when a1 has a row of its own.
    const QRect aRect = view.visualRect(indexOf(nodes.a));
    const QRect a1Rect = view.visualRect(indexOf(nodes.a1));
    const QRect cRect = view.visualRect(indexOf(nodes.c));
    const struct {
        const char* name;
        QPoint pos;
        Qt::KeyboardModifiers modifiers;
        TreeNode* SmallTree::*target;
        DropZone zone;
    } cases[] = {
        {"on A's text", aRect.center(), Qt::NoModifier, &SmallTree::a, DropZone::Inside},
        {"on A's icon", QPoint(aRect.left() + 2, aRect.center().y()), Qt::NoModifier, &SmallTree::a,
         DropZone::Inside},
        {"left of A", QPoint(aRect.left() - 3, aRect.center().y()), Qt::NoModifier, &SmallTree::a,
         DropZone::Before},
        {"on a1's indentation", QPoint(a1Rect.left() - 25, a1Rect.center().y()), Qt::NoModifier,
         &SmallTree::a1, DropZone::Before},
        {"on C with Ctrl", cRect.center(), Qt::ControlModifier, &SmallTree::c, DropZone::Inside},
        {"below the last node", QPoint(cRect.center().x(), cRect.bottom() + 40), Qt::ShiftModifier, nullptr,
         DropZone::Inside},
    };
    // The indentation case needs a1 to be indented further than A, and the point 25 pixels left of
    // a1 to stay inside the viewport.
    ASSERT_GT(a1Rect.left(), aRect.left());
    ASSERT_GE(a1Rect.left() - 25, 0);

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        drops.clear();
        std::unique_ptr<QMimeData> dragged(model.mimeData({indexOf(nodes.b1)}));
        // The keyboard modifiers must arrive at the drop handler unchanged.
        QDropEvent event(QPointF(c.pos), Qt::MoveAction, dragged.get(), Qt::LeftButton, c.modifiers);
        view.dropEvent(&event);
        EXPECT_TRUE(event.isAccepted());
        // A drop left at MoveAction would make Qt's drag source remove the source rows itself; the
        // tree's own move is meant to do that instead.
        EXPECT_EQ(event.dropAction(), Qt::IgnoreAction) << "the drag must not remove the rows itself";
        TreeNode* target = c.target ? nodes.*c.target : nullptr;
        EXPECT_EQ(drops, (std::vector<Drop>{{nodes.b1, target, c.zone, c.modifiers}}));
    }
    // Nothing moved: that is the drop handler's business.
    EXPECT_EQ(moves.count(), 0);
    EXPECT_EQ(shapeOf(model), "Root(A(a1,a2),B(b1),C)");
}

// Here the handler really moves the node: Before becomes InsertBefore and anything else
// AddLastChild.
TEST_F(TreeViewTest, AMoveTheDropHandlerMakesShowsInTheView) {
    expand(nodes.root);
    view.setDropHandler([this](TreeNode* dragged, TreeNode* target, DropZone zone, Qt::KeyboardModifiers) {
        nodes.tree.move(dragged, target,
                        zone == DropZone::Before ? AttachMode::InsertBefore : AttachMode::AddLastChild);
    });
    nodes.tree.select(nodes.c);
    std::unique_ptr<QMimeData> dragged(model.mimeData({indexOf(nodes.c)}));
    const QRect aRect = view.visualRect(indexOf(nodes.a));
    // Three pixels left of A is Before A, so C goes in front of A under Root.
    QDropEvent event(QPointF(aRect.left() - 3, aRect.center().y()), Qt::MoveAction, dragged.get(),
                     Qt::LeftButton, Qt::NoModifier);
    view.dropEvent(&event);

    EXPECT_EQ(shapeOf(*view.model()), "Root(C,A(a1,a2),B(b1))");
    // After the move the view keeps C current, and the tree keeps C selected.
    EXPECT_EQ(view.currentIndex(), indexOf(nodes.c));
    EXPECT_EQ(view.visualRect(indexOf(nodes.c)).top(), aRect.top()) << "C now shows in A's old row";
    EXPECT_EQ(nodes.tree.selected(), nodes.c);
}

// Plain text carries no node, so the event is not accepted and the handler is not called.
TEST_F(TreeViewTest, ADropOfOtherDataIsRefused) {
    expand(nodes.root);
    QMimeData text;
    text.setText("B");
    QDropEvent event(QPointF(view.visualRect(indexOf(nodes.a)).center()), Qt::MoveAction, &text,
                     Qt::LeftButton, Qt::NoModifier);
    view.dropEvent(&event);
    EXPECT_FALSE(event.isAccepted());
    EXPECT_TRUE(drops.empty());
}

} // namespace
} // namespace kivo::testing
