#pragma once

#include "client/tree/kivo_tree.h"
#include "client/tree/sub_tree.h"

#include <memory>
#include <vector>

namespace kivo {

class TreeRowWriter;

// The tree of the team window. Alone it shows one catalogue (its main sub-tree) and behaves as KivoTree;
// in a combined view the frame taken from the catalogue of catalogues holds several catalogues, each with
// its own sub-tree: every structural edit is logged with the catalogue it belongs to, a catalogue shown at
// several places is kept in step, and each catalogue's rows are written back on their own.
class MultiTree : public KivoTree {
public:
    MultiTree(NodeTree& nodes, Dataset& treeTable, int mainPrivilege, TreeNode* firstNode,
              Dataset& spareTable);
    ~MultiTree() override;

    bool isRootNode(const TreeNode* node) const override;
    void setNodeValue(TreeNode* node, std::int64_t value) override;
    void deleteNode(TreeNode* node) override;
    void deleteBranch(TreeNode* node) override;
    bool moveNode(TreeNode* node, TreeNode* target, AttachMode mode) override;
    TreeNode* addSibling(TreeNode* sibling, const std::string& text) override;
    TreeNode* addChild(TreeNode* parent, const std::string& text) override;

    // Renames the node, logs the edit (a sub-tree's root renames its catalogue's root row) and brings the
    // catalogue's other appearances in step.
    void renameNode(TreeNode* node, const std::string& text);
    void logEdit(TreeNode* node, const NodeCopy& before);

    SubTree* subTreeOf(int kdb) const;
    SubTree* subTreeOfNode(const TreeNode* node) const;
    SubTree* subTreeAt(int index) const;
    int subTreeCount() const; // -1 without a list
    int firstSubTreeCatalogue() const;
    int privilegeOf(int kdb) const;
    bool isCombined() const;
    SubTree* mainSubTree() const { return main_.get(); }
    Dataset& spareTable() { return spare_; }

    void addCatalogue(int kdb, int privilege, TreeNode* node);
    void dropCombined();
    void startCombined(TreeNode* node);
    // Shows the frame again under a new root "CATALOGUE" and grows each catalogue's tree under its leaves.
    void rebuild();
    // Every other appearance of the node's catalogue shows the one the node is in.
    void refreshMountCopies(TreeNode* node);
    // Writes each catalogue of the combined view; the frame is not written. Returns the rows changed.
    int writeAll(TreeRowWriter& rows);

private:
    void logDeletes(TreeNode* node);
    void logInserts(TreeNode* node);

    Dataset& spare_;
    std::unique_ptr<SubTree> main_;
    std::unique_ptr<std::vector<std::unique_ptr<SubTree>>> list_;
    bool combined_ = false;
};

} // namespace kivo
