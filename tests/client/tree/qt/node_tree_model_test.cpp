/*
 * Tests NodeTreeModel, the Qt item model over a NodeTree. Each test changes a SmallTree and checks
 * what a view would see through shapeOf, which model signals arrive, and whether
 * QAbstractItemModelTester reports anything. The fixture builds its model before the tree has
 * nodes, so a test's nodes.build() is watched by the model as it happens. SignalCounts spies on
 * eight signals, so a case can demand exactly one signal and no other. Further tests cover the
 * index–node mapping, the data roles, a 20,001-node batch load that arrives as a single reset, and
 * drag data that only the issuing model can turn back into its node.
 */
#include "../../app/qt_application.h"
#include "client/tree/qt/node_tree_model.h"
#include "small_tree.h"

#include <QAbstractItemModelTester>
#include <QMimeData>
#include <QPixmap>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <set>

namespace kivo::testing {
namespace {

// Makes count solid 16x16 icons, each its own QIcon, so a test can tell by cacheKey which one the
// model returned.
QList<QIcon> colouredIcons(int count) {
    QList<QIcon> icons;
    for (int i = 0; i < count; ++i) {
        QPixmap pixmap(16, 16);
        // Hue steps 30 degrees per icon: for 10 icons the hues run 0, 30, …, 270; a 13th would
        // wrap to 390 % 360 = 30.
        pixmap.fill(QColor::fromHsv(i * 30 % 360, 200, 200));
        icons << QIcon(pixmap);
    }
    return icons;
}

class NodeTreeModelTest : public ::testing::Test {
protected:
    // Creates the shared Qt application once for the suite, before any fixture makes a model, view
    // or pixmap.
    static void SetUpTestSuite() { test::qtApplication(); }

