#include "client/tree/qt/tree_view.h"

#include "client/tree/qt/node_tree_model.h"

#include <QDropEvent>
#include <QScopedValueRollback>

namespace kivo {

CatalogueTreeView::CatalogueTreeView(QWidget* parent) : QTreeView(parent) {
    setObjectName(QStringLiteral("trvItemTree"));
    setHeaderHidden(true);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragDropMode(QAbstractItemView::InternalMove);
    setDefaultDropAction(Qt::MoveAction);
    setDropIndicatorShown(true);
    connect(this, &QTreeView::expanded, this,
            [this](const QModelIndex& index) { viewExpandedChanged(index, true); });
    connect(this, &QTreeView::collapsed, this,
            [this](const QModelIndex& index) { viewExpandedChanged(index, false); });
}

CatalogueTreeView::~CatalogueTreeView() = default;

void CatalogueTreeView::setModel(QAbstractItemModel* model) {
    for (const auto& connection : modelConnections_)
        disconnect(connection);
    modelConnections_.clear();
    nodeModel_ = qobject_cast<NodeTreeModel*>(model);
    QTreeView::setModel(model);
    if (!nodeModel_) return;
    modelConnections_ << connect(nodeModel_, &NodeTreeModel::nodeExpandedChanged, this,
                                 &CatalogueTreeView::followExpanded);
    modelConnections_ << connect(nodeModel_, &NodeTreeModel::nodeSelected, this,
                                 &CatalogueTreeView::followSelected);
    // Connected after the view and its selection model are, so that both have forgotten the old state by
    // the time the tree's state is taken over.
    modelConnections_ << connect(nodeModel_, &QAbstractItemModel::modelReset, this,
                                 &CatalogueTreeView::takeOverTreeState);
    takeOverTreeState();
}

// After a reset the view knows nothing of the tree's expanded nodes and its selection.
void CatalogueTreeView::takeOverTreeState() {
    if (!nodeModel_) return;
    NodeTree& tree = nodeModel_->tree();
    {
        const QScopedValueRollback guard(followingExpansion_, true);
        // With a layout pending, expanding only records the node; the layout is done once, when needed.
        scheduleDelayedItemsLayout();
        for (TreeNode* node = tree.first(); node; node = tree.nextInPreOrder(node))
            if (node->expanded()) expand(nodeModel_->indexOf(node));
    }
    followSelected(nodeModel_->indexOf(tree.selected()));
}

// ------------------------------------------------------------------ expanded nodes

void CatalogueTreeView::viewExpandedChanged(const QModelIndex& index, bool expanded) {
    if (followingExpansion_ || !nodeModel_) return;
    TreeNode* node = nodeModel_->nodeOf(index);
    if (!node) return;
    nodeModel_->tree().setExpanded(node, expanded);
    if (expandHandler_) expandHandler_(node, expanded);
}

void CatalogueTreeView::followExpanded(const QModelIndex& index, bool expanded) {
    if (isExpanded(index) == expanded) return;
    {
        const QScopedValueRollback guard(followingExpansion_, true);
        // Expanding a whole branch from the tree would lay out the view once per node otherwise.
        scheduleDelayedItemsLayout();
        setExpanded(index, expanded);
    }
    if (expandHandler_) expandHandler_(nodeModel_->nodeOf(index), expanded);
}

// ------------------------------------------------------------------ selection

void CatalogueTreeView::followSelected(const QModelIndex& index) {
    if (!selectionModel() || index == currentIndex()) return;
    const QScopedValueRollback guard(followingSelection_, true);
    if (index.isValid())
        setCurrentIndex(index);
    else
        selectionModel()->clear();
}

void CatalogueTreeView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTreeView::currentChanged(current, previous);
    // While rows come and go, Qt moves the current index on its own; the tree has chosen its selection
    // before the change already.
    if (followingSelection_ || !nodeModel_ || nodeModel_->changing()) return;
    nodeModel_->tree().select(nodeModel_->nodeOf(current));
}

// ------------------------------------------------------------------ drops

void CatalogueTreeView::forwardDrop(TreeNode* dragged, const QPoint& pos, Qt::KeyboardModifiers modifiers) {
    if (!nodeModel_ || !dragged) return;
    const QModelIndex index = indexAt(pos);
    TreeNode* target = nodeModel_->nodeOf(index);
    const DropZone zone = target ? dropZoneFor(pos.x(), visualRect(index).left()) : DropZone::Inside;
    if (dropHandler_) dropHandler_(dragged, target, zone, modifiers);
}

void CatalogueTreeView::dropEvent(QDropEvent* event) {
    TreeNode* dragged = nodeModel_ ? nodeModel_->nodeFromMimeData(event->mimeData()) : nullptr;
    if (dragged) {
        forwardDrop(dragged, event->position().toPoint(), event->modifiers());
        // The drop handler has moved what it wanted to; a move action would have the drag remove the
        // dragged rows afterwards.
        event->setDropAction(Qt::IgnoreAction);
        event->accept();
    } else if (foreignDropHandler_ &&
               foreignDropHandler_(event->mimeData(),
                                   nodeModel_ ? nodeModel_->nodeOf(indexAt(event->position().toPoint()))
                                              : nullptr,
                                   event->modifiers())) {
        // The rows stay where they came from; the handler made what the drop asks for.
        event->setDropAction(Qt::IgnoreAction);
        event->accept();
    } else {
        event->ignore();
    }
    stopAutoScroll();
    setState(NoState);
    viewport()->update();
}

} // namespace kivo
