#pragma once

#include <cstdint>

namespace kivo {

class TreeNode;

// The images of the tree's nodes; one index serves the normal and the selected state.
namespace tree_icon {
constexpr int expandedRecordsOnly = 0; // also every loaded or new category
constexpr int expandedWithCategories = 1;
constexpr int collapsedWithCategories = 2;
constexpr int record = 6;
constexpr int recordsHidden = 7;
constexpr int collapsedRecordsOnly = 9;
} // namespace tree_icon

// A node value above this is a record ID; category values carry only the user and catalogue parts.
constexpr std::int64_t recordValueLimit = 131072;

// A record leaf: no children and a value above 131072.
bool isRecordNode(const TreeNode* node);
// The node value when it is above 131072, else -1; the children are not looked at.
std::int64_t recordIdOf(const TreeNode* node);
// The catalogue part of the node's value, a record leaf's taken from its parent; -1 for no node.
int kdbOfNode(const TreeNode* node);
// No children, or only record leaves.
bool hasOnlyRecordChildren(const TreeNode* node);
// The catalogue part of a composite ID or category value.
constexpr int kdbPartOf(std::int64_t value) {
    return static_cast<int>((static_cast<std::int32_t>(value) / 256) % 512);
}

} // namespace kivo
