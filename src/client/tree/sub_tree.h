#pragma once

#include "common/privilege.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kivo {

class Dataset;
class NodeTree;
class TreeNode;

// What a node looked like, kept by the change log.
struct NodeCopy {
    std::string text;
    std::int64_t value = 0;
    int imageIndex = 0;
};

// One logged structural change of a catalogue's part of the tree. Saving does not read the log: the
// table is rewritten from the view.
struct TreeChange {
    enum class Kind { Insert, Delete, Edit };
    Kind kind = Kind::Insert;
    NodeCopy before; // delete, edit
    NodeCopy after;  // insert, edit
    // ID_NR of the tree row at the node's position, -1 when there is none (always for inserts).
    std::int64_t row = -1;
    bool bySubTree = true;
};

// One catalogue's part of a combined tree: where it is mounted in the view (once or at several places),
// the user's privilege for it, a snapshot of its nodes and the log of its structural changes.
class SubTree {
public:
    SubTree(NodeTree& view, Dataset& tree, int kdb, int privilege, TreeNode* root);

    int kdb() const { return kdb_; }
    int privilege() const { return privilege_; }
    TreeNode* root() const { return root_; }
    void setRoot(TreeNode* node) { root_ = node; }
    const std::vector<TreeChange>& changes() const { return changes_; }

    // One slot per appearance once the catalogue is shown at a second place; empty before that.
    std::vector<TreeNode*>& mounts() { return mounts_; }
    void addAppearance();
    bool shownMoreThanOnce() const { return mounts_.size() > 1; }

    // The view node of the catalogue's root row: the root node when its text matches the row's name,
    // else the first node of the view with that text; none when there is no such row or node.
    TreeNode* findRootNode() const;

    // The nodes below and including node, as bytes; restoring rebuilds them into a node.
    void takeSnapshot(const TreeNode* node);
    TreeNode* restoreSnapshot(TreeNode* into);
    const std::string& snapshot() const { return snapshot_; }

    // Builds the catalogue's tree under the selected node, which becomes the sub-tree's root; returns
    // the number of the catalogue's rows.
    int loadCatalogueTree();

    void logInsert(const TreeNode* node);
    void logDelete(const TreeNode* node);
    // Renaming the sub-tree's root renames the catalogue's root row.
    void logEdit(const NodeCopy& before, const TreeNode* node);

private:
    std::int64_t rowAt(const TreeNode* node) const;

    NodeTree& view_;
    Dataset& tree_;
    int kdb_;
    int privilege_;
    TreeNode* root_;
    std::string snapshot_;
    std::vector<TreeNode*> mounts_;
    std::vector<TreeChange> changes_;
};

NodeCopy copyOf(const TreeNode* node);

} // namespace kivo
