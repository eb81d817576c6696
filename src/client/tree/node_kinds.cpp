/*
 * Sorts nodes by their value: above recordValueLimit the value is a record ID; otherwise it is a
 * category value from which kdbPartOf takes the catalogue part.
 */
#include "client/tree/node_kinds.h"

#include "client/tree/node_tree.h"

namespace kivo {

bool isRecordNode(const TreeNode* node) {
    // A node with children is never a record leaf, whatever its value.
    return node && !node->hasChildren() && node->value() > recordValueLimit;
}

std::int64_t recordIdOf(const TreeNode* node) {
    return node && node->value() > recordValueLimit ? node->value() : -1;
}

int kdbOfNode(const TreeNode* node) {
    if (!node) return -1;
    const TreeNode* parent = node->parent();
    // A top-level record leaf has no parent category to ask.
    if (isRecordNode(node) && parent && parent->parent()) return kdbPartOf(parent->value());
    return kdbPartOf(node->value());
}

bool hasOnlyRecordChildren(const TreeNode* node) {
    // A null node counts as having only record children.
    if (!node) return true;
    for (int i = 0; i < node->childCount(); ++i)
        if (!isRecordNode(node->child(i))) return false;
    return true;
}

} // namespace kivo
