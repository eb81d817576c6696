/*
 * Moves a catalogue tree between a tree table and the node view. load reads rows in
 * catalogue-and-number order and hangs each row under the last node made one level up, which it
 * keeps in a slots vector indexed by depth below the load target; record rows hang under the last
 * category. writeBranch walks the view in pre-order from the selected node and keeps the table
 * cursor in step with it, updating or inserting rows and then deleting leftovers. CatalogueFilter
 * narrows the table to one catalogue while a load or write runs.
 */
#include "client/tree/tree_table.h"

#include "client/app/exception_monitor.h"
#include "client/app/format.h"
#include "client/app/language.h"
#include "client/data/tree_rows.h"
#include "client/tree/node_kinds.h"
#include "client/tree/node_tree.h"
#include "common/catalogue_schema.h"
#include "common/dataset.h"

#include <vector>

namespace kivo::tree_table {

namespace {

// Category nodes take their row's ID masked with this as their value.
constexpr std::int64_t categoryMask = 0x1FFFF;

struct Columns {
    int id, name, level, dataset, parent, idNr;
    explicit Columns(const Dataset& t)
        : id(t.fieldIndex("ID")), name(t.fieldIndex("NAME")), level(t.fieldIndex("TREE_LEVEL")),
          dataset(t.fieldIndex("DATASET")), parent(t.fieldIndex("PARENT")), idNr(t.fieldIndex("ID_NR")) {}
};

std::int64_t intOf(const Dataset& t, int column) {
    const Value v = t.value(column);
    return v.isNull() ? 0 : v.toInt();
}

void progress(std::int64_t counter) {
    // Only every tenth row posts a status note, and only while a monitor is current.
    if (counter % 10 != 0) return;
    if (auto* monitor = ExceptionMonitor::current())
        monitor->note(2, formatMessage(tr(Msg::strrstrReadingRecordNo), static_cast<int>(counter)));
}

// The loader of both entry points. target is the node the first row renames (the root of the view, or
// the selected node for a branch); slots hold the node made last on each depth below it.
void load(NodeTree& view, Dataset& tree, TreeNode* target, bool branch) {
    // An empty table leaves the view as it is, root included.
    if (tree.isEmpty()) return;
    const Columns c(tree);
    // Slots only find parents that are already made, so rows are read in this index's order.
    tree.setIndexFieldNames(catalogue::catalogueAndNumber);
    tree.first();
    view.beginUpdate();
    // In branch mode the first row describes the selected node itself and is consumed. With an
    // existing root and no branch, the first row is not consumed, and the loop renames the root
    // when it reads it at level 0.
    if (branch) {
        view.setText(target, tree.value(c.name).toString());
        view.setValue(target, intOf(tree, c.id) & categoryMask);
        view.setImage(target, tree_icon::expandedRecordsOnly);
        tree.next();
    } else if (!target) {
        target = view.addChild(nullptr, tree.value(c.name).toString());
        // The root stands for the catalogue: its value carries the catalogue, as a loaded category's does.
        view.setValue(target, intOf(tree, c.id) & categoryMask);
        tree.next();
    }
    const int baseLevel = target->level();
    std::vector<TreeNode*> slots(maxDepth + 1, nullptr);
    slots[0] = target;
    TreeNode* lastCategory = target;
    // Record rows that come before any category go under the node named by this row's PARENT. At
    // this point only slot 0 exists, so any other value warns and keeps the target.
    if (!tree.eof()) {
        const std::int64_t parent = intOf(tree, c.parent);
        if (parent >= 0 && parent <= maxDepth && slots[static_cast<std::size_t>(parent)])
            lastCategory = slots[static_cast<std::size_t>(parent)];
        else
            statusWarning(formatMessage(std::string("Tree row %d names no parent; it is hung under the root"),
                                        static_cast<int>(intOf(tree, c.idNr))));
    }
    std::int64_t counter = intOf(tree, c.idNr);
    for (; !tree.eof(); tree.next(), ++counter) {
        progress(counter);
        const std::string name = tree.value(c.name).toString();
        const std::int64_t dataset = intOf(tree, c.dataset);
        // Integer division makes any DATASET whose magnitude reaches recordValueLimit a record.
        // The record becomes a leaf under the last category and changes neither slots nor
        // lastCategory.
        if (dataset / recordValueLimit != 0) {
            TreeNode* leaf = view.addChild(lastCategory, name);
            view.setImage(leaf, tree_icon::record);
            view.setValue(leaf, dataset);
            continue;
        }
        const std::int64_t level = intOf(tree, c.level);
        TreeNode* node = nullptr;
        if (level > maxDepth || level < 0) {
            // Outside the supported depth: kept, under the load target, and said.
            node = view.addChild(target, name);
            statusWarning(
                formatMessage(std::string("Tree row %d is %d levels deep; it is hung under the root"),
                              static_cast<int>(intOf(tree, c.idNr)), static_cast<int>(level)));
        } else if (level >= 1) {
            // The parent is the node made last one level up; for example, a level-3 row goes under
            // slots[2].
            TreeNode* parent = slots[static_cast<std::size_t>(level - 1)];
            if (!parent) {
                // A level that jumps past every category made so far: a top-level node would not be
                // written back, so the row goes under the load target.
                parent = target;
                statusWarning(
                    formatMessage(std::string("Tree row %d jumps to level %d; it is hung under the root"),
                                  static_cast<int>(intOf(tree, c.idNr)), static_cast<int>(level)));
            }
            node = view.addChild(parent, name);
            view.setExpanded(parent, true);
        } else if (slots[0] == view.first()) {
            node = view.first();
            view.setText(node, name);
        } else {
            node = view.addSibling(slots[0], name);
        }
        if (node != view.first()) view.setImage(node, tree_icon::expandedRecordsOnly);
        view.setValue(node, intOf(tree, c.id) & categoryMask);
        lastCategory = node;
        // Recording the node at its depth below the target lets deeper rows that follow find it.
        // Depths outside 0..maxDepth are not recorded.
        const int depth = node->level() - baseLevel;
        if (depth >= 0 && depth <= maxDepth) slots[static_cast<std::size_t>(depth)] = node;
    }
    view.endUpdate();
}

} // namespace

void loadTree(NodeTree& view, Dataset& tree) {
    load(view, tree, view.first(), false);
}

void loadSubTree(NodeTree& view, Dataset& tree) {
    if (!view.selected()) return;
    load(view, tree, view.selected(), true);
}

int writeBranch(NodeTree& view, TreeRowWriter& rows) {
    TreeNode* top = view.selected();
    if (!top) return 0;
    Dataset& tree = rows.treeTable();
    const int kdb = kdbOfNode(top);
    const int base = view.absoluteIndex(top);
    const int baseLevel = top->level();
    // The absolute position of the node written last on each level; a parent was always written before.
    std::vector<int> slots(static_cast<std::size_t>(baseLevel) + maxDepth + 2, -1);
    slots[static_cast<std::size_t>(baseLevel)] = base;
    int changed = 0;
    tree.first();
    int k = 0;
    // Positions assume pre-order: the node k steps after top sits at absolute index base + k.
    for (TreeNode* node = top; node;) {
        const int pos = base + k;
        const int level = node->level();
        // Top is its own parent, so it is written at relative position 0 with parent 0 and level
        // 0.
        int parentPos = base;
        if (level != baseLevel) {
            if (static_cast<std::size_t>(level) >= slots.size())
                slots.resize(static_cast<std::size_t>(level) + 1, -1);
            slots[static_cast<std::size_t>(level)] = pos;
            parentPos = slots[static_cast<std::size_t>(level - 1)];
        }
        const std::string& name = node->text();
        // Once the table runs out of rows, the remaining nodes are inserted with sort number index
        // + 1 and a leaf flag for nodes without children. Otherwise updateTreeRow reports whether
        // it changed the row.
        if (tree.eof()) {
            rows.insertTreeRow(pos - base, kdb, parentPos - base, node->value(), node->index() + 1,
                               level - baseLevel, name, !node->hasChildren());
            ++changed;
        } else if (rows.updateTreeRow(pos - base, kdb, parentPos - base, node->value(), level - baseLevel,
                                      name)) {
            ++changed;
        }
        ++k;
        tree.next();
        node = view.nextInPreOrder(node);
        // The walk stops at the first node that is not below top, so top's siblings are never
        // written.
        if (node && node->level() <= baseLevel) break;
    }
    if (!tree.eof()) {
        // This counts the current row and those after it. For example, 10 rows with the cursor on
        // the 8th give 3 deletions, each taken from the end.
        const int remaining = tree.recordCount() - tree.recNo() + 1;
        for (int i = 0; i < remaining; ++i) {
            tree.last();
            tree.deleteRecord();
            ++changed;
        }
    }
    return changed;
}

int writeTree(NodeTree& view, TreeRowWriter& rows) {
    // Only the first node's branch is written, since a second top-level node ends the walk.
    view.select(view.first());
    return writeBranch(view, rows);
}

CatalogueFilter::CatalogueFilter(Dataset& tree, int kdb, bool restorePrevious) : tree_(tree) {
    // Without restorePrevious, filter_ stays empty and filtered_ stays false, so the destructor
    // leaves the table unfiltered.
    if (restorePrevious) {
        filter_ = tree.filterText();
        filtered_ = tree.filtered();
    }
    tree.setFilter("KDB_ID = " + std::to_string(kdb));
    tree.setFiltered(true);
}

CatalogueFilter::~CatalogueFilter() {
    tree_.setFiltered(false);
    tree_.setFilter(filter_);
    tree_.setFiltered(filtered_);
}

int writeCatalogueBranch(NodeTree& view, TreeRowWriter& rows) {
    // The filter holds until writeBranch returns and is then removed, not restored.
    CatalogueFilter only(rows.treeTable(), kdbOfNode(view.selected()), false);
    return writeBranch(view, rows);
}

} // namespace kivo::tree_table
