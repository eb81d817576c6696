// Record filtering over a combined view of ten generated catalogues: each filter kind computed and the
// record table filtered again, the way a filter command re-applies it.
#include "../tests/support/catalogue_module.h"
#include "client/app/language.h"
#include "client/filter/filter_manager.h"
#include "client/tree/combined_load.h"
#include "client/tree/multi_tree.h"
#include "client/tree/node_kinds.h"
#include "client/tree/node_tree.h"
#include "common/catalogue_generator.h"
#include "common/catalogue_schema.h"
#include "common/composite_id.h"
#include "common/dataset.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace kivo::bench {
double scale();
}

namespace {

using namespace kivo;

constexpr int combinedCatalogues = 10;

struct AllOpen : CombinedCatalogues {
    int catalogueOfRecord(std::int64_t recordId) override { return static_cast<int>(recordId / 131072); }
    int privilegeOf(int) override { return 4; }
    bool inCache(int) override { return true; }
    bool loadCombined(const std::vector<int>&) override { return true; }
};

int recordLeaves(TreeNode* node) {
    int count = isRecordNode(node) ? 1 : 0;
    for (int i = 0; i < node->childCount(); ++i)
        count += recordLeaves(node->child(i));
    return count;
}

TreeNode* biggestChild(TreeNode* node) {
    TreeNode* biggest = nullptr;
    int most = -1;
    for (int i = 0; i < node->childCount(); ++i)
        if (const int n = recordLeaves(node->child(i)); n > most) {
            most = n;
            biggest = node->child(i);
        }
    return biggest;
}

// Ten catalogues in the tables and hung under one frame of the view, made once.
struct CombinedView {
    testing::CatalogueModule module;
    NodeTree view;
    std::unique_ptr<Dataset> spare = catalogue::createDataset(catalogue::treeTwin());
    std::unique_ptr<MultiTree> multi;
    std::unique_ptr<FilterManager> manager;
    TreeNode* frame = nullptr;

    CombinedView() {
        for (int kdb = 1; kdb <= combinedCatalogues; ++kdb) {
            GeneratorOptions o;
            o.kdb = kdb;
            o.seed = static_cast<std::uint64_t>(kdb);
            o.size = CatalogueSize::scaled(kivo::bench::scale());
            o.memoTargetBytes = 64; // filters never read memos
            o.linkIdBase = kdb * 1'000'000;
            generateCatalogue(o, {*module.t.cdsRecord, *module.t.cdsTree, *module.t.cdsAttachment,
                                  *module.t.cdsAttach, *module.t.cdsStatus});
        }
        TreeNode* root = view.addChild(nullptr, "Catalogues");
        frame = view.addChild(root, "Team");
        for (int kdb = 1; kdb <= combinedCatalogues; ++kdb)
            view.setValue(view.addChild(frame, "catalogue " + std::to_string(kdb)), composeId(0, 1, kdb));
        multi = std::make_unique<MultiTree>(view, *module.t.cdsTree, 4, root, *spare);
        AllOpen source;
        loadCombinedBranch(*multi, frame, source);
        // The combined view is built anew: the frame is a new node.
        frame = view.first();
        while (frame && frame->text() != "Team")
            frame = view.nextInPreOrder(frame);
        if (!frame || frame->childCount() < 2 || !frame->child(0)->hasChildren())
            throw std::runtime_error("the combined view holds no catalogues");
        manager = std::make_unique<FilterManager>(module, view);
    }
};

CombinedView& combined() {
    static CombinedView c;
    return c;
}

using Clock = std::chrono::steady_clock;
double msBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Filters the record table again, the views told once, as re-applying a filter does.
void refilter(Dataset& records) {
    ControlsDisabled quiet(records);
    records.setFiltered(false);
    records.setFiltered(true);
}

// Computes the kind from scratch and filters the record table again, as often as the benchmark asks. The
// attachment view shows every attachment here, so the figures are the filter's own work; following the
// current record's attachments is measured on its own (BM_FilterReapplyFollowingAttachments).
void applyAndRefilter(benchmark::State& state, FilterKind kind,
                      const std::function<void(FilterManager&)>& prepare) {
    CombinedView& c = combined();
    FilterManager& manager = *c.manager;
    Dataset& records = c.module.recordTable();
    c.module.setAttachmentViewMode(1);
    int shown = 0;
    // The two parts of each figure: computing the kind and filtering the table again.
    double computeMs = 0, refilterMs = 0;
    int runs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        manager.clearAll();
        prepare(manager);
        state.ResumeTiming();
        const auto start = Clock::now();
        manager.add(kind);
        const auto computed = Clock::now();
        refilter(records);
        computeMs += msBetween(start, computed);
        refilterMs += msBetween(computed, Clock::now());
        ++runs;
        shown = records.recordCount();
    }
    state.counters["compute_ms"] = computeMs / std::max(runs, 1);
    state.counters["refilter_ms"] = refilterMs / std::max(runs, 1);
    state.counters["records"] = static_cast<double>(records.rowCount());
    state.counters["shown"] = shown;
    state.counters["nodes"] = static_cast<double>(c.view.count());
    manager.clearAll();
}

