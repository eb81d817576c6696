#pragma once

namespace kivo {

// Where a dragged node lands relative to the node it is dropped on.
enum class DropZone {
    Inside, // on the node's text or icon: the node becomes its child
    Before, // on the indentation left of the node: it goes in front of the node
};

// The zone of a drop at x (view coordinates) on a node whose text and icon start at itemLeft.
constexpr DropZone dropZoneFor(int x, int itemLeft) {
    return x < itemLeft ? DropZone::Before : DropZone::Inside;
}

} // namespace kivo
