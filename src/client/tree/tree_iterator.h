#pragma once

#include <functional>

namespace kivo {

class TreeNode;

// Visits the descendants of a start node, children in order, recursively.
class TreeIterator {
public:
    using Visit = std::function<void(TreeNode* node)>;

    explicit TreeIterator(Visit visit) : visit_(std::move(visit)) {}

    bool descendCollapsed = true; // false: descend only into expanded nodes
    bool includeStart = false;    // visit the start node too
    bool postOrder = false;       // visit a node after its children

    void iterate(TreeNode* start) const;

private:
    void walk(TreeNode* node, bool visitNode) const;
    Visit visit_;
};

} // namespace kivo
