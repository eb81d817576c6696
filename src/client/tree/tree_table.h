#pragma once

#include <functional>
#include <string>

namespace kivo {

class Dataset;
class NodeTree;
class TreeRowWriter;

namespace tree_table {

// Deepest level a branch may reach below the node it is loaded into or written from.
constexpr int maxDepth = 100;

// Builds the whole tree from the tree table; a view that has a root keeps it and the root row renames it.
void loadTree(NodeTree& view, Dataset& tree);
// Builds the branch of the table under the selected node: the first row is the selected node itself.
void loadSubTree(NodeTree& view, Dataset& tree);

// Rewrites the table's current rows from the branch of the selected node in one pass: rows that differ
// are updated, missing rows inserted, rows left over deleted. Returns the number of rows changed.
int writeBranch(NodeTree& view, TreeRowWriter& rows);
// The whole tree: the first node is selected first.
int writeTree(NodeTree& view, TreeRowWriter& rows);
// The selected node's catalogue only: the table is filtered to it while writing.
int writeCatalogueBranch(NodeTree& view, TreeRowWriter& rows);

} // namespace tree_table
} // namespace kivo
