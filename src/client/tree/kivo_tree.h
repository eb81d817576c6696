#pragma once

#include "client/tree/node_tree.h"

#include <cstdint>
#include <string>

namespace kivo {

class Dataset;

// The catalogue tree's structural operations over the view's nodes. The tree table is not touched here:
// it is rewritten from the nodes when the catalogue is saved (tree_table.h).
class KivoTree {
public:
    enum class IconRole {
        Category,
        ExpandedWithCategories,
        CollapsedWithCategories,
        Record,
        RecordsHidden,
        CollapsedRecordsOnly
    };

    KivoTree(NodeTree& nodes, Dataset& treeTable);
    virtual ~KivoTree();
    KivoTree(const KivoTree&) = delete;
    KivoTree& operator=(const KivoTree&) = delete;

    NodeTree& nodes() { return nodes_; }
    const NodeTree& nodes() const { return nodes_; }
    Dataset& treeTable() { return treeTable_; }

    virtual bool isRootNode(const TreeNode* node) const;
    virtual bool isRecordNode(const TreeNode* node) const;
    virtual std::int64_t recordIdOf(const TreeNode* node) const;
    virtual void setNodeValue(TreeNode* node, std::int64_t value);
    bool containsRecord(std::int64_t recordId) const;
    // Sets the text of every leaf of the record; returns how many there are.
    virtual int renameRecordNodes(std::int64_t recordId, const std::string& text);
    // A new first child of the selected node; raises a warning under a record leaf. An empty text gives
    // "Record: #<id>".
    virtual TreeNode* insertRecordNode(std::int64_t recordId, const std::string& text);
    virtual void deleteNode(TreeNode* node);
    virtual void deleteBranch(TreeNode* node);
    virtual bool moveNode(TreeNode* node, TreeNode* target, AttachMode mode);
    virtual TreeNode* addSibling(TreeNode* sibling, const std::string& text);
    virtual TreeNode* addChild(TreeNode* parent, const std::string& text);

    // The view's collapse and expand events.
    void updateCollapsedIcon(TreeNode* node);
    void updateExpandedIcon(TreeNode* node);
    static int iconOf(IconRole role);
    bool recordsShown() const { return recordsShown_; }

private:
    NodeTree& nodes_;
    Dataset& treeTable_;
    bool recordsShown_ = true;
};

} // namespace kivo
