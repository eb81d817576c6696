/*
 * Performs the catalogue tree's structural edits directly on the NodeTree. It finds and renames
 * record leaves by ID, puts new record leaves under the selection, deletes branches leaf first,
 * moves and adds nodes, and picks category icons. Most methods are virtual so that MultiTree can
 * route them through its per-catalogue logging. deleteBranch removes each node through deleteNode,
 * so an override of deleteNode alone sees every removal.
 */
#include "client/tree/kivo_tree.h"

#include "client/app/format.h"
#include "client/app/kivo_exceptions.h"
#include "client/app/language.h"
#include "client/tree/node_kinds.h"
#include "client/tree/tree_iterator.h"

#include <vector>

namespace kivo {

KivoTree::KivoTree(NodeTree& nodes, Dataset& treeTable) : nodes_(nodes), treeTable_(treeTable) {}
KivoTree::~KivoTree() = default;

bool KivoTree::isRootNode(const TreeNode* node) const {
    return node && node == nodes_.first();
}

bool KivoTree::isRecordNode(const TreeNode* node) const {
    return kivo::isRecordNode(node);
}

std::int64_t KivoTree::recordIdOf(const TreeNode* node) const {
    return kivo::recordIdOf(node);
}

void KivoTree::setNodeValue(TreeNode* node, std::int64_t value) {
    nodes_.setValue(node, value);
}

// This is a linear pre-order walk over every node, categories included; recordIdOf gives a
// category -1.
bool KivoTree::containsRecord(std::int64_t recordId) const {
    for (TreeNode* n = nodes_.first(); n; n = nodes_.nextInPreOrder(n))
        if (recordIdOf(n) == recordId) return true;
    return false;
}

int KivoTree::renameRecordNodes(std::int64_t recordId, const std::string& text) {
    int renamed = 0;
    // Every matching leaf is renamed, because a record can hang under several categories.
    for (TreeNode* n = nodes_.first(); n; n = nodes_.nextInPreOrder(n))
        if (recordIdOf(n) == recordId) {
            nodes_.setText(n, text);
            ++renamed;
        }
    return renamed;
}

TreeNode* KivoTree::insertRecordNode(std::int64_t recordId, const std::string& text) {
    TreeNode* selected = nodes_.selected();
    // The warning is raised before anything changes, so the tree stays as it was.
    if (isRecordNode(selected)) throw EKivoWarning(tr(Msg::strrstrRecordsNotAllowedHere));
    // With no selection the leaf goes under the first top-level node. If the tree is empty too,
    // the null parent makes the node tree put the leaf at the top level.
    if (!selected) selected = nodes_.first();
    const std::string shown =
        text.empty() ? formatMessage(tr(Msg::strrstrRecordNodeText), static_cast<int>(recordId)) : text;
    TreeNode* leaf = nodes_.addChildFirst(selected, shown);
    nodes_.setImage(leaf, tree_icon::record);
    setNodeValue(leaf, recordId);
    // The parent is expanded so that the new first child is visible; this does nothing for a null
    // parent.
    nodes_.setExpanded(selected, true);
    return leaf;
}

void KivoTree::deleteNode(TreeNode* node) {
    nodes_.remove(node);
}

void KivoTree::deleteBranch(TreeNode* node) {
    if (!node) return;
    std::vector<TreeNode*> preOrder;
    TreeIterator collect([&preOrder](TreeNode* n) { preOrder.push_back(n); });
    // Without includeStart the start node would be left out of the list and survive the deletion.
    collect.includeStart = true;
    collect.iterate(node);
    // Backwards through the pre-order, every node goes after its descendants: deepest and last first.
    for (auto n = preOrder.rbegin(); n != preOrder.rend(); ++n)
        deleteNode(*n);
}

bool KivoTree::moveNode(TreeNode* node, TreeNode* target, AttachMode mode) {
    return nodes_.move(node, target, mode);
}

TreeNode* KivoTree::addSibling(TreeNode* sibling, const std::string& text) {
    return nodes_.addSibling(sibling, text);
}

TreeNode* KivoTree::addChild(TreeNode* parent, const std::string& text) {
    return nodes_.addChild(parent, text);
}

void KivoTree::updateCollapsedIcon(TreeNode* node) {
    if (!node || isRecordNode(node)) return;
    // A category whose children are all record leaves, or which has none, gets the records-only
    // image (9). Any category child gives image 2. Record leaves keep their own image.
    nodes_.setImage(node, hasOnlyRecordChildren(node) ? tree_icon::collapsedRecordsOnly
                                                      : tree_icon::collapsedWithCategories);
}

void KivoTree::updateExpandedIcon(TreeNode* node) {
    if (!node || isRecordNode(node)) return;
    nodes_.setImage(node, hasOnlyRecordChildren(node) ? tree_icon::expandedRecordsOnly
                                                      : tree_icon::expandedWithCategories);
}

// Each role maps to an image index. Category shares index 0 with expandedRecordsOnly.
int KivoTree::iconOf(IconRole role) {
    switch (role) {
    case IconRole::Category:
        return tree_icon::expandedRecordsOnly;
    case IconRole::ExpandedWithCategories:
        return tree_icon::expandedWithCategories;
    case IconRole::CollapsedWithCategories:
        return tree_icon::collapsedWithCategories;
    case IconRole::Record:
        return tree_icon::record;
    case IconRole::RecordsHidden:
        return tree_icon::recordsHidden;
    case IconRole::CollapsedRecordsOnly:
        return tree_icon::collapsedRecordsOnly;
    }
    // A value outside the enum falls back to index 0.
    return tree_icon::expandedRecordsOnly;
}

} // namespace kivo
