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

void removeTreeRecords(NodeTree& nodes, RecordIdSet& records) {
    // From the holder: every top-level node and all below it.
    forEachRecordLeaf(nodes.holder(), [&](std::int32_t id) { records.erase(id); });
}

std::vector<TreeNode*> nodesStillInTree(const NodeTree& nodes, const std::vector<TreeNode*>& listed) {
    if (listed.empty()) return {};
    std::unordered_set<const TreeNode*> present;
    present.reserve(nodes.count());
    for (TreeNode* node = nodes.first(); node; node = nodes.nextInPreOrder(node))
        present.insert(node);
    std::vector<TreeNode*> alive;
    for (TreeNode* node : listed)
        if (present.contains(node)) alive.push_back(node);
    return alive;
}

} // namespace kivo
