#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kivo {

class NodeTree;

// One node of the catalogue tree: what the tree view shows of it (text, images, expanded) and the value
// it stands for (a record ID or a category value).
class TreeNode {
public:
    const std::string& text() const { return text_; }
    std::int64_t value() const { return value_; }
    int imageIndex() const { return imageIndex_; }
    int selectedIndex() const { return selectedIndex_; }
    int stateIndex() const { return stateIndex_; }
    int overlayIndex() const { return overlayIndex_; }
    bool expanded() const { return expanded_; }

    TreeNode* parent() const { return parent_; }
    int childCount() const { return static_cast<int>(children_.size()); }
    bool hasChildren() const { return !children_.empty(); }
    TreeNode* child(int i) const { return children_[static_cast<std::size_t>(i)].get(); }
    TreeNode* firstChild() const { return children_.empty() ? nullptr : children_.front().get(); }
    TreeNode* lastChild() const { return children_.empty() ? nullptr : children_.back().get(); }
    // Position among the siblings, from 0.
    int index() const { return row_; }
    TreeNode* nextSibling() const;
    TreeNode* prevSibling() const;
    // Depth in the view: the top-level nodes are on level 0.
    int level() const;
    bool isAncestorOf(const TreeNode* node) const;

private:
    friend class NodeTree;
    TreeNode() = default;

    std::string text_;
    std::int64_t value_ = 0;
    int imageIndex_ = 0;
    int selectedIndex_ = 0;
    int stateIndex_ = -1;
    int overlayIndex_ = -1;
    bool expanded_ = false;
    TreeNode* parent_ = nullptr; // the tree's invisible holder for top-level nodes
    int row_ = 0;
    std::vector<std::unique_ptr<TreeNode>> children_;
};

// Told about every change of a node tree, so that a view can follow it. Between treeAboutToBeReset and
// treeReset (a batch of changes) nothing else is told.
class NodeTreeObserver {
public:
    virtual ~NodeTreeObserver() = default;
    // parent is the tree's holder node for top-level nodes.
    virtual void nodesAboutToBeInserted(TreeNode* parent, int first, int last) = 0;
    virtual void nodesInserted() = 0;
    virtual void nodesAboutToBeRemoved(TreeNode* parent, int first, int last) = 0;
    virtual void nodesRemoved() = 0;
    virtual void nodeAboutToBeMoved(TreeNode* from, int row, TreeNode* to, int destinationRow) = 0;
    virtual void nodeMoved() = 0;
    virtual void nodeChanged(TreeNode* node) = 0;
    virtual void expandedChanged(TreeNode* node) = 0;
    virtual void selectionChanged(TreeNode* node) = 0;
    virtual void treeAboutToBeReset() = 0;
    virtual void treeReset() = 0;
};

// How MoveNode places a node relative to its target.
enum class AttachMode {
    AddLastSibling = 0,
    AddFirstSibling = 1,
    AddLastChild = 2,
    AddFirstChild = 3,
    InsertBefore = 4,
};

// The nodes of the tree view: this is the tree's model, there is no other node store. The top-level nodes
// hang under an invisible holder; the first of them is the root. Every change goes through this class,
// which tells the observer.
class NodeTree {
public:
    NodeTree();
    ~NodeTree();
    NodeTree(const NodeTree&) = delete;
    NodeTree& operator=(const NodeTree&) = delete;

    void setObserver(NodeTreeObserver* observer) { observer_ = observer; }

    // The holder of the top-level nodes; never shown, never selected.
    TreeNode* holder() { return &holder_; }
    const TreeNode* holder() const { return &holder_; }
    // The first node of the view (the root), or nothing.
    TreeNode* first() const { return holder_.firstChild(); }
    bool empty() const { return !holder_.hasChildren(); }
    std::size_t count() const { return count_; }

    // ---- making and removing; parent nullptr means the top level
    TreeNode* addChild(TreeNode* parent, std::string text);      // last child
    TreeNode* addChildFirst(TreeNode* parent, std::string text); // first child
    TreeNode* addSibling(TreeNode* sibling, std::string text);   // last child of the sibling's parent
    TreeNode* addSiblingFirst(TreeNode* sibling, std::string text);
    TreeNode* insertBefore(TreeNode* sibling, std::string text);
    // Removes the node with all its descendants; the selection moves to a neighbour when it was inside.
    void remove(TreeNode* node);
    void removeChildren(TreeNode* node);
    void clear();
    // Moves the node with its branch; false when the target lies inside the branch.
    bool move(TreeNode* node, TreeNode* target, AttachMode mode);

    // ---- node properties
    void setText(TreeNode* node, std::string text);
    void setValue(TreeNode* node, std::int64_t value);
    // The same index for the normal and the selected state.
    void setImage(TreeNode* node, int index);
    void setExpanded(TreeNode* node, bool expanded);
    // Expands or collapses the node and every descendant.
    void setExpandedAll(TreeNode* node, bool expanded);

    // ---- selection
    TreeNode* selected() const { return selected_; }
    void select(TreeNode* node);

    // ---- positions: the pre-order index over the whole view, collapsed parts included
    int absoluteIndex(const TreeNode* node) const;
    TreeNode* nodeAt(int absoluteIndex) const;
    TreeNode* nextInPreOrder(const TreeNode* node) const;

    // ---- batches: the observer sees one reset instead of each change
    void beginUpdate();
    void endUpdate();
    bool updating() const { return updateDepth_ > 0; }

private:
    TreeNode* insertAt(TreeNode* parent, int row, std::string text);
    std::unique_ptr<TreeNode> detach(TreeNode* node);
    void attach(TreeNode* parent, int row, std::unique_ptr<TreeNode> node);
    static void renumber(TreeNode* parent, int from);
    static std::size_t branchSize(const TreeNode* node);
    void changed(TreeNode* node);
    bool notifying() const { return observer_ && updateDepth_ == 0; }

    TreeNode holder_;
    TreeNode* selected_ = nullptr;
    std::size_t count_ = 0;
    int updateDepth_ = 0;
    NodeTreeObserver* observer_ = nullptr;
};

} // namespace kivo
