#include "client/filter/branch_records.h"

#include "client/tree/node_kinds.h"
#include "client/tree/node_tree.h"
#include "client/tree/tree_iterator.h"

namespace kivo {
namespace {

template <typename Visit> void forEachRecordLeaf(TreeNode* start, Visit visit) {
    TreeIterator walk([&](TreeNode* node) {
        if (isRecordNode(node)) visit(static_cast<std::int32_t>(recordIdOf(node)));
    });
    walk.iterate(start);
}

} // namespace

void addBranchRecords(TreeNode* branch, RecordIdSet& records) {
    forEachRecordLeaf(branch, [&](std::int32_t id) { records.insert(id); });
}

RecordIdTable treeRecords(NodeTree& nodes) {
    RecordIdTable records(nodes.count());
    // Every node of the view in pre-order, the nodes beside the root and collapsed parts included.
    for (const TreeNode* node = nodes.first(); node; node = nodes.nextInPreOrder(node))
        if (isRecordNode(node)) records.insert(static_cast<std::int32_t>(recordIdOf(node)));
    return records;
}

std::vector<TreeNode*> nodesStillInTree(const NodeTree& nodes, const std::vector<TreeNode*>& listed) {
    // The list is short: each node of the tree is compared with it until every listed node is found.
    std::vector<bool> found(listed.size(), false);
    std::size_t missing = listed.size();
    for (const TreeNode* node = nodes.first(); node && missing > 0; node = nodes.nextInPreOrder(node))
        for (std::size_t i = 0; i < listed.size(); ++i)
            if (!found[i] && listed[i] == node) {
                found[i] = true;
                --missing;
            }
    std::vector<TreeNode*> alive;
    for (std::size_t i = 0; i < listed.size(); ++i)
        if (found[i]) alive.push_back(listed[i]);
    return alive;
}

} // namespace kivo
