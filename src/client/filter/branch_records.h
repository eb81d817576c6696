#pragma once

#include "client/filter/record_id_set.h"
#include "client/filter/record_id_table.h"

#include <cstdint>
#include <vector>

namespace kivo {

class NodeTree;
class TreeNode;

// Adds the record of every record leaf below the branch, collapsed parts included (not the branch itself).
void addBranchRecords(TreeNode* branch, RecordIdSet& records);
// The records of every record leaf in the whole tree.
RecordIdTable treeRecords(NodeTree& nodes);
// The nodes of the list that still belong to the tree, in their order; a node deleted since it was listed
// is left out without being touched.
std::vector<TreeNode*> nodesStillInTree(const NodeTree& nodes, const std::vector<TreeNode*>& listed);

} // namespace kivo
