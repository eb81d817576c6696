// The category tree on generated catalogues: loading a 20,000-row tree table into the view, writing an
// unchanged tree back, moving the first category to the end and writing back, and a combined view of ten
// catalogues.
#include "client/data/tree_rows.h"
#include "client/tree/combined_load.h"
#include "client/tree/multi_tree.h"
#include "client/tree/node_tree.h"
#include "client/tree/tree_table.h"
#include "common/catalogue_generator.h"
#include "common/catalogue_schema.h"
#include "common/composite_id.h"
#include "common/dataset.h"

#include <benchmark/benchmark.h>
#include <map>
#include <memory>

namespace kivo::bench {
// Its result feeds CatalogueSize::scaled for every generated catalogue, so the row and node counts
// of all four benchmarks follow it.
double scale();
}

namespace {

using namespace kivo;

// The generated table and the placeholder nodes of the combined view both count catalogues 1
// through this value.
constexpr int combinedCatalogues = 10;

// One generated tree table per catalogue count, made once.
Dataset& treeOf(int catalogues) {
    // Tables are made on the first call for each count and kept for the whole process, so
    // treeOf(1) and treeOf(10) are two separate tables and generation never falls inside a timed
    // loop.
    static std::map<int, std::unique_ptr<GeneratedTables>> made;
    auto& tables = made[catalogues];
    if (!tables) {
        tables = std::make_unique<GeneratedTables>();
        for (int kdb = 1; kdb <= catalogues; ++kdb) {
            GeneratorOptions o;
            o.kdb = kdb;
            // The seed is the catalogue number, so each catalogue differs from the others yet
            // every run generates the same data.
            o.seed = static_cast<std::uint64_t>(kdb);
            o.size = CatalogueSize::scaled(kivo::bench::scale());
            // Each catalogue gets its own base: catalogue 3 starts at 3,000,000.
            o.linkIdBase = kdb * 1'000'000;
            // All catalogues of one count are generated into the same GeneratedTables targets, and
            // the tree table they share is what gets returned.
            generateCatalogue(o, tables->targets());
        }
    }
    // The reference stays valid after return because the owning unique_ptr lives in the static
    // map.
    return *tables->tree;
}

void BM_TreeLoad20000Rows(benchmark::State& state) {
    Dataset& tree = treeOf(1);
    std::size_t nodes = 0;
    for (auto _ : state) {
        // A fresh view each iteration means every load starts from an empty tree.
        NodeTree view;
        tree_table::loadTree(view, tree);
        nodes = view.count();
    }
    state.counters["rows"] = static_cast<double>(tree.recordCount());
    state.counters["nodes"] = static_cast<double>(nodes);
}

struct WrittenTree {
    // The table is declared before rows, so it is built first; rows keeps a reference to *table
    // and this order must stay.
    std::unique_ptr<Dataset> table = catalogue::createDataset(catalogue::treeTable());
    NodeTree view;
    DatasetTreeRows rows{*table, [] { return 1; }};
    WrittenTree() {
        tree_table::loadTree(view, treeOf(1));
        tree_table::writeTree(view, rows);
        // Merging the change log after the first write leaves the table at a baseline that the
        // writes in the benchmarks start from.
        table->mergeChangeLog();
    }
};

void BM_TreeWriteBackUnchanged(benchmark::State& state) {
    WrittenTree t;
    int changed = 0;
    for (auto _ : state)
        changed = tree_table::writeTree(t.view, t.rows);
    state.counters["rows_changed"] = changed;
    // Writing back an unloaded, unmodified view must report zero changed rows; anything else marks
    // the run as failed.
    if (changed != 0) state.SkipWithError("an unchanged tree changed rows");
}

void BM_TreeMoveFirstCategoryAndWriteBack(benchmark::State& state) {
    WrittenTree t;
    int changed = 0;
    for (auto _ : state) {
        TreeNode* root = t.view.first();
        TreeNode* firstCategory = nullptr;
        // The search stops at the first child of the root that has children of its own.
        for (int i = 0; i < root->childCount() && !firstCategory; ++i)
            if (root->child(i)->hasChildren()) firstCategory = root->child(i);
        // The category moves behind the last child, so the next iteration finds a different first
        // category and each write has a real move to store.
        t.view.move(firstCategory, root->lastChild(), AttachMode::AddLastSibling);
        changed = tree_table::writeTree(t.view, t.rows);
        // Timing is paused so that only the move and the write are measured, not the merge that
        // resets the baseline.
        state.PauseTiming();
        t.table->mergeChangeLog();
        state.ResumeTiming();
    }
    // Only the count from the last iteration is reported.
    state.counters["rows_changed"] = changed;
}

struct AllOpen : CombinedCatalogues {
    // Integer division maps a record id to its catalogue: 262144 gives 2.
    int catalogueOfRecord(std::int64_t recordId) override { return static_cast<int>(recordId / 131072); }
    int privilegeOf(int) override { return 4; }
    bool inCache(int) override { return true; }
    bool loadCombined(const std::vector<int>&) override { return true; }
};

void BM_CombinedViewOfTenCatalogues(benchmark::State& state) {
    Dataset& tree = treeOf(combinedCatalogues);
    // The spare table is made once, outside the loop, and reused by every iteration.
    auto spare = catalogue::createDataset(catalogue::treeTwin());
    AllOpen source;
    std::size_t nodes = 0;
    for (auto _ : state) {
        NodeTree view;
        TreeNode* root = view.addChild(nullptr, "Catalogues");
        TreeNode* frame = view.addChild(root, "Team");
        for (int kdb = 1; kdb <= combinedCatalogues; ++kdb)
            view.setValue(view.addChild(frame, "catalogue " + std::to_string(kdb)), composeId(0, 1, kdb));
        MultiTree multi(view, tree, 4, root, *spare);
        loadCombinedBranch(multi, frame, source);
        nodes = view.count();
    }
    state.counters["rows"] = static_cast<double>(tree.recordCount());
    state.counters["nodes"] = static_cast<double>(nodes);
}

} // namespace

BENCHMARK(BM_TreeLoad20000Rows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeWriteBackUnchanged)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeMoveFirstCategoryAndWriteBack)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CombinedViewOfTenCatalogues)->Unit(benchmark::kMillisecond);
