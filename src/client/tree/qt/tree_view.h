#pragma once

#include "client/tree/drop_zone.h"

#include <QPointer>
#include <QTreeView>
#include <functional>

namespace kivo {

class NodeTreeModel;
class TreeNode;

// The catalogue tree view (trvItemTree) over a NodeTreeModel. It keeps the view and the node tree in step
// both ways: expanded nodes and the selected node. It changes no structure itself: a drag of a node inside
// the view ends in the drop handler, which decides what the drop does.
//
// QTreeView's expandAll and collapseAll tell nobody; expand whole branches through NodeTree::setExpandedAll.
class CatalogueTreeView : public QTreeView {
    Q_OBJECT

public:
    // After every expand or collapse of a node in the view, whether the user or the tree asked for it;
    // not for the state the view takes over after the tree was reset.
    using ExpandHandler = std::function<void(TreeNode* node, bool expanded)>;
    // target is nullptr for a drop on the empty space below the nodes.
    using DropHandler = std::function<void(TreeNode* dragged, TreeNode* target, DropZone zone,
                                           Qt::KeyboardModifiers modifiers)>;

    explicit CatalogueTreeView(QWidget* parent = nullptr);
    ~CatalogueTreeView() override;

    // Any model may be shown; only a NodeTreeModel is kept in step with its tree.
    void setModel(QAbstractItemModel* model) override;
    NodeTreeModel* nodeModel() const { return nodeModel_; }

    void setExpandHandler(ExpandHandler handler) { expandHandler_ = std::move(handler); }
    void setDropHandler(DropHandler handler) { dropHandler_ = std::move(handler); }
    // Drops of anything but a node of this view (rows of another view): the target is nullptr below the
    // nodes. True when it was taken.
    using ForeignDropHandler =
        std::function<bool(const QMimeData* data, TreeNode* target, Qt::KeyboardModifiers modifiers)>;
    void setForeignDropHandler(ForeignDropHandler handler) { foreignDropHandler_ = std::move(handler); }

    // Tells the drop handler that dragged was dropped at pos (viewport coordinates).
    void forwardDrop(TreeNode* dragged, const QPoint& pos, Qt::KeyboardModifiers modifiers);

protected:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void dropEvent(QDropEvent* event) override;

private:
    void viewExpandedChanged(const QModelIndex& index, bool expanded);
    void followExpanded(const QModelIndex& index, bool expanded);
    void followSelected(const QModelIndex& index);
    void takeOverTreeState();

    QPointer<NodeTreeModel> nodeModel_;
    QList<QMetaObject::Connection> modelConnections_;
    ExpandHandler expandHandler_;
    DropHandler dropHandler_;
    ForeignDropHandler foreignDropHandler_;
    bool followingExpansion_ = false;
    bool followingSelection_ = false;
};

} // namespace kivo
