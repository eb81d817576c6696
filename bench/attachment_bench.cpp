// The indicator check of a record's attachments: 6,000 attachments spread over a temporary folder tree,
// found at their folder, in the substitute folder or nowhere.
#include "../tests/support/catalogue_module.h"
#include "client/attachments/path_mapper.h"
#include "common/composite_id.h"
#include "common/dataset.h"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

using namespace kivo;
namespace fs = std::filesystem;

// Attachments are spread 100 per folder, so attachment i goes to folder i / 100. For example,
// attachment 250 lands in folder2, and the 6,000 attachments fill folder0 through folder59.
constexpr int attachmentCount = 6000;
constexpr int filesPerFolder = 100;

// The benchmark holds one static instance of this struct, so the files and tables are built once
// and kept for every iteration. The destructor removes the whole folder tree at program exit.
struct IndicatorScene {
    testing::CatalogueModule module;
    KivoMapper mapper;
    // The process ID in the folder name keeps two concurrent runs from sharing or deleting each
    // other's files.
    fs::path root = fs::temp_directory_path() / ("kivo-indicator-bench-" + std::to_string(::getpid()));

    IndicatorScene() {
        fs::create_directories(root / "substitute");
        // The substitute path ends in a slash, the same form as the FILEPATH values written for
        // each attachment below.
        mapper.setSubstituteFolder((root / "substitute").string() + "/");
        Dataset& records = module.recordTable();
        // This single record owns every attachment. Each link row names its composite ID (1, 1, 1)
        // in RECORD_ID.
        records.append();
        records.setValue("ID", composeId(1, 1, 1));
        records.setValue("KDB_ID", 1);
        records.setValue("ORIG_ID", 1);
        records.setValue("ID_NR", 1);
        records.setValue("STATUS", 0);
        records.post();
        Dataset& attachments = module.attachmentTable();
        Dataset& links = module.linkTable();
        for (int i = 0; i < attachmentCount; ++i) {
            const fs::path folder = root / ("folder" + std::to_string(i / filesPerFolder));
            fs::create_directories(folder);
            // The file's location follows from i. When i % 3 is 0 or 1, the file is written in its
            // folder. When i % 6 == 2, it goes to the substitute folder. When i % 6 == 5, no file
            // is written. So i=4 is at its folder, i=2 is in the substitute folder and i=5 is
            // nowhere, which gives 4,000, 1,000 and 1,000 attachments.
            const std::string name = "Document " + std::to_string(i) + ".odt";
            // Two of three files lie at their folder, one of six moved to the substitute folder, the rest
            // are gone.
            if (i % 3 != 2)
                std::ofstream(folder / name) << i;
            else if (i % 2 == 0)
                std::ofstream(root / "substitute" / name) << i;
            attachments.append();
            attachments.setValue("ID", composeId(1, 2, i + 1));
            attachments.setValue("KDB_ID", 1);
            attachments.setValue("ORIG_ID", 2);
            attachments.setValue("ID_NR", i + 1);
            attachments.setValue("FILENAME", name);
            attachments.setValue("FILEPATH", folder.string() + "/");
            attachments.setValue("Sort", i + 1);
            attachments.post();
            links.append();
            links.setValue("ID", i + 1);
            links.setValue("KDB_ID", 1);
            links.setValue("RECORD_ID", composeId(1, 1, 1));
            links.setValue("ATTACHMENT_ID", composeId(1, 2, i + 1));
            links.setValue("SORTNR", i + 1);
            links.post();
        }
        // The order is set only after all rows are posted. The cursor then goes to the record,
        // whose attachment view the benchmark checks for all 6,000 rows before timing anything.
        module.setDefaultOrder();
        records.first();
    }
    ~IndicatorScene() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    // Every indicator back to "not checked", so that each run writes them all.
    void forget() {
        Dataset& attachments = module.attachmentTable();
        for (attachments.first(); !attachments.eof(); attachments.next()) {
            // Each row is edited and posted on its own, which leaves AMPEL null on every
            // attachment before the next refresh.
            attachments.edit();
            attachments.setValue("AMPEL", Value());
            attachments.post();
        }
    }
};

void BM_RefreshIndicators6000(benchmark::State& state) {
    static IndicatorScene scene;
    // The count is checked before timing, so a view that does not follow the record reports an
    // error instead of timing a refresh over the wrong rows.
    if (scene.module.attachmentTable().recordCount() != attachmentCount) {
        state.SkipWithError("the attachment view does not show the record's attachments");
        return;
    }
    for (auto _ : state) {
        // Clearing the indicators happens with the clock paused, so only refreshIndicators is
        // measured.
        state.PauseTiming();
        scene.forget();
        state.ResumeTiming();
        scene.module.refreshIndicators(&scene.mapper);
    }
    Dataset& attachments = scene.module.attachmentTable();
    int found = 0;
    // After the last run, rows whose AMPEL reads 2 or more are counted as found. fieldIndex is
    // looked up again for every row.
    for (int i = 0; i < attachments.recordCount(); ++i)
        found += attachments.rowAt(i).value(attachments.fieldIndex("AMPEL")).toInt() >= 2 ? 1 : 0;
    state.counters["attachments"] = attachments.recordCount();
    state.counters["found"] = found;
}

} // namespace

BENCHMARK(BM_RefreshIndicators6000)->Unit(benchmark::kMillisecond);
