/*
 * Adapts a NodeTree to Qt's item model: each valid index carries its TreeNode as the internal
 * pointer, and the tree's invisible holder stands for the invalid root index. As the tree's
 * observer, the model turns each pair of about-to and done notifications into the matching begin
 * and end calls, counting open changes in changing_. Expand and selection notices become the
 * model's own signals for the view. A drag encodes the node's path and address; a drop changes
 * nothing here.
 */
#include "client/tree/qt/node_tree_model.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QIODevice>
#include <QMimeData>

namespace kivo {
namespace {

// The pointer becomes a plain number so it can be streamed and compared; it is never turned back
// into a pointer.
quint64 addressOf(const void* object) {
    return static_cast<quint64>(reinterpret_cast<quintptr>(object));
}

} // namespace

// setObserver assigns a single pointer, so a second model over the same tree replaces this one as
// the observer.
NodeTreeModel::NodeTreeModel(NodeTree& tree, QObject* parent) : QAbstractItemModel(parent), tree_(tree) {
    tree_.setObserver(this);
}

NodeTreeModel::~NodeTreeModel() {
    // Without this the tree would keep calling a destroyed model.
    tree_.setObserver(nullptr);
}

void NodeTreeModel::setIcons(QList<QIcon> icons) {
    // Every node's image may change; a layout change makes views ask again without walking the tree.
    emit layoutAboutToBeChanged();
    icons_ = std::move(icons);
    emit layoutChanged();
}

QModelIndex NodeTreeModel::indexOf(const TreeNode* node) const {
    // The holder and parentless nodes map to the invalid root; any other node's row is its
    // position among its siblings, in column 0.
    if (!node || node == tree_.holder() || !node->parent()) return {};
    return createIndex(node->index(), 0, node);
}

TreeNode* NodeTreeModel::nodeOf(const QModelIndex& index) const {
    if (!index.isValid() || index.model() != this) return nullptr;
    return static_cast<TreeNode*>(index.internalPointer());
}

const TreeNode* NodeTreeModel::nodeOrHolder(const QModelIndex& index) const {
    // An invalid index is Qt's root, which is the holder; an index of another model still yields
    // nullptr through nodeOf.
    if (!index.isValid()) return tree_.holder();
    return nodeOf(index);
}

// ------------------------------------------------------------------ structure

QModelIndex NodeTreeModel::index(int row, int column, const QModelIndex& parent) const {
    // hasIndex checks row against rowCount(parent), so child(row) below stays in range.
    if (!hasIndex(row, column, parent)) return {};
    const TreeNode* p = nodeOrHolder(parent);
    return p ? createIndex(row, column, p->child(row)) : QModelIndex();
}

QModelIndex NodeTreeModel::parent(const QModelIndex& child) const {
    const TreeNode* node = nodeOf(child);
    // A top-level node's parent is the holder, which indexOf turns into the invalid root.
    return node ? indexOf(node->parent()) : QModelIndex();
}

int NodeTreeModel::rowCount(const QModelIndex& parent) const {
    // Only column 0 has children; the model has one column.
    if (parent.column() > 0) return 0;
    const TreeNode* p = nodeOrHolder(parent);
    return p ? p->childCount() : 0;
}

int NodeTreeModel::columnCount(const QModelIndex& parent) const {
    return parent.column() > 0 ? 0 : 1;
}

bool NodeTreeModel::hasChildren(const QModelIndex& parent) const {
    if (parent.column() > 0) return false;
    const TreeNode* p = nodeOrHolder(parent);
    return p && p->hasChildren();
}

QVariant NodeTreeModel::data(const QModelIndex& index, int role) const {
    const TreeNode* node = nodeOf(index);
    if (!node) return {};
    switch (role) {
    case Qt::DisplayRole:
        return QString::fromStdString(node->text());
    case Qt::DecorationRole:
        // An image index outside the icon list shows nothing, e.g. index 3 with three icons
        // loaded.
        if (node->imageIndex() < 0 || node->imageIndex() >= icons_.size()) return {};
        return icons_.at(node->imageIndex());
    case ValueRole:
        return QVariant::fromValue<qint64>(node->value());
    case ImageIndexRole:
        return node->imageIndex();
    default:
        return {};
    }
}

Qt::ItemFlags NodeTreeModel::flags(const QModelIndex& index) const {
    // The empty area below the nodes accepts drops, so they reach the view with no target.
    if (!index.isValid()) return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
}

QHash<int, QByteArray> NodeTreeModel::roleNames() const {
    QHash<int, QByteArray> names = QAbstractItemModel::roleNames();
    names.insert(ValueRole, "value");
    names.insert(ImageIndexRole, "imageIndex");
    return names;
}

// ------------------------------------------------------------------ drag and drop

Qt::DropActions NodeTreeModel::supportedDragActions() const {
    return Qt::MoveAction;
}

Qt::DropActions NodeTreeModel::supportedDropActions() const {
    return Qt::MoveAction;
}

QStringList NodeTreeModel::mimeTypes() const {
    return {QString::fromLatin1(nodeMimeType)};
}

// A dragged node is named by the process, the model, its rows from the top and its address. A drop finds
// it by the rows and takes it only when the address matches, so a pointer that went stale in the meantime
// is never followed.
QMimeData* NodeTreeModel::mimeData(const QModelIndexList& indexes) const {
    const TreeNode* node = indexes.isEmpty() ? nullptr : nodeOf(indexes.first());
    if (!node) return nullptr;
    QList<int> rows;
    // The path runs from the top down, e.g. the second child of the root gives [0, 1].
    for (const TreeNode* n = node; n && n != tree_.holder(); n = n->parent())
        rows.prepend(n->index());
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // nodeFromMimeData reads these four values back in this same order.
    out << QCoreApplication::applicationPid() << addressOf(this) << rows << addressOf(node);
    auto* data = new QMimeData();
    data->setData(QString::fromLatin1(nodeMimeType), bytes);
    return data;
}

TreeNode* NodeTreeModel::nodeFromMimeData(const QMimeData* data) const {
    if (!data || !data->hasFormat(QString::fromLatin1(nodeMimeType))) return nullptr;
    QDataStream in(data->data(QString::fromLatin1(nodeMimeType)));
    qint64 pid = 0;
    quint64 model = 0;
    QList<int> rows;
    quint64 address = 0;
    in >> pid >> model >> rows >> address;
    // Data from another process, another model instance or with no path names no node here.
    if (in.status() != QDataStream::Ok || pid != QCoreApplication::applicationPid() ||
        model != addressOf(this) || rows.isEmpty())
        return nullptr;
    TreeNode* node = tree_.holder();
    for (int row : rows) {
        // A path that no longer fits the tree, e.g. after its nodes were removed, gives nullptr.
        if (row < 0 || row >= node->childCount()) return nullptr;
        node = node->child(row);
    }
    // A different node now sitting at the same path is refused.
    return addressOf(node) == address ? node : nullptr;
}

bool NodeTreeModel::dropMimeData(const QMimeData*, Qt::DropAction, int, int, const QModelIndex&) {
    // CatalogueTreeView::dropEvent passes node drops to its handlers instead.
    return false;
}

// ------------------------------------------------------------------ the tree's changes

void NodeTreeModel::nodesAboutToBeInserted(TreeNode* parent, int first, int last) {
    // Counting before beginInsertRows makes changing() true while views react to the begin signal.
    ++changing_;
    beginInsertRows(indexOf(parent), first, last);
}

void NodeTreeModel::nodesInserted() {
    endInsertRows();
    --changing_;
}

void NodeTreeModel::nodesAboutToBeRemoved(TreeNode* parent, int first, int last) {
    ++changing_;
    beginRemoveRows(indexOf(parent), first, last);
}

void NodeTreeModel::nodesRemoved() {
    endRemoveRows();
    --changing_;
}

void NodeTreeModel::nodeAboutToBeMoved(TreeNode* from, int row, TreeNode* to, int destinationRow) {
    ++changing_;
    // beginMoveRows returns false for a move Qt refuses, such as one that leaves the node at its
    // own place among the same siblings; the move is then shown as a reset.
    moveAsReset_ = !beginMoveRows(indexOf(from), row, row, indexOf(to), destinationRow);
    if (moveAsReset_) beginResetModel();
}

void NodeTreeModel::nodeMoved() {
    if (moveAsReset_)
        endResetModel();
    else
        endMoveRows();
    // Cleared so that the next move decides on its own.
    moveAsReset_ = false;
    --changing_;
}

void NodeTreeModel::nodeChanged(TreeNode* node) {
    const QModelIndex index = indexOf(node);
    if (index.isValid()) emit dataChanged(index, index);
}

void NodeTreeModel::expandedChanged(TreeNode* node) {
    const QModelIndex index = indexOf(node);
    if (index.isValid()) emit nodeExpandedChanged(index, node->expanded());
}

void NodeTreeModel::selectionChanged(TreeNode* node) {
    // No selection gives an invalid index, which the view takes as clearing its selection.
    emit nodeSelected(indexOf(node));
}

void NodeTreeModel::treeAboutToBeReset() {
    ++changing_;
    beginResetModel();
}

void NodeTreeModel::treeReset() {
    endResetModel();
    --changing_;
}

} // namespace kivo
