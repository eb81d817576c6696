/*
 * Keeps one catalogue's part of a combined tree: where it is mounted, its appearances, a byte
 * snapshot of a branch and a log of structural changes. writeNode stores each node's record before
 * its children's records, and readNode rebuilds them through the view in that same order. Deletes
 * and edits record the ID_NR of the tree row found at the node's absolute view position, so they
 * are logged while the node still stands there.
 */
#include "client/tree/sub_tree.h"

#include "client/tree/node_tree.h"
#include "client/tree/tree_table.h"
#include "common/catalogue_schema.h"
#include "common/dataset.h"

#include <cstring>
#include <stdexcept>

namespace kivo {

// A null node yields an empty copy with value and image 0.
NodeCopy copyOf(const TreeNode* node) {
    return node ? NodeCopy{node->text(), node->value(), node->imageIndex()} : NodeCopy{};
}

SubTree::SubTree(NodeTree& view, Dataset& tree, int kdb, int privilege, TreeNode* root)
    : view_(view), tree_(tree), kdb_(kdb), privilege_(privilege), root_(root) {}

void SubTree::addAppearance() {
    // The first call adds two slots, one for the place already shown and one for the new place, so
    // shownMoreThanOnce holds after it; each later call adds one.
    if (mounts_.empty()) mounts_.push_back(nullptr); // the first appearance
    mounts_.push_back(nullptr);
}

TreeNode* SubTree::findRootNode() const {
    // The catalogue's root row is its row numbered 0. A node equal to root_ whose text matches is
    // preferred before a pre-order scan of the whole view.
    const Value name = tree_.lookup(catalogue::catalogueAndNumber,
                                    {Value(std::int64_t{kdb_}), Value(std::int64_t{0})}, "NAME");
    if (name.isNull()) return nullptr;
    const std::string text = name.toString();
    if (root_ && root_->text() == text) return root_;
    for (TreeNode* n = view_.first(); n; n = view_.nextInPreOrder(n))
        if (n->text() == text) return n;
    return nullptr;
}

// ------------------------------------------------------------------ snapshot

namespace {

// Both helpers copy four bytes in the host's byte order, so snapshots are laid out in that order.
void putInt(std::string& out, std::int32_t v) {
    char b[4];
    std::memcpy(b, &v, 4);
    out.append(b, 4);
}

std::int32_t getInt(const std::string& in, std::size_t& at) {
    if (at + 4 > in.size()) throw std::runtime_error("tree snapshot ends early");
    std::int32_t v;
    std::memcpy(&v, in.data() + at, 4);
    at += 4;
    return v;
}

// Per node, before its children: the record's length, then images, the value, the number of children and
// the text (a length byte and at most 255 characters).
void writeNode(std::string& out, const TreeNode* node) {
    // Cutting the text to 255 characters lets its length fit in one byte. The 25 counts the six
    // 4-byte fields plus that byte, so a text of "Docs" gives a length of 29.
    const std::string text = node->text().substr(0, 255);
    putInt(out, static_cast<std::int32_t>(text.size() + 25));
    putInt(out, node->imageIndex());
    putInt(out, node->selectedIndex());
    putInt(out, node->stateIndex());
    putInt(out, node->overlayIndex());
    putInt(out, static_cast<std::int32_t>(node->value()));
    putInt(out, node->childCount());
    out.push_back(static_cast<char>(text.size()));
    out.append(text);
    for (int i = 0; i < node->childCount(); ++i)
        writeNode(out, node->child(i));
}

void readNode(NodeTree& view, TreeNode* into, const std::string& in, std::size_t& at) {
    const std::int32_t length = getInt(in, at);
    // The length counts from just past its own field, so the jump below passes over any bytes a
    // record carries after its text.
    const std::size_t start = at;
    const int image = getInt(in, at);
    getInt(in, at); // the selected image is always the image
    getInt(in, at);
    getInt(in, at);
    const std::int32_t value = getInt(in, at);
    const int children = getInt(in, at);
    if (at >= in.size()) throw std::runtime_error("tree snapshot ends early");
    const auto textLength = static_cast<unsigned char>(in[at++]);
    if (at + textLength > in.size() || length < 25 || start + static_cast<std::size_t>(length) > in.size())
        throw std::runtime_error("tree snapshot ends early");
    view.setText(into, in.substr(at, textLength));
    at = start + static_cast<std::size_t>(length);
    view.setImage(into, image);
    view.setValue(into, value);
    // Each child is created empty and filled by the recursive call, so nodes come back in the
    // order writeNode wrote them.
    for (int i = 0; i < children; ++i)
        readNode(view, view.addChild(into, ""), in, at);
}

} // namespace

void SubTree::takeSnapshot(const TreeNode* node) {
    snapshot_.clear();
    if (node) writeNode(snapshot_, node);
}

TreeNode* SubTree::restoreSnapshot(TreeNode* into) {
    // A null target or an empty snapshot leaves the target unchanged; truncated bytes make
    // readNode throw.
    if (!into || snapshot_.empty()) return into;
    std::size_t at = 0;
    readNode(view_, into, snapshot_, at);
    return into;
}

int SubTree::loadCatalogueTree() {
    root_ = view_.selected();
    tree_table::CatalogueFilter only(tree_, kdb_, true);
    // The filter lives until the function returns, so recordCount still counts this catalogue's
    // rows alone. With no selected node, root_ becomes null and nothing is built.
    tree_table::loadSubTree(view_, tree_);
    return tree_.recordCount();
}

// ------------------------------------------------------------------ change log

std::int64_t SubTree::rowAt(const TreeNode* node) const {
    // The lookup key is the catalogue and the node's absolute view index used as the row number.
    const Value row =
        tree_.lookup(catalogue::catalogueAndNumber,
                     {Value(std::int64_t{kdb_}), Value(std::int64_t{view_.absoluteIndex(node)})}, "ID_NR");
    return row.isNull() ? -1 : row.toInt();
}

void SubTree::logInsert(const TreeNode* node) {
    TreeChange c;
    c.kind = TreeChange::Kind::Insert;
    c.after = copyOf(node);
    changes_.push_back(std::move(c));
}

void SubTree::logDelete(const TreeNode* node) {
    TreeChange c;
    c.kind = TreeChange::Kind::Delete;
    c.before = copyOf(node);
    c.row = rowAt(node);
    changes_.push_back(std::move(c));
}

void SubTree::logEdit(const NodeCopy& before, const TreeNode* node) {
    TreeChange c;
    c.kind = TreeChange::Kind::Edit;
    c.before = before;
    c.after = copyOf(node);
    c.row = rowAt(node);
    changes_.push_back(std::move(c));
    // Only an edit of the sub-tree's root writes through. If the root row cannot be located,
    // nothing is written.
    if (node != root_) return;
    // Locating moves the tree table's cursor, as the table's own position does not matter here.
    if (tree_.locate(catalogue::catalogueAndNumber, {Value(std::int64_t{kdb_}), Value(std::int64_t{0})})) {
        tree_.edit();
        tree_.setValue("NAME", node->text());
        tree_.post();
    }
}

} // namespace kivo
