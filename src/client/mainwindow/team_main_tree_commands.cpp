// The team window's tree commands: categories, renaming, moving and sorting nodes, drags inside the tree
// and the branch clipboard. Every change of the tree asks for the tree-change right first.
#include "client/app/exception_monitor.h"
#include "client/app/format.h"
#include "client/app/kivo_exceptions.h"
#include "client/app/language.h"
#include "client/mainwindow/team_main.h"
#include "client/team/dm_team.h"
#include "client/tree/branch_commands.h"
#include "client/tree/kivo_clipboard.h"
#include "client/tree/multi_tree.h"
#include "client/tree/node_kinds.h"
#include "common/composite_id.h"
#include "common/dataset.h"

#include <QString>
#include <algorithm>

namespace kivo {

namespace {
// This prefix is put in front of the text of record leaves when sortBranch builds its sort keys.
constexpr const char* recordSortPrefix = "AAAAA";
} // namespace

bool TeamMain::structureChange() {
    // Lacking the view privilege blocks the change only outside the combined view; after this
    // check the tree-change right is still required.
    if (viewPrivilege_ < privilege::readWriteStructure && !combined()) {
        statusWarning(tr(Msg::strrstrUnsufficentRightsForAction));
        return false;
    }
    return beginTreeChange();
}

bool TeamMain::newCategory() {
    TreeNode* selected = nodes_.selected();
    // A new category is added as a sibling of the selection, so neither an empty selection nor the
    // root can serve.
    if (!selected || selected == nodes_.first()) {
        statusWarning(tr(Msg::strrstrOnlySubcategoriesBelowRoot));
        return false;
    }
    if (!structureChange()) return false;
    TreeNode* node = tree_->addSibling(selected, "");
    // The default text receives the level and the sibling count; the third child at level 2, for
    // example, gets 2 and 3.
    nodes_.setText(node, formatMessage(tr(Msg::strrstrNewCategoryText), static_cast<unsigned>(node->level()),
                                       static_cast<unsigned>(node->parent()->childCount())));
    // The node value is composed from the selected node's catalogue (a negative value becomes 0),
    // the user id and 0.
    tree_->setNodeValue(node, composeId(std::max(0, kdbOfNode(selected)), dm_.userId(), 0));
    nodes_.select(node);
    view_.startRename(node);
    return true;
}

bool TeamMain::newSubCategory() {
    TreeNode* selected = nodes_.selected();
    if (!selected) return false;
    // The caller has to handle this EFieldWarning, because no false is returned here.
    if (isRecordNode(selected)) throw EFieldWarning(tr(Msg::strrstrNoSubcategoryBelowRecord));
    if (!structureChange()) return false;
    TreeNode* node = tree_->addChild(selected, "");
    nodes_.setText(node, formatMessage(tr(Msg::strrstrNewCategoryText), static_cast<unsigned>(node->level()),
                                       static_cast<unsigned>(selected->childCount())));
    nodes_.setImage(node, 0);
    tree_->setNodeValue(node, composeId(std::max(0, kdbOfNode(selected)), dm_.userId(), 0));
    nodes_.setExpanded(selected, true);
    nodes_.select(node);
    view_.startRename(node);
    return true;
}

bool TeamMain::mayRename(const TreeNode* node) {
    const int readOnly = privilege::readOnly;
    bool allowed = node && viewPrivilege_ > readOnly;
    // A record leaf may be renamed with rights on its own catalogue, or with record privilege when
    // the dataset is active and the leaf belongs to the current catalogue.
    if (allowed && isRecordNode(node)) {
        const Dataset& records = *dm_.tables().cdsRecord;
        const int kdb = kdbPartOf(node->value());
        allowed = kdbStates().rightsOf(kdb) > readOnly ||
                  (records.active() && recordPrivilege_ > readOnly && kdb == dm_.currentCatalogue());
    } else if (allowed) {
        allowed = catalogueListOpen() || kdbOfNode(node) > 0 || dm_.currentCatalogue() > 0;
    }
    if (!allowed) {
        statusWarning(tr(Msg::strrstrFunctionNotAllowedInContext));
        return false;
    }
    return beginTreeChange();
}

void TeamMain::renameNode(TreeNode* node, const std::string& text) {
    if (!node || text == node->text()) return;
    if (!beginTreeChange()) return;
    if (isRecordNode(node)) {
        const auto id = static_cast<std::int32_t>(node->value());
        Dataset& records = *dm_.tables().cdsRecord;
        // The topic is written to the dataset only when the leaf is the current record and the
        // cursor stands on it. All leaves of that record are renamed either way.
        if (id == currentRecordId_ && !records.isEmpty() && records.value("ID").toInt() == id) {
            records.edit();
            records.setValue("TOPIC", text);
            records.post();
        }
        tree_->renameRecordNodes(id, text);
    }
    tree_->renameNode(node, text);
    pendingChanges();
}

bool TeamMain::moveNodeUp() {
    TreeNode* s = nodes_.selected();
    TreeNode* p = s ? s->prevSibling() : nullptr;
    // Record leaves stay ahead of categories among siblings, so a category cannot move up past a
    // record leaf.
    if (!p || (isRecordNode(p) && !isRecordNode(s))) return false;
    if (!structureChange()) return false;
    const bool moved = tree_->moveNode(s, p, AttachMode::InsertBefore);
    nodes_.select(s);
    return moved;
}

bool TeamMain::moveNodeDown() {
    TreeNode* s = nodes_.selected();
    TreeNode* n = s ? s->nextSibling() : nullptr;
    if (!n || (!isRecordNode(n) && isRecordNode(s))) return false;
    if (!structureChange()) return false;
    // Moving down is done by putting the next sibling before the selected node.
    const bool moved = tree_->moveNode(n, s, AttachMode::InsertBefore);
    nodes_.select(s);
    return moved;
}

bool TeamMain::sortBranch() {
    TreeNode* parent = nodes_.selected();
    if (!parent || !parent->hasChildren()) return false;
    if (!structureChange()) return false;
    // Record leaves are compared with a prefix that puts them before most categories.
    std::vector<std::pair<std::string, TreeNode*>> keyed;
    for (int i = 0; i < parent->childCount(); ++i) {
        TreeNode* child = parent->child(i);
        // A record leaf named "Zeta" is keyed "AAAAAZeta".
        keyed.emplace_back((isRecordNode(child) ? recordSortPrefix : "") + child->text(), child);
    }
    // The sort is stable, so children with equal keys keep their order.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        return QString::localeAwareCompare(QString::fromStdString(a.first), QString::fromStdString(b.first)) <
               0;
    });
    nodes_.beginUpdate();
    for (std::size_t i = 0; i < keyed.size(); ++i) {
        TreeNode* node = keyed[i].second;
        // Position i is filled in turn. Nodes already in place are skipped, and each move only
        // shifts nodes that are not yet placed.
        if (node->index() == static_cast<int>(i)) continue;
        tree_->moveNode(node, parent->child(static_cast<int>(i)), AttachMode::InsertBefore);
    }
    nodes_.endUpdate();
    nodes_.select(parent);
    return true;
}