// A grid selection of every hundredth record.
std::vector<std::int32_t> gridSelection() {
    std::vector<std::int32_t> selection;
    const Dataset& records = combined().module.recordTable();
    for (int i = 0; i < records.recordCount(); i += 100)
        selection.push_back(static_cast<std::int32_t>(records.rowAt(i).value(0).toInt()));
    return selection;
}

void BM_FilterAndTwoBranches(benchmark::State& state) {
    TreeNode* first = combined().frame->child(0);
    TreeNode* inside = biggestChild(first);
    applyAndRefilter(state, FilterKind::And, [&](FilterManager& m) {
        m.addBranch(first);
        m.addBranch(inside);
    });
}

void BM_FilterOrTwoBranches(benchmark::State& state) {
    TreeNode* first = combined().frame->child(0);
    TreeNode* second = combined().frame->child(1);
    applyAndRefilter(state, FilterKind::Or, [&](FilterManager& m) {
        m.addBranch(first);
        m.addBranch(second);
    });
}

void BM_FilterNotInTree(benchmark::State& state) {
    applyAndRefilter(state, FilterKind::NotInTree, [](FilterManager&) {});
}

void BM_FilterMarked(benchmark::State& state) {
    const std::vector<std::int32_t> selection = gridSelection();
    applyAndRefilter(state, FilterKind::Marked, [&](FilterManager& m) { m.setMarked(selection); });
}

void BM_FilterStatus(benchmark::State& state) {
    const std::string first = combined().module.statusTable().rowAt(0).value("NAME").toString();
    applyAndRefilter(state, FilterKind::Status, [&](FilterManager& m) {
        m.setStatusChoice({tr(Msg::strrstrWithoutStatus), first});
    });
}

void BM_FilterDueDate(benchmark::State& state) {
    applyAndRefilter(state, FilterKind::DueDate,
                     [](FilterManager& m) { m.setDueDate(datetime::today(), false); });
}

// The marked filter re-applied with the attachment view following the current record: the record move
// filters the links and attachments of all ten catalogues to it.
void BM_FilterReapplyFollowingAttachments(benchmark::State& state) {
    CombinedView& c = combined();
    FilterManager& manager = *c.manager;
    Dataset& records = c.module.recordTable();
    manager.clearAll();
    manager.setMarked(gridSelection());
    manager.add(FilterKind::Marked);
    c.module.setAttachmentViewMode(0);
    for (Dataset* follower : {&c.module.linkTable(), &c.module.attachmentTable()})
        follower->setFiltered(true);
    for (auto _ : state)
        refilter(records);
    state.counters["links"] = static_cast<double>(c.module.linkTable().rowCount());
    c.module.setAttachmentViewMode(1);
    for (Dataset* follower : {&c.module.linkTable(), &c.module.attachmentTable()})
        follower->setFiltered(false);
    manager.clearAll();
}

} // namespace

BENCHMARK(BM_FilterAndTwoBranches)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterOrTwoBranches)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterNotInTree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterMarked)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterStatus)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterDueDate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterReapplyFollowingAttachments)->Unit(benchmark::kMillisecond);
