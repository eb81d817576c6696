/*
 * Copies, cuts and pastes tree branches through the application's clipboard. copyBranch walks the
 * selected node's branch in display order and writes one entry per shown node. Each entry holds
 * the node's level below the top, its offset with collapsed nodes counted, and its distance in
 * shown rows from its parent. pasteBranch replays the entries under the selected node, using each
 * level to choose a child, a sibling, or a parent found by distance.
 */
#include "client/tree/branch_commands.h"

#include "client/app/exception_monitor.h"
#include "client/app/language.h"
#include "client/app/platform.h"
#include "client/tree/kivo_clipboard.h"
#include "client/tree/kivo_tree.h"
#include "client/tree/node_kinds.h"

#include <unordered_map>

namespace kivo::branch_commands {

bool isWebAddress(const std::string& text) {
    if (text.rfind("http", 0) != 0) return false;
    const auto at = text.find("://");
    return at == 4 || at == 5; // "http://" or "https://"
}

bool isDocumentLink(const std::string& text) {
    return text.find("REPLICA") != std::string::npos;
}

namespace {

struct CopyWalk {
    KivoClipboard& clipboard;
    const int topLevel;
    int absolute = 0; // offset of the next node from the top node, collapsed parts counted
    int shown = 0;    // the next node's row among the shown ones
    std::unordered_map<const TreeNode*, int> shownRow;

    // Counts a node with all its descendants, collapsed or not; a node with two leaf children
    // gives 3.
    static int branchSize(const TreeNode* node) {
        int n = 1;
        for (int i = 0; i < node->childCount(); ++i)
            n += branchSize(node->child(i));
        return n;
    }

    void visit(const TreeNode* node, bool top) {
        shownRow[node] = shown;
        BranchEntry e;
        e.offset = absolute;
        e.text = node->text();
        e.level = node->level() - topLevel;
        e.position = node->index() + 1;
        // The parent was visited earlier, so its row is in the map; a node's first child gets
        // distance 1.
        e.distance = top ? 0 : shown - shownRow[node->parent()];
        e.leaf = !node->hasChildren();
        e.value = node->value();
        clipboard.writeBranchEntry(e);
        ++absolute;
        ++shown;
        // Children of a collapsed node are not written, but absolute still skips over them: a
        // collapsed node with 3 descendants advances it by 4.
        if (!node->expanded()) {
            absolute += branchSize(node) - 1;
            return;
        }
        for (int i = 0; i < node->childCount(); ++i)
            visit(node->child(i), false);
    }
};

} // namespace

void copyBranch(KivoTree& tree, KivoClipboard& clipboard, SystemClipboard* system) {
    const TreeNode* top = tree.nodes().selected();
    if (!top) return;
    clipboard.clear();
    CopyWalk walk{clipboard, top->level(), 0, 0, {}};
    walk.visit(top, true);
    if (system) {
        const std::string text = system->text();
        // Only a web address or document link on the system clipboard is cleared; other text
        // stays.
        if (isWebAddress(text) || isDocumentLink(text)) system->clear();
    }
}

void cutBranch(KivoTree& tree, KivoClipboard& clipboard, SystemClipboard* system) {
    NodeTree& nodes = tree.nodes();
    TreeNode* top = nodes.selected();
    if (!top) return;
    if (tree.isRootNode(top)) {
        statusWarning(tr(Msg::strrstrCantDeleteRoot));
        return;
    }
    statusInfo(tr(Msg::strrstrCuttingBranch));
    // copyBranch skips the children of collapsed nodes, so the whole branch is expanded first to
    // copy every descendant.
    nodes.setExpandedAll(top, true);
    copyBranch(tree, clipboard, system);
    tree.deleteBranch(top);
    statusInfo(tr(Msg::strrstrCutFinished));
}

bool pasteBranch(KivoTree& tree, KivoClipboard& clipboard, PasteContext context) {
    NodeTree& nodes = tree.nodes();
    TreeNode* target = nodes.selected();
    if (clipboard.mode() != KivoClipboard::Mode::Branch || !target || tree.isRecordNode(target)) {
        statusWarning(tr(context == PasteContext::Team ? Msg::strrstrFunctionNotAllowedInContext
                                                       : Msg::strrstrNoSubcategoryBelowRecord));
        return false;
    }
    const int baseLevel = target->level();
    const int kdb = kdbPartOf(target->value());
    int lastLevel = -1;
    TreeNode* first = nullptr;
    clipboard.rewind();
    try {
        while (!clipboard.atEnd()) {
            BranchEntry e;
            if (!clipboard.readBranchEntry(e))
                throw std::runtime_error("the branch on the clipboard ends early");
            const int newLevel = baseLevel + e.level + 1;
            TreeNode* selected = nodes.selected();
            TreeNode* made = nullptr;
            // The first entry (lastLevel -1) always becomes a child of the target. A deeper level
            // gives a child of the last pasted node and an equal level gives its sibling. A
            // shallower level finds the parent distance-1 rows above the last pasted node: row 10
            // with distance 4 gives row 7.
            if (lastLevel < newLevel) {
                made = tree.addChild(selected, e.text);
                if (!first) first = made;
            } else if (newLevel == lastLevel) {
                made = tree.addSibling(selected, e.text);
            } else {
                TreeNode* parent = nodes.nodeAt(nodes.absoluteIndex(selected) - e.distance + 1);
                if (!parent) throw std::runtime_error("the branch on the clipboard names no parent");
                nodes.setImage(parent, tree_icon::collapsedWithCategories);
                made = tree.addChild(parent, e.text);
            }
            nodes.setImage(made, tree_icon::expandedRecordsOnly);
            std::int64_t value = e.value;
            if (value > recordValueLimit) {
                nodes.setImage(made, tree_icon::record);
            } else if (kdbPartOf(value) != kdb) {
                // Pasted categories belong to the target's catalogue.
                value += static_cast<std::int64_t>(kdb - kdbPartOf(value)) * 256;
            }
            tree.setNodeValue(made, value);
            lastLevel = made->level();
            nodes.select(made);
        }
    } catch (const std::exception&) {
        errorBox(tr(Msg::strrstrPasteBranchError));
    }
    if (first) nodes.select(first);
    return true;
}

} // namespace kivo::branch_commands
