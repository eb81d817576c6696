#pragma once

#include <functional>
#include <string>

namespace kivo {

class Dataset;
class NodeTree;
class TreeRowWriter;

namespace tree_table {

// Filters a tree table to one catalogue for as long as it lives; afterwards the table is unfiltered, or
// filtered as it was before when restorePrevious is set.
class CatalogueFilter {
public:
    CatalogueFilter(Dataset& tree, int kdb, bool restorePrevious);
    ~CatalogueFilter();
    CatalogueFilter(const CatalogueFilter&) = delete;
    CatalogueFilter& operator=(const CatalogueFilter&) = delete;

private:
    Dataset& tree_;
    std::string filter_;
    bool filtered_ = false;
};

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
