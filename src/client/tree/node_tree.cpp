/*
 * Owns the tree's nodes through unique_ptr children under a hidden holder node, whose children are
 * the top-level nodes. Each node caches its parent and its row, which attach, detach and renumber
 * keep right. insertAt, remove, removeChildren and move keep count_ and the selection in step and
 * tell the observer before and after each change. beginUpdate and endUpdate nest and replace those
 * messages with one reset. absoluteIndex and nodeAt are inverse pre-order walks.
 */
#include "client/tree/node_tree.h"

#include <stdexcept>

namespace kivo {

TreeNode* TreeNode::nextSibling() const {
    if (!parent_ || row_ + 1 >= parent_->childCount()) return nullptr;
    return parent_->child(row_ + 1);
}

TreeNode* TreeNode::prevSibling() const {
    if (!parent_ || row_ == 0) return nullptr;
    return parent_->child(row_ - 1);
}

int TreeNode::level() const {
    // Starting at -1 makes a top-level node, whose only ancestor is the holder, level 0.
    int level = -1;
    for (const TreeNode* p = parent_; p; p = p->parent_)
        ++level;
    return level;
}

bool TreeNode::isAncestorOf(const TreeNode* node) const {
    // The walk starts at the node's parent, so a node is not its own ancestor.
    for (const TreeNode* p = node ? node->parent_ : nullptr; p; p = p->parent_)
        if (p == this) return true;
    return false;
}

NodeTree::NodeTree() = default;
NodeTree::~NodeTree() = default;

// ------------------------------------------------------------------ structure

TreeNode* NodeTree::insertAt(TreeNode* parent, int row, std::string text) {
    // A null parent means the top level, under the holder.
    if (!parent) parent = &holder_;
    auto node = std::unique_ptr<TreeNode>(new TreeNode());
    node->text_ = std::move(text);
    TreeNode* made = node.get();
    if (notifying()) observer_->nodesAboutToBeInserted(parent, row, row);
    attach(parent, row, std::move(node));
    ++count_;
    if (notifying()) observer_->nodesInserted();
    return made;
}

void NodeTree::attach(TreeNode* parent, int row, std::unique_ptr<TreeNode> node) {
    node->parent_ = parent;
    parent->children_.insert(parent->children_.begin() + row, std::move(node));
    // Only the rows from the insertion point on shift, so renumbering starts there.
    renumber(parent, row);
}

std::unique_ptr<TreeNode> NodeTree::detach(TreeNode* node) {
    TreeNode* parent = node->parent_;
    const int row = node->row_;
    auto owned = std::move(parent->children_[static_cast<std::size_t>(row)]);
    parent->children_.erase(parent->children_.begin() + row);
    renumber(parent, row);
    // The detached branch belongs to the caller now and points at no parent.
    owned->parent_ = nullptr;
    return owned;
}

void NodeTree::renumber(TreeNode* parent, int from) {
    for (int i = from; i < parent->childCount(); ++i)
        parent->children_[static_cast<std::size_t>(i)]->row_ = i;
}

// Counts the node and all its descendants. Example: a node with two leaf children gives 3.
std::size_t NodeTree::branchSize(const TreeNode* node) {
    std::size_t n = 1;
    for (const auto& c : node->children_)
        n += branchSize(c.get());
    return n;
}

TreeNode* NodeTree::addChild(TreeNode* parent, std::string text) {
    TreeNode* p = parent ? parent : &holder_;
    return insertAt(p, p->childCount(), std::move(text));
}

TreeNode* NodeTree::addChildFirst(TreeNode* parent, std::string text) {
    return insertAt(parent, 0, std::move(text));
}

TreeNode* NodeTree::addSibling(TreeNode* sibling, std::string text) {
    // The new node goes last among the sibling's siblings, not next to it.
    return addChild(sibling ? sibling->parent_ : nullptr, std::move(text));
}

TreeNode* NodeTree::addSiblingFirst(TreeNode* sibling, std::string text) {
    return insertAt(sibling ? sibling->parent_ : nullptr, 0, std::move(text));
}

TreeNode* NodeTree::insertBefore(TreeNode* sibling, std::string text) {
    if (!sibling) return addChild(nullptr, std::move(text));
    return insertAt(sibling->parent_, sibling->row_, std::move(text));
}

void NodeTree::remove(TreeNode* node) {
    if (!node || node == &holder_) return;
    // The selection moves off the branch before it is freed: to the next sibling, else the
    // previous one, else the parent. A lone top-level node leaves no selection.
    if (selected_ && (selected_ == node || node->isAncestorOf(selected_))) {
        TreeNode* next = node->nextSibling();
        if (!next) next = node->prevSibling();
        if (!next && node->parent_ != &holder_) next = node->parent_;
        select(next);
    }
    TreeNode* parent = node->parent_;
    const int row = node->row_;
    if (notifying()) observer_->nodesAboutToBeRemoved(parent, row, row);
    // count_ drops by the whole branch, and reset frees every node in it.
    count_ -= branchSize(node);
    detach(node).reset();
    if (notifying()) observer_->nodesRemoved();
}

void NodeTree::removeChildren(TreeNode* node) {
    if (!node) node = &holder_;
    if (!node->hasChildren()) return;
    // A selection inside the removed children moves to the node itself, or to none when the top
    // level is cleared.
    if (selected_ && node->isAncestorOf(selected_)) select(node == &holder_ ? nullptr : node);
    if (notifying()) observer_->nodesAboutToBeRemoved(node, 0, node->childCount() - 1);
    // The node itself stays, so it is not counted.
    count_ -= branchSize(node) - 1;
    node->children_.clear();
    if (notifying()) observer_->nodesRemoved();
}

void NodeTree::clear() {
    beginUpdate();
    removeChildren(&holder_);
    // Inside the batch the reset stands for the selection message, so the field is cleared
    // directly.
    selected_ = nullptr;
    endUpdate();
}

bool NodeTree::move(TreeNode* node, TreeNode* target, AttachMode mode) {
    if (!node || !target || node == &holder_) return false;
    const bool asChild = mode == AttachMode::AddLastChild || mode == AttachMode::AddFirstChild;
    // A node cannot go into its own branch, nor become its own child. Sibling modes with the node
    // as target pass this check.
    if (node->isAncestorOf(target) || (asChild && node == target)) return false;
    TreeNode* from = node->parent_;
    const int oldRow = node->row_;
    TreeNode* to = asChild ? target : target->parent_;
    // The row the node takes once it is out of its old place.
    int row = 0;
    switch (mode) {
    case AttachMode::AddLastChild:
    case AttachMode::AddLastSibling:
        // Example: the last of 4 children moved to last in the same parent gets row 3, its old
        // row, and nothing happens.
        row = to->childCount() - (to == from ? 1 : 0);
        break;
    case AttachMode::AddFirstChild:
    case AttachMode::AddFirstSibling:
        row = 0;
        break;
    case AttachMode::InsertBefore:
        if (target == node) return true;
        // Example: a node at row 1 moved before row 4 of the same parent takes row 3 once it is
        // out.
        row = target->row_ - (to == from && oldRow < target->row_ ? 1 : 0);
        break;
    }
    // The same place returns true without touching anything or telling the observer.
    if (to == from && row == oldRow) return true;
    if (notifying())
        observer_->nodeAboutToBeMoved(from, oldRow, to, to == from && row > oldRow ? row + 1 : row);
    attach(to, row, detach(node));
    if (notifying()) observer_->nodeMoved();
    return true;
}

// ------------------------------------------------------------------ properties

void NodeTree::changed(TreeNode* node) {
    if (notifying()) observer_->nodeChanged(node);
}

void NodeTree::setText(TreeNode* node, std::string text) {
    if (node->text_ == text) return;
    node->text_ = std::move(text);
    changed(node);
}

void NodeTree::setValue(TreeNode* node, std::int64_t value) {
    // Values are not shown, so the observer is not told.
    node->value_ = value;
}

void NodeTree::setImage(TreeNode* node, int index) {
    // The normal and selected images are always set to the same index.
    if (node->imageIndex_ == index && node->selectedIndex_ == index) return;
    node->imageIndex_ = index;
    node->selectedIndex_ = index;
    changed(node);
}

void NodeTree::setExpanded(TreeNode* node, bool expanded) {
    if (!node || node->expanded_ == expanded) return;
    node->expanded_ = expanded;
    if (notifying()) observer_->expandedChanged(node);
}

void NodeTree::setExpandedAll(TreeNode* node, bool expanded) {
    if (!node) return;
    setExpanded(node, expanded);
    for (const auto& c : node->children_)
        setExpandedAll(c.get(), expanded);
}

void NodeTree::select(TreeNode* node) {
    // The holder can never be the selection; selecting it clears the selection.
    if (node == &holder_) node = nullptr;
    if (selected_ == node) return;
    selected_ = node;
    if (notifying()) observer_->selectionChanged(node);
}

// ------------------------------------------------------------------ positions

int NodeTree::absoluteIndex(const TreeNode* node) const {
    if (!node || node == &holder_) return -1;
    // The nodes before it: every earlier sibling's branch on each level up, plus the ancestors.
    int index = 0;
    // Example: with top-level nodes A (children A1, A2) and B, A2 gets 1 (A1's branch) plus 1 (A),
    // which is 2. B gets branchSize(A) = 3.
    for (const TreeNode* n = node; n->parent_; n = n->parent_) {
        for (int i = 0; i < n->row_; ++i)
            index += static_cast<int>(branchSize(n->parent_->child(i)));
        if (n->parent_ != &holder_) ++index;
    }
    return index;
}

TreeNode* NodeTree::nodeAt(int absoluteIndex) const {
    if (absoluteIndex < 0) return nullptr;
    TreeNode* n = first();
    // A linear walk from the first node; an index past the end gives null.
    for (int i = 0; n && i < absoluteIndex; ++i)
        n = nextInPreOrder(n);
    return n;
}

TreeNode* NodeTree::nextInPreOrder(const TreeNode* node) const {
    if (!node) return nullptr;
    if (node->hasChildren()) return node->firstChild();
    // Climbs until some level has a next sibling; stopping at the holder ends the walk after the
    // last node.
    for (const TreeNode* n = node; n && n != &holder_; n = n->parent_)
        if (TreeNode* next = n->nextSibling()) return next;
    return nullptr;
}

// ------------------------------------------------------------------ batches

void NodeTree::beginUpdate() {
    // Only the outermost begin and end tell the observer.
    if (updateDepth_++ == 0 && observer_) observer_->treeAboutToBeReset();
}

void NodeTree::endUpdate() {
    // An end without a matching begin throws std::logic_error rather than letting the depth wrap.
    if (updateDepth_ == 0) throw std::logic_error("NodeTree::endUpdate without beginUpdate");
    if (--updateDepth_ == 0 && observer_) observer_->treeReset();
}

} // namespace kivo