bool TeamMain::mayDropNode(const TreeNode* dragged, const TreeNode* target) {
    // Only an exact readWriteStructure view privilege with a current tree allows a drop. Drops
    // onto the node itself, onto a record leaf or into the node's own branch are refused.
    if (viewPrivilege_ != privilege::readWriteStructure || !treeCurrent_) return false;
    if (!target || target == dragged || isRecordNode(target)) return false;
    if (dragged && dragged->isAncestorOf(target)) return false;
    if (combined() && dragged && kdbOfNode(dragged) != kdbOfNode(target)) {
        statusInfo(
            formatMessage(tr(Msg::strrstrSourceTargetDbDiffer), kdbOfNode(dragged), kdbOfNode(target)));
        return false;
    }
    return true;
}

bool TeamMain::dropNode(TreeNode* dragged, TreeNode* target, DropZone zone) {
    // The root can never be dragged.
    if (!target || !dragged || tree_->isRootNode(dragged)) {
        statusInfo(tr(Msg::strrstrDragTargetNotFound));
        return false;
    }
    if (!mayDropNode(dragged, target)) return false;
    if (!beginTreeChange()) return false;
    bool moved = false;
    if (zone == DropZone::Before) {
        moved = tree_->moveNode(dragged, target, AttachMode::InsertBefore);
    } else if (isRecordNode(dragged)) {
        moved = tree_->moveNode(dragged, target, AttachMode::AddFirstChild);
    } else {
        // A category goes in front of the target's first category; after records only it goes last.
        TreeNode* firstCategory = nullptr;
        // The dragged node itself is passed over, so dropping a category on its own parent does
        // not place it before itself.
        for (int i = 0; i < target->childCount() && !firstCategory; ++i)
            if (!isRecordNode(target->child(i)) && target->child(i) != dragged)
                firstCategory = target->child(i);
        moved = firstCategory ? tree_->moveNode(dragged, firstCategory, AttachMode::InsertBefore)
                              : tree_->moveNode(dragged, target, AttachMode::AddLastChild);
    }
    if (moved) nodes_.select(dragged);
    pendingChanges();
    return moved;
}

void TeamMain::cutBranch() {
    if (!structureChange()) return;
    branch_commands::cutBranch(*tree_, *clipboard_, systemClipboard_);
    pendingChanges();
}

void TeamMain::copyBranch() {
    // Copying leaves the tree unchanged, so no right is asked for.
    branch_commands::copyBranch(*tree_, *clipboard_, systemClipboard_);
}

void TeamMain::pasteBranch() {
    if (clipboard_->mode() != KivoClipboard::Mode::Branch) {
        statusWarning(tr(Msg::strrstrInvalidOrEmptyClipboard));
        return;
    }
    if (!structureChange()) return;
    branch_commands::pasteBranch(*tree_, *clipboard_);
    pendingChanges();
}

void TeamMain::deleteBranch() {
    TreeNode* node = nodes_.selected();
    if (!node) return;
    if (tree_->isRootNode(node)) {
        statusWarning(tr(Msg::strrstrCantDeleteRoot));
        return;
    }
    if (!structureChange()) return;
    // After deletion the next sibling is selected, or else the parent, but never the tree's
    // holder.
    TreeNode* next = node->nextSibling() ? node->nextSibling() : node->parent();
    tree_->deleteBranch(node);
    if (next && next != nodes_.holder()) nodes_.select(next);
    pendingChanges();
}

} // namespace kivo