    // Declared before the model, so the tree exists when the model is built on it and outlives the
    // model on destruction.
    SmallTree nodes;
    NodeTreeModel model{nodes.tree};
};

// The model's signals by name, counted from the moment the spies are made.
class SignalCounts {
public:
    // Counting starts here, so signals sent earlier, such as those from building the tree, are not
    // counted.
    explicit SignalCounts(NodeTreeModel& model) {
        add("rowsInserted", &model, &QAbstractItemModel::rowsInserted);
        add("rowsRemoved", &model, &QAbstractItemModel::rowsRemoved);
        add("rowsMoved", &model, &QAbstractItemModel::rowsMoved);
        add("modelReset", &model, &QAbstractItemModel::modelReset);
        add("dataChanged", &model, &QAbstractItemModel::dataChanged);
        add("layoutChanged", &model, &QAbstractItemModel::layoutChanged);
        add("nodeExpandedChanged", &model, &NodeTreeModel::nodeExpandedChanged);
        add("nodeSelected", &model, &NodeTreeModel::nodeSelected);
    }
    // Every signal with a count, those never sent left out.
    std::map<std::string, qsizetype> sent() const {
        std::map<std::string, qsizetype> counts;
        for (const auto& [name, spy] : spies_)
            if (spy->count() > 0) counts[name] = spy->count();
        return counts;
    }

private:
    // A template lets member-function pointers of different signal signatures share one helper;
    // the spies are held by unique_ptr because a QSignalSpy cannot be copied into the map.
    template <typename Signal> void add(const std::string& name, NodeTreeModel* model, Signal signal) {
        spies_[name] = std::make_unique<QSignalSpy>(model, signal);
    }
    std::map<std::string, std::unique_ptr<QSignalSpy>> spies_;
};

struct ChangeCase {
    const char* name;
    std::function<void(SmallTree&, NodeTreeModel&)> change;
    const char* signal; // the one signal the change sends; nullptr for none
    const char* shape;  // the model afterwards
};

// Each case gets its own fresh tree, model and tester rather than the fixture's, so no case sees
// what an earlier one changed.
TEST_F(NodeTreeModelTest, EachTreeChangeSendsItsSignalAndPassesTheModelTester) {
    const ChangeCase cases[] = {
        {"add a last child", [](SmallTree& t, NodeTreeModel&) { t.tree.addChild(t.a, "a3"); }, "rowsInserted",
         "Root(A(a1,a2,a3),B(b1),C)"},
        {"add a first child", [](SmallTree& t, NodeTreeModel&) { t.tree.addChildFirst(t.b, "b0"); },
         "rowsInserted", "Root(A(a1,a2),B(b0,b1),C)"},
        {"insert before", [](SmallTree& t, NodeTreeModel&) { t.tree.insertBefore(t.a2, "ax"); },
         "rowsInserted", "Root(A(a1,ax,a2),B(b1),C)"},
        {"a first child of a leaf", [](SmallTree& t, NodeTreeModel&) { t.tree.addChild(t.c, "c1"); },
         "rowsInserted", "Root(A(a1,a2),B(b1),C(c1))"},
        {"a second top-level node", [](SmallTree& t, NodeTreeModel&) { t.tree.addSibling(t.root, "Other"); },
         "rowsInserted", "Root(A(a1,a2),B(b1),C),Other"},
        {"rename", [](SmallTree& t, NodeTreeModel&) { t.tree.setText(t.a1, "Ä1 – neu"); }, "dataChanged",
         "Root(A(Ä1 – neu,a2),B(b1),C)"},
        {"new image", [](SmallTree& t, NodeTreeModel&) { t.tree.setImage(t.b, 6); }, "dataChanged",
         "Root(A(a1,a2),B(b1),C)"},
        {"remove a leaf", [](SmallTree& t, NodeTreeModel&) { t.tree.remove(t.a1); }, "rowsRemoved",
         "Root(A(a2),B(b1),C)"},
        {"remove a branch", [](SmallTree& t, NodeTreeModel&) { t.tree.remove(t.a); }, "rowsRemoved",
         "Root(B(b1),C)"},
        {"remove the children", [](SmallTree& t, NodeTreeModel&) { t.tree.removeChildren(t.a); },
         "rowsRemoved", "Root(A,B(b1),C)"},
        {"move to the end of its parent",
         [](SmallTree& t, NodeTreeModel&) { t.tree.move(t.a, t.c, AttachMode::AddLastSibling); }, "rowsMoved",
         "Root(B(b1),C,A(a1,a2))"},
        {"move one row down",
         [](SmallTree& t, NodeTreeModel&) { t.tree.move(t.a, t.c, AttachMode::InsertBefore); }, "rowsMoved",
         "Root(B(b1),A(a1,a2),C)"},
        {"move up", [](SmallTree& t, NodeTreeModel&) { t.tree.move(t.c, t.a, AttachMode::InsertBefore); },
         "rowsMoved", "Root(C,A(a1,a2),B(b1))"},
        {"move under another parent",
         [](SmallTree& t, NodeTreeModel&) { t.tree.move(t.a1, t.b, AttachMode::AddLastChild); }, "rowsMoved",
         "Root(A(a2),B(b1,a1),C)"},
        {"move to the front of another parent",
         [](SmallTree& t, NodeTreeModel&) { t.tree.move(t.b1, t.a, AttachMode::AddFirstChild); }, "rowsMoved",
         "Root(A(b1,a1,a2),B,C)"},
        {"move to the top level",
         [](SmallTree& t, NodeTreeModel&) { t.tree.move(t.a2, t.root, AttachMode::AddLastSibling); },
         "rowsMoved", "Root(A(a1),B(b1),C),a2"},
        {"move into its own branch (refused)",
         [](SmallTree& t, NodeTreeModel&) { t.tree.move(t.a, t.a1, AttachMode::AddLastChild); }, nullptr,
         "Root(A(a1,a2),B(b1),C)"},
        {"a batch",
         [](SmallTree& t, NodeTreeModel&) {
             // Three changes inside one update must come out as a single modelReset: c1 is added
             // under C, a1 is removed and B becomes A's first child, giving
             // Root(A(B(b1),a2),C(c1)).
             t.tree.beginUpdate();
             t.tree.addChild(t.c, "c1");
             t.tree.remove(t.a1);
             t.tree.move(t.b, t.a, AttachMode::AddFirstChild);
             t.tree.endUpdate();
         },
         "modelReset", "Root(A(B(b1),a2),C(c1))"},
        {"clear", [](SmallTree& t, NodeTreeModel&) { t.tree.clear(); }, "modelReset", ""},
        {"icons", [](SmallTree&, NodeTreeModel& m) { m.setIcons(colouredIcons(10)); }, "layoutChanged",
         "Root(A(a1,a2),B(b1),C)"},
        {"expand", [](SmallTree& t, NodeTreeModel&) { t.tree.setExpanded(t.a, true); }, "nodeExpandedChanged",
         "Root(A(a1,a2),B(b1),C)"},
        {"select", [](SmallTree& t, NodeTreeModel&) { t.tree.select(t.b1); }, "nodeSelected",
         "Root(A(a1,a2),B(b1),C)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SmallTree t;
        NodeTreeModel m(t.tree);
        // Icons are set before the spies exist, so this layoutChanged is not counted; ten icons
        // also give image index 6 a decoration.
        m.setIcons(colouredIcons(10));
        // Made before the tester, so it catches the tester's warnings and is destroyed after it,
        // restoring the previous message handler last.
        ModelTesterLog log;
        // In Warning mode a broken model rule becomes a log message, which the log gathers,
        // instead of failing the test at once.
        QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::Warning);
        // Built after the tester is attached, so the inserts made while building are checked too.
        t.build();
        ASSERT_EQ(shapeOf(m), "Root(A(a1,a2),B(b1),C)");

        // What a view holds on to: every index must still name its node afterwards, or be gone with it.
        std::vector<std::pair<QPersistentModelIndex, TreeNode*>> held;
        // Keeps a persistent index for each of the seven nodes, walked in pre-order, just as a
        // view would hold them.
        for (TreeNode* n = t.tree.first(); n; n = t.tree.nextInPreOrder(n))
            held.emplace_back(m.indexOf(n), n);

        SignalCounts counts(m);
        c.change(t, m);
        EXPECT_EQ(shapeOf(m), c.shape);
        std::set<TreeNode*> alive;
        for (TreeNode* n = t.tree.first(); n; n = t.tree.nextInPreOrder(n))
            alive.insert(n);
        // A reset invalidates every persistent index, even for nodes that survive, so reset cases
        // expect all held indexes to be invalid.
        const bool reset = c.signal && std::string(c.signal) == "modelReset";
        // For example, after "remove a branch", the indexes of A, a1 and a2 must be invalid, while
        // B's persistent index must follow B to row 0.
        for (const auto& [index, node] : held)
            if (alive.count(node) && !reset)
                EXPECT_EQ(QModelIndex(index), m.indexOf(node)) << node->text();
            else
                EXPECT_FALSE(index.isValid());
        std::map<std::string, qsizetype> expected;
        // The refused move into its own branch has no signal, so it expects an empty map.
        if (c.signal) expected[c.signal] = 1;
        EXPECT_EQ(counts.sent(), expected);
        EXPECT_EQ(log.failures(), std::vector<std::string>{});
    }
}

// Walks every node and checks that index and node convert both ways, and that row, parent and row
// count agree with the tree.
TEST_F(NodeTreeModelTest, IndexesAndNodesMapOneToOne) {
    nodes.build();
    EXPECT_FALSE(model.indexOf(nullptr).isValid());
    // The holder maps to the invalid index, so a top-level node whose parent() is the holder gets
    // the invalid parent index that the loop expects.
    EXPECT_FALSE(model.indexOf(nodes.tree.holder()).isValid());
    EXPECT_EQ(model.nodeOf(QModelIndex()), nullptr);

    for (TreeNode* node = nodes.tree.first(); node; node = nodes.tree.nextInPreOrder(node)) {
        SCOPED_TRACE(node->text());
        const QModelIndex index = model.indexOf(node);
        ASSERT_TRUE(index.isValid());
        EXPECT_EQ(model.nodeOf(index), node);
        // The model row is the node's position among its siblings.
        EXPECT_EQ(index.row(), node->index());
        EXPECT_EQ(index.parent(), model.indexOf(node->parent()));
        EXPECT_EQ(model.index(index.row(), 0, index.parent()), index);
        EXPECT_EQ(model.rowCount(index), node->childCount());
    }
    // Only Root is at the top level.
    EXPECT_EQ(model.rowCount(), 1);

    // An index of another model names no node.
    QStandardItemModel other;
    // nodeOf must return nullptr for an index made by a different model, even though that index is
    // valid.
    other.appendRow(new QStandardItem("x"));
    EXPECT_EQ(model.nodeOf(other.index(0, 0)), nullptr);
}

TEST_F(NodeTreeModelTest, ShowsTextIconValueAndImageIndex) {
    nodes.build();
    nodes.tree.setText(nodes.b1, "Bücher – Übersicht");
    // 5,000,000,000 is above the 32-bit maximum of 2,147,483,647, so ValueRole must carry the full
    // 64-bit value.
    nodes.tree.setValue(nodes.b1, 5'000'000'000LL);
    nodes.tree.setImage(nodes.b1, 6);
    const QModelIndex b1 = model.indexOf(nodes.b1);

    EXPECT_EQ(b1.data(Qt::DisplayRole).toString(), QStringLiteral(u"Bücher – Übersicht"));
    EXPECT_EQ(b1.data(NodeTreeModel::ValueRole).value<qint64>(), 5'000'000'000LL);
    EXPECT_EQ(b1.data(NodeTreeModel::ImageIndexRole).toInt(), 6);
    // Without icons the image index still shows under ImageIndexRole, but there is no decoration.
    EXPECT_FALSE(b1.data(Qt::DecorationRole).isValid()) << "no icons yet";

    const QList<QIcon> icons = colouredIcons(10);
    model.setIcons(icons);
    // Equal cacheKeys show that the decoration is icons[6] itself, picked by the node's image
    // index.
    EXPECT_EQ(b1.data(Qt::DecorationRole).value<QIcon>().cacheKey(), icons[6].cacheKey());
    nodes.tree.setImage(nodes.b1, 10);
    // With ten icons the last valid index is 9, so index 10 yields no decoration rather than a
    // wrong icon.
    EXPECT_FALSE(b1.data(Qt::DecorationRole).isValid()) << "an image index past the icons";
    EXPECT_EQ(model.roleNames().value(NodeTreeModel::ValueRole), "value");
}

// 1 root + 100 categories × (1 category + 199 records) = 20,001 nodes, all added inside one
// update.
TEST_F(NodeTreeModelTest, ABatchLoadOfTwentyThousandNodesIsOneReset) {
    SignalCounts counts(model);
    nodes.tree.beginUpdate();
    TreeNode* root = nodes.tree.addChild(nullptr, "Root");
    for (int category = 0; category < 100; ++category) {
        TreeNode* node = nodes.tree.addChild(root, "Category " + std::to_string(category));
        // Expanding and selecting inside the batch must not send nodeExpandedChanged or
        // nodeSelected; only the reset is expected.
        nodes.tree.setExpanded(node, true);
        for (int record = 0; record < 199; ++record)
            nodes.tree.addChild(node, "Record " + std::to_string(record));
    }
    // The selected node is Category 50's eighth child, "Record 7", which is read back through the
    // model below.
    nodes.tree.select(root->child(50)->child(7));
    nodes.tree.endUpdate();

    EXPECT_EQ(nodes.tree.count(), 20'001u);
    EXPECT_EQ(counts.sent(), (std::map<std::string, qsizetype>{{"modelReset", 1}}));
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.rowCount(model.indexOf(root)), 100);
    EXPECT_EQ(model.index(7, 0, model.index(50, 0, model.indexOf(root))).data().toString(), "Record 7");
}

TEST_F(NodeTreeModelTest, ADragCarriesTheNodeForThisModelOnly) {
    nodes.build();
    // mimeData hands a new QMimeData to the caller, which unique_ptr deletes.
    std::unique_ptr<QMimeData> drag(model.mimeData({model.indexOf(nodes.a2)}));
    ASSERT_NE(drag, nullptr);
    EXPECT_EQ(model.mimeTypes(), QStringList{NodeTreeModel::nodeMimeType});
    EXPECT_TRUE(drag->hasFormat(NodeTreeModel::nodeMimeType));
    EXPECT_EQ(model.nodeFromMimeData(drag.get()), nodes.a2);

    // The same rows in another tree's model, a text drag and damaged data are no node.
    SmallTree otherNodes;
    // The other tree has the same rows, so a2 sits at the same place there, yet the payload must
    // not resolve in that model.
    NodeTreeModel other(otherNodes.tree);
    otherNodes.build();
    EXPECT_EQ(other.nodeFromMimeData(drag.get()), nullptr);
    QMimeData text;
    text.setText("a2");
    EXPECT_EQ(model.nodeFromMimeData(&text), nullptr);
    QMimeData damaged;
    // Two arbitrary bytes under the right format must be rejected rather than read as a node.
    damaged.setData(NodeTreeModel::nodeMimeType, QByteArray("\x01\x02", 2));
    EXPECT_EQ(model.nodeFromMimeData(&damaged), nullptr);

    // Another node in the dragged node's place, or no node there, is not taken for it.
    nodes.tree.insertBefore(nodes.a2, "ax");
    EXPECT_EQ(model.nodeFromMimeData(drag.get()), nullptr);
    // Removing A removes a2 and its whole path, so the drag again resolves to nothing.
    nodes.tree.remove(nodes.a);
    EXPECT_EQ(model.nodeFromMimeData(drag.get()), nullptr);
}

} // namespace
} // namespace kivo::testing
