#include "client/tree/tree_iterator.h"

#include "client/tree/node_tree.h"

namespace kivo {

void TreeIterator::iterate(TreeNode* start) const {
    if (start) walk(start, includeStart);
}

void TreeIterator::walk(TreeNode* node, bool visitNode) const {
    if (visitNode && !postOrder) visit_(node);
    if (descendCollapsed || node->expanded())
        // The count is read on each step: a visit may add children to the node it visits.
        for (int i = 0; i < node->childCount(); ++i)
            walk(node->child(i), true);
    if (visitNode && postOrder) visit_(node);
}

} // namespace kivo
