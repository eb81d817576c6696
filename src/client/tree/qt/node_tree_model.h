#pragma once

#include "client/tree/node_tree.h"

#include <QAbstractItemModel>
#include <QIcon>
#include <QList>

namespace kivo {

// The Qt item model over a node tree: one column, the tree's holder is the invisible root and every
// index carries its TreeNode. The model becomes the tree's observer and turns each change into the
// matching model signals; it keeps nothing of its own, so the tree must outlive it.
//
// The tree's expand and selection changes are no model matters; they come out as nodeExpandedChanged and
// nodeSelected for the view.
class NodeTreeModel : public QAbstractItemModel, private NodeTreeObserver {
    Q_OBJECT

public:
    enum Role {
        ValueRole = Qt::UserRole + 1, // TreeNode::value(), qint64
        ImageIndexRole,               // TreeNode::imageIndex(), int
    };

    // The format of a dragged node.
    static constexpr const char* nodeMimeType = "application/x-kivo-tree-node";

    explicit NodeTreeModel(NodeTree& tree, QObject* parent = nullptr);
    ~NodeTreeModel() override;

    NodeTree& tree() const { return tree_; }

    // The images by node image index; without them nodes show no image.
    void setIcons(QList<QIcon> icons);
    const QList<QIcon>& icons() const { return icons_; }

    // The invisible root for nullptr and the holder.
    QModelIndex indexOf(const TreeNode* node) const;
    // nullptr for the root and for indexes of other models.
    TreeNode* nodeOf(const QModelIndex& index) const;
    // True between the start and the end of a structural change (insert, remove, move, reset).
    bool changing() const { return changing_ > 0; }
    // The node a drag of this model carries, or nullptr for other data.
    TreeNode* nodeFromMimeData(const QMimeData* data) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QHash<int, QByteArray> roleNames() const override;

    Qt::DropActions supportedDragActions() const override;
    Qt::DropActions supportedDropActions() const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    // Nodes are moved by the tree's owner, never by the model: a drop changes nothing here.
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

signals:
    void nodeExpandedChanged(const QModelIndex& index, bool expanded);
    // An invalid index when the tree has no selection.
    void nodeSelected(const QModelIndex& index);

private:
    void nodesAboutToBeInserted(TreeNode* parent, int first, int last) override;
    void nodesInserted() override;
    void nodesAboutToBeRemoved(TreeNode* parent, int first, int last) override;
    void nodesRemoved() override;
    void nodeAboutToBeMoved(TreeNode* from, int row, TreeNode* to, int destinationRow) override;
    void nodeMoved() override;
    void nodeChanged(TreeNode* node) override;
    void expandedChanged(TreeNode* node) override;
    void selectionChanged(TreeNode* node) override;
    void treeAboutToBeReset() override;
    void treeReset() override;

    const TreeNode* nodeOrHolder(const QModelIndex& index) const;

    NodeTree& tree_;
    QList<QIcon> icons_;
    int changing_ = 0;
    // A move Qt refuses as a move is shown as a reset.
    bool moveAsReset_ = false;
};

} // namespace kivo
