/*
 * Keeps one SubTree per catalogue: main_ for catalogue 0, the frame, and list_ for the catalogues
 * of a combined view, found through the catalogue part of a node's value. Structural edits change
 * the NodeTree and report each insert, delete or edit to the owning SubTree; a move logs deletes
 * before and inserts after. A combined view is built by startCombined, then one addCatalogue per
 * leaf, then rebuild. rebuild restores the frame snapshot and loads each catalogue's tree at its
 * leaves. writeAll later writes each listed catalogue back on its own.
 */
#include "client/tree/multi_tree.h"

#include "client/tree/node_kinds.h"
#include "client/tree/tree_iterator.h"
#include "client/tree/tree_table.h"

namespace kivo {

MultiTree::MultiTree(NodeTree& nodes, Dataset& treeTable, int mainPrivilege, TreeNode* firstNode,
                     Dataset& spareTable)
    : KivoTree(nodes, treeTable), spare_(spareTable),
      main_(std::make_unique<SubTree>(nodes, treeTable, 0, mainPrivilege, firstNode)) {
    main_->takeSnapshot(firstNode);
}

MultiTree::~MultiTree() = default;

bool MultiTree::isRootNode(const TreeNode* node) const {
    if (!node) return false;
    // A node whose parent is missing or is the hidden holder is a top-level node, which counts as
    // a root.
    if (!node->parent() || node->parent() == nodes().holder()) return true;
    // Otherwise a node is a root when it belongs to a catalogue and its parent belongs to the
    // frame (catalogue 0), that is, the top of a mounted catalogue.
    return kdbOfNode(node) != 0 && kdbOfNode(node->parent()) == 0;
}

void MultiTree::setNodeValue(TreeNode* node, std::int64_t value) {
    nodes().setValue(node, value);
}

SubTree* MultiTree::subTreeOf(int kdb) const {
    // Catalogue 0 always answers with main_, even when main_ is null.
    if (kdb == 0) return main_.get();
    if (!list_) return nullptr;
    for (const auto& s : *list_)
        if (s->kdb() == kdb) return s.get();
    return nullptr;
}

SubTree* MultiTree::subTreeOfNode(const TreeNode* node) const {
    const int kdb = kdbOfNode(node);
    if (SubTree* s = subTreeOf(kdb)) return s;
    // Outside a combined view an unknown catalogue falls back to the main sub-tree, so edits in
    // the plain tree are still logged. In a combined view such a node is logged nowhere.
    return isCombined() ? nullptr : main_.get();
}

SubTree* MultiTree::subTreeAt(int index) const {
    if (!list_ || index < 0 || index >= static_cast<int>(list_->size())) return nullptr;
    return (*list_)[static_cast<std::size_t>(index)].get();
}

int MultiTree::subTreeCount() const {
    // -1 tells "never had a list" apart from an empty list, which gives 0.
    return list_ ? static_cast<int>(list_->size()) : -1;
}

int MultiTree::firstSubTreeCatalogue() const {
    return list_ && !list_->empty() ? list_->front()->kdb() : -1;
}

int MultiTree::privilegeOf(int kdb) const {
    // In a combined view the frame is read-only. Otherwise the main sub-tree's privilege is used,
    // or deny when there is none, as after dropCombined.
    if (kdb == 0) return isCombined() ? privilege::readOnly : (main_ ? main_->privilege() : privilege::deny);
    const SubTree* s = subTreeOf(kdb);
    return s ? s->privilege() : privilege::deny;
}

bool MultiTree::isCombined() const {
    // combined_ keeps this true between startCombined and the first addCatalogue, while the list
    // is still empty.
    return combined_ || (list_ && !list_->empty());
}

// ------------------------------------------------------------------ structural edits, logged

void MultiTree::deleteNode(TreeNode* node) {
    if (!node) return;
    // The delete is logged while the node is still in place, because a record leaf's catalogue is
    // read from its parent.
    if (SubTree* s = subTreeOfNode(node)) s->logDelete(node);
    nodes().remove(node);
}

void MultiTree::deleteBranch(TreeNode* node) {
    if (!node) return;
    // The last child is removed first, down to the leaves, so each node is logged and removed
    // after its descendants.
    while (node->hasChildren())
        deleteBranch(node->lastChild());
    deleteNode(node);
}

// Logs the same deletes in the same order as deleteBranch but removes nothing; moveNode uses it
// before moving.
void MultiTree::logDeletes(TreeNode* node) {
    for (int i = node->childCount() - 1; i >= 0; --i)
        logDeletes(node->child(i));
    if (SubTree* s = subTreeOfNode(node)) s->logDelete(node);
}

void MultiTree::logInserts(TreeNode* node) {
    TreeIterator it([this](TreeNode* n) {
        if (SubTree* s = subTreeOfNode(n)) s->logInsert(n);
    });
    it.includeStart = true;
    it.iterate(node);
}

bool MultiTree::moveNode(TreeNode* node, TreeNode* target, AttachMode mode) {
    if (!node || !target) return false;
    // Deletes are logged against the old place and inserts against the new one. A move between
    // catalogues therefore leaves one sub-tree's log and enters the other's.
    logDeletes(node);
    if (!nodes().move(node, target, mode)) return false;
    logInserts(node);
    refreshMountCopies(node);
    return true;
}

TreeNode* MultiTree::addSibling(TreeNode* sibling, const std::string& text) {
    TreeNode* made = nodes().addSibling(sibling, text);
    // The new node is logged with the sibling's catalogue.
    if (SubTree* s = subTreeOfNode(sibling)) s->logInsert(made);
    return made;
}

TreeNode* MultiTree::addChild(TreeNode* parent, const std::string& text) {
    TreeNode* made = nodes().addChild(parent, text);
    if (SubTree* s = subTreeOfNode(parent)) s->logInsert(made);
    return made;
}

void MultiTree::renameNode(TreeNode* node, const std::string& text) {
    if (!node) return;
    // The copy is taken before the text changes, so the log gets both the old and the new state.
    const NodeCopy before = copyOf(node);
    nodes().setText(node, text);
    logEdit(node, before);
    refreshMountCopies(node);
}

void MultiTree::logEdit(TreeNode* node, const NodeCopy& before) {
    if (SubTree* s = subTreeOfNode(node)) s->logEdit(before, node);
}

// ------------------------------------------------------------------ combined views

void MultiTree::addCatalogue(int kdb, int privilegeLevel, TreeNode* node) {
    // kdb below 1 never matches a listed sub-tree; registering catalogue 0 again replaces main_.
    if (SubTree* existing = kdb < 1 ? nullptr : subTreeOf(kdb)) {
        // A catalogue that is already listed counts one more appearance instead of getting a
        // second SubTree.
        existing->addAppearance();
        return;
    }
    auto made = std::make_unique<SubTree>(nodes(), treeTable(), kdb, privilegeLevel, node);
    if (kdb < 1) {
        main_ = std::move(made);
        return;
    }
    if (!list_) list_ = std::make_unique<std::vector<std::unique_ptr<SubTree>>>();
    list_->push_back(std::move(made));
}

void MultiTree::dropCombined() {
    if (list_) list_->clear();
    main_.reset();
    combined_ = false;
}

void MultiTree::startCombined(TreeNode* node) {
    dropCombined();
    // The new frame sub-tree has deny privilege; its snapshot of the node is what rebuild shows
    // again.
    main_ = std::make_unique<SubTree>(nodes(), treeTable(), 0, privilege::deny, node);
    main_->takeSnapshot(node);
    list_ = std::make_unique<std::vector<std::unique_ptr<SubTree>>>();
    combined_ = true;
}

void MultiTree::rebuild() {
    NodeTree& view = nodes();
    // The begin and end pair wraps the clearing and regrowing in one reset, so the view redraws
    // once.
    view.beginUpdate();
    view.clear();
    TreeNode* root = view.addChild(nullptr, "CATALOGUE");
    if (main_) {
        main_->setRoot(root);
        main_->restoreSnapshot(root);
    }
    std::vector<TreeNode*> leaves;
    TreeIterator collect([&leaves](TreeNode* n) {
        // Leaves are taken from the restored frame before any catalogue tree is grown, so nodes
        // added later are not visited.
        if (!n->hasChildren()) leaves.push_back(n);
    });
    collect.postOrder = true;
    collect.iterate(root);
    for (TreeNode* leaf : leaves) {
        // Example: a leaf value of 655360 divided by 131072 gives catalogue 5. A value of 131072
        // or less gives 0 and is skipped.
        const int kdb = static_cast<int>(leaf->value() / recordValueLimit);
        view.select(leaf);
        SubTree* s = kdb > 0 ? subTreeOf(kdb) : nullptr;
        if (!s) continue;
        // The leaf fills the first empty mount slot of its catalogue. A catalogue without slots,
        // or with all slots filled, just loads its tree.
        if (!s->mounts().empty())
            for (auto& slot : s->mounts())
                if (!slot) {
                    slot = leaf;
                    break;
                }
        s->loadCatalogueTree();
    }
    view.endUpdate();
}

void MultiTree::refreshMountCopies(TreeNode* node) {
    SubTree* s = subTreeOf(kdbOfNode(node));
    if (!s || !s->shownMoreThanOnce()) return;
    TreeNode* source = nullptr;
    for (TreeNode* mount : s->mounts())
        if (mount && (mount == node || mount->isAncestorOf(node))) source = mount;
    if (!source) return;
    // Each other mount is emptied and refilled from the source's snapshot. The sub-tree's root is
    // then set back to the source.
    s->takeSnapshot(source);
    for (TreeNode* mount : s->mounts()) {
        if (!mount || mount == source) continue;
        nodes().removeChildren(mount);
        s->setRoot(mount);
        s->restoreSnapshot(mount);
    }
    s->setRoot(source);
}

int MultiTree::writeAll(TreeRowWriter& rows) {
    int changed = 0;
    // Outside a combined view there is no list, so nothing is written.
    if (!list_) return 0;
    for (const auto& s : *list_) {
        TreeNode* root = s->findRootNode();
        if (!root) continue;
        // The catalogue's root is selected before each write, because writeCatalogueBranch is
        // given only the node tree and the rows.
        nodes().select(root);
        changed += tree_table::writeCatalogueBranch(nodes(), rows);
    }
    return changed;
}

} // namespace kivo
