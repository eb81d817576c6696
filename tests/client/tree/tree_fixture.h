/*
 * Provides a gtest fixture with a dataset made from the catalogue's tree table, an empty NodeTree,
 * a KivoTree joining them, and DatasetTreeRows reading the dataset with whatever user sessionUser
 * holds at that moment. Tests add rows through row(), which fills every tree-table column and
 * posts the row. A category's DATASET is composeId(kdb, 1, 0), while a record row carries its
 * record ID there. shape(), find(), warnings() and progress() read back the node view and what the
 * status line recorded.
 */
#pragma once

#include "../../support/fake_platform.h"
#include "../../support/shown_boxes.h"
#include "client/app/exception_monitor.h"
#include "client/app/platform.h"
#include "client/data/tree_rows.h"
#include "client/tree/kivo_tree.h"
#include "client/tree/node_tree.h"
#include "common/catalogue_schema.h"
#include "common/composite_id.h"
#include "common/dataset.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace kivo::testing {

// A tree table, the view's nodes and the tree over them; rows are added the way a catalogue stores them.
class TreeFixture : public ::testing::Test {
protected:
    TreeFixture() {
        // The exception monitor's notes go to the recording status line, which warnings() and
        // progress() read.
        monitor.attachStatusLine(&line);
        tree->setLogChanges(false);
    }

    // A category row; its ID carries the catalogue and the user 1.
    void category(int kdb, int idNr, const std::string& name, int level, int parent) {
        row(kdb, idNr, name, level, parent, composeId(kdb, 1, 0));
    }
    void recordRow(int kdb, int idNr, const std::string& name, int level, int parent, std::int64_t recordId) {
        row(kdb, idNr, name, level, parent, recordId);
    }
    void row(int kdb, int idNr, const std::string& name, int level, int parent, std::int64_t dataset) {
        // Each call appends and posts exactly one row; its ID is composed from the catalogue, the
        // user 1 and idNr.
        tree->append();
        tree->setValue("ID", composeId(kdb, 1, idNr));
        tree->setValue("KDB_ID", kdb);
        tree->setValue("ORIG_ID", 1);
        tree->setValue("ID_NR", idNr);
        tree->setValue("NAME", name);
        tree->setValue("TREE_LEVEL", level);
        tree->setValue("PARENT", parent);
        tree->setValue("DATASET", dataset);
        tree->post();
    }
    static std::int64_t record(int kdb, int nr) { return composeId(kdb, 1, nr); }

    // The view as text: one line per node, indented by level, "*" for record leaves.
    std::string shape() const {
        std::string out;
        for (TreeNode* n = nodes.first(); n; n = nodes.nextInPreOrder(n)) {
            // Two spaces per level, so a node at level 2 is indented four spaces.
            out.append(static_cast<std::size_t>(n->level()) * 2, ' ');
            // Image index 6 marks a record leaf, shown with a leading "*".
            out += (n->imageIndex() == 6 ? "*" : "") + n->text() + "\n";
        }
        return out;
    }
    // Returns the first match in pre-order, or nullptr if no node has that text.
    TreeNode* find(const std::string& text) const {
        for (TreeNode* n = nodes.first(); n; n = nodes.nextInPreOrder(n))
            if (n->text() == text) return n;
        return nullptr;
    }
    std::vector<std::string> warnings() const {
        std::vector<std::string> out;
        for (const auto& n : line.notes[2])
            if (n.rfind("WARNING: ", 0) == 0) out.push_back(n);
        return out;
    }
    const std::vector<std::string>& progress() const { return line.notes[1]; }

    RecordingStatusLine line;
    ShownBoxes shown;
    ExceptionMonitor monitor{&shown};
    std::unique_ptr<Dataset> tree = catalogue::createDataset(catalogue::treeTable());
    NodeTree nodes;
    KivoTree kivoTree{nodes, *tree};
    int sessionUser = 2;
    // The lambda reads sessionUser at each call, so a test may change the user after the fixture
    // is built.
    DatasetTreeRows rows{*tree, [this] { return sessionUser; }};
};

} // namespace kivo::testing
