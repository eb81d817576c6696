// Table engine benchmarks on generated catalogues: packet load against SQLite, order switches, filters,
// record moves with their link and attachment views, and the change-log round trip.
//
//   kivo_bench [--kivo_catalogues=N] [--kivo_scale=F] [google benchmark flags]
//
// At the end it prints one "FIGURE name = value" line per measured figure with its target.
#include "client/data/catalogue_tables.h"
#include "common/catalogue_generator.h"
#include "common/catalogue_schema.h"
#include "common/packet.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sqlite3.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace kivo;

namespace {

// main sets this from --kivo_catalogues before any fixture is built. It is at least 1 and defaults
// to 10.
int catalogueCount = 10;
// main clamps this to between 0.001 and 1.0. The cache and filter benchmarks read it through
// kivo::bench::scale.
double scale = 1.0;

} // namespace

namespace kivo::bench {
// This gives the cache and filter benchmark files, which declare this function, the scale parsed
// here without sharing the file-local variable.
double scale() {
    return ::scale;
}
} // namespace kivo::bench

namespace {

// The five tables in one fixed order. It is used for packet files, SQLite tables and loading, and
// each name serves as the byName key, the file stem and the SQL table name.
const char* const benchTables[] = {"cdsRecord", "cdsTree", "cdsAttachment", "cdsAttach", "cdsStatus"};

// Built once, on first use through fixture(). It generates every catalogue into one set of tables,
// then writes each table both as a .kpk packet file and into one SQLite file, so the two load
// benchmarks read the same rows.
struct Fixture {
    fs::path dir;
    std::map<std::string, std::string> packetFiles; // table -> file
    fs::path sqliteFile;
    // The sum of the five packet sizes, reported in megabytes by BM_LoadPacket.
    std::size_t packetBytes = 0;

    Fixture() {
        dir = fs::temp_directory_path() / ("kivo-bench-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        CatalogueTables t;
        const auto size = CatalogueSize::scaled(scale);
        for (int kdb = 1; kdb <= catalogueCount; ++kdb) {
            GeneratorOptions o;
            o.kdb = kdb;
            o.size = size;
            // Link IDs start at a different base for each catalogue so they do not overlap in the
            // shared link table. For example, with 500 links per catalogue, kdb 3 starts at 1,000.
            o.linkIdBase = (kdb - 1) * size.links;
            generateCatalogue(o, {*t.cdsRecord, *t.cdsTree, *t.cdsAttachment, *t.cdsAttach, *t.cdsStatus});
        }
        for (const char* name : benchTables) {
            const std::string bytes = writePacket(*t.byName(name));
            const auto file = dir / (std::string(name) + ".kpk");
            // The temporary stream is flushed and closed at the end of this statement, before the
            // file name is recorded.
            std::ofstream(file, std::ios::binary)
                .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            packetFiles[name] = file.string();
            packetBytes += bytes.size();
        }
        sqliteFile = dir / "catalogues.sqlite";
        // SQLite is filled from the same in-memory tables while t is still alive.
        writeSqlite(t);
    }
    ~Fixture() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    void writeSqlite(CatalogueTables& t) {
        sqlite3* db = nullptr;
        if (sqlite3_open(sqliteFile.c_str(), &db) != SQLITE_OK) throw std::runtime_error("sqlite open");
        // The journal and syncing are turned off and every insert runs inside one transaction,
        // because only reading this file is timed.
        sqlite3_exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN", nullptr, nullptr, nullptr);
        for (const char* name : benchTables) {
            Dataset& ds = *t.byName(name);
            std::string create = std::string("CREATE TABLE ") + name + " (";
            std::string insert = std::string("INSERT INTO ") + name + " VALUES (";
            std::vector<int> cols;
            for (int c = 0; c < ds.fieldCount(); ++c) {
                const auto& col = ds.schema()[c];
                // Only stored columns become SQL columns. cols maps each SQL position to its
                // dataset column index.
                if (!col.stored()) continue;
                const auto type = col.def.type;
                // Type mapping: Blob becomes BLOB, String becomes TEXT, Float becomes REAL, and
                // every other field type becomes INTEGER.
                const char* sqlType = type == FieldType::Blob     ? "BLOB"
                                      : type == FieldType::String ? "TEXT"
                                      : type == FieldType::Float  ? "REAL"
                                                                  : "INTEGER";
                // For columns ID and TOPIC this builds "CREATE TABLE cdsRecord (ID INTEGER, TOPIC
                // TEXT" and "INSERT INTO cdsRecord VALUES (?, ?". The closing parentheses are
                // added when each statement is used.
                create += (cols.empty() ? "" : ", ") + col.def.name + " " + sqlType;
                insert += cols.empty() ? "?" : ", ?";
                cols.push_back(c);
            }
            sqlite3_exec(db, (create + ")").c_str(), nullptr, nullptr, nullptr);
            sqlite3_stmt* st = nullptr;
            sqlite3_prepare_v2(db, (insert + ")").c_str(), -1, &st, nullptr);
            for (int i = 0; i < ds.recordCount(); ++i) {
                const RowRef row = ds.rowAt(i);
                for (std::size_t k = 0; k < cols.size(); ++k) {
                    const Value& v = row.stored(cols[k]);
                    // SQLite parameters count from 1, so dataset column cols[0] binds to parameter
                    // 1.
                    const int p = static_cast<int>(k) + 1;
                    const auto type = ds.schema()[cols[k]].def.type;
                    // Nulls bind as NULL. Blob columns always bind as blobs. Every other value is
                    // bound by its own kind, text, float or integer, rather than by the column
                    // type.
                    if (v.isNull()) {
                        sqlite3_bind_null(st, p);
                    } else if (type == FieldType::Blob) {
                        // SQLITE_STATIC binds without a copy. The bytes belong to the Value held
                        // in the dataset, which stays unchanged through sqlite3_step.
                        sqlite3_bind_blob(st, p, v.rawText().data(), static_cast<int>(v.rawText().size()),
                                          SQLITE_STATIC);
                    } else if (v.isText()) {
                        sqlite3_bind_text(st, p, v.rawText().data(), static_cast<int>(v.rawText().size()),
                                          SQLITE_STATIC);
                    } else if (v.kind() == Value::Kind::Float) {
                        sqlite3_bind_double(st, p, v.rawFloat());
                    } else {
                        sqlite3_bind_int64(st, p, v.rawInt());
                    }
                }
                sqlite3_step(st);
                // The reset lets the prepared insert run again for the next row. Every parameter
                // is rebound anyway.
                sqlite3_reset(st);
            }
            sqlite3_finalize(st);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
};

// Each benchmark that needs the data calls this before its timed loop, so the generation cost
// falls outside the timing. The static builds the fixture only once even though a benchmark
// function runs several times.
Fixture& fixture() {
    static Fixture f;
    return f;
}

std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    // The buffer is sized from the file size up front and filled in one read.
    std::string bytes(static_cast<std::size_t>(fs::file_size(path)), '\0');
    f.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

// A loaded combined view of all catalogues, shared by the benchmarks that work on loaded tables.
CatalogueTables& loadedTables() {
    // Built once on first call and kept until process exit. Every benchmark that uses it sees the
    // orders, filters and master links left by earlier ones, which is why each benchmark restores
    // what it changes.
    static CatalogueTables* t = [] {
        auto* tables = new CatalogueTables;
        for (const char* name : benchTables)
            readPacket(*tables->byName(name), readFile(fixture().packetFiles[name]));
        return tables;
    }();
    return *t;
}

void BM_LoadPacket(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) {
        // Fresh tables each iteration mean every load starts empty. The destruction of the loaded
        // tables happens with the clock paused.
        auto t = std::make_unique<CatalogueTables>();
        for (const char* name : benchTables)
            readPacketFile(*t->byName(name), f.packetFiles[name]);
        benchmark::DoNotOptimize(t->cdsRecord->rowCount());
        state.PauseTiming();
        t.reset();
        state.ResumeTiming();
    }
    state.counters["MB"] = static_cast<double>(f.packetBytes) / 1e6;
}

void BM_SqliteRead(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) {
        sqlite3* db = nullptr;
        // Each row is read into its own Value array, so the SQLite side builds an in-memory copy
        // comparable to the packet load.
        sqlite3_open_v2(f.sqliteFile.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        std::size_t rows = 0;
        std::vector<std::vector<std::unique_ptr<Value[]>>> tables;
        for (const char* name : benchTables) {
            sqlite3_stmt* st = nullptr;
            sqlite3_prepare_v2(db, (std::string("SELECT * FROM ") + name).c_str(), -1, &st, nullptr);
            const int n = sqlite3_column_count(st);
            auto& out = tables.emplace_back();
            while (sqlite3_step(st) == SQLITE_ROW) {
                auto values = std::make_unique<Value[]>(static_cast<std::size_t>(n));
                for (int c = 0; c < n; ++c) {
                    // NULL columns fall to the default case and keep a default-constructed Value.
                    switch (sqlite3_column_type(st, c)) {
                    case SQLITE_INTEGER:
                        values[c] = Value(static_cast<std::int64_t>(sqlite3_column_int64(st, c)));
                        break;
                    case SQLITE_FLOAT:
                        values[c] = Value(sqlite3_column_double(st, c));
                        break;
                    case SQLITE_TEXT:
                        values[c] =
                            Value(std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(st, c)),
                                                   static_cast<std::size_t>(sqlite3_column_bytes(st, c))));
                        break;
                    case SQLITE_BLOB:
                        values[c] =
                            Value(std::string_view(static_cast<const char*>(sqlite3_column_blob(st, c)),
                                                   static_cast<std::size_t>(sqlite3_column_bytes(st, c))));
                        break;
                    default:
                        break;
                    }
                }
                out.push_back(std::move(values));
                ++rows;
            }
            sqlite3_finalize(st);
        }
        sqlite3_close(db);
        benchmark::DoNotOptimize(rows);
        state.PauseTiming();
        tables.clear();
        state.ResumeTiming();
    }
}

// The first switch to an order sorts every row; the index is kept up to date afterwards.
void BM_BuildRecordOrder(benchmark::State& state) {
    auto& t = loadedTables();
    auto& table = *t.cdsRecord->table();
    const auto parts =
        std::vector<IndexPart>{{table.schema().require("KDB_ID")}, {table.schema().require("ID_NR")}};
    for (auto _ : state) {
        RowIndex idx(parts, false);
        // Each iteration builds a new index over all natural rows, so the figure is the full first
        // sort, not an incremental update.
        idx.build(table.natural().rows());
        benchmark::DoNotOptimize(idx.rows().data());
    }
    state.counters["rows"] = static_cast<double>(table.visibleCount());
}

// A grid title click on the title column: a case-insensitive text order made on demand.
void BM_BuildTitleOrder(benchmark::State& state) {
    auto& table = *loadedTables().cdsRecord->table();
    const auto parts = std::vector<IndexPart>{{table.schema().require("TOPIC"), false, true}};
    for (auto _ : state) {
        RowIndex idx(parts, false);
        idx.build(table.natural().rows());
        benchmark::DoNotOptimize(idx.rows().data());
    }
}

void BM_SwitchRecordOrder(benchmark::State& state) {
    auto& ds = *loadedTables().cdsRecord;
    // Both orders are selected once before timing, so their first sort is paid here and the loop
    // measures switching alone.
    ds.setIndexFieldNames("KDB_ID;ID_NR");
    ds.setIndexName("DEFAULT_ORDER");
    // The flag starts false, so the first iteration flips it and selects the KDB_ID;ID_NR order.
    bool byNumber = false;
    for (auto _ : state) {
        byNumber = !byNumber;
        if (byNumber) {
            ds.setIndexFieldNames("KDB_ID;ID_NR");
        } else {
            ds.setIndexName("DEFAULT_ORDER");
        }
        benchmark::DoNotOptimize(ds.recNo());
    }
    // The table is left in number order for the benchmarks that follow.
    ds.setIndexFieldNames("KDB_ID;ID_NR");
}

void BM_ExpressionFilter(benchmark::State& state) {
    auto& ds = *loadedTables().cdsRecord;
    ds.setFilter("USEDUEDATE = 1 AND STATUS <> 0 OR ACCESSCOUNTER > 48");
    std::size_t shown = 0;
    for (auto _ : state) {
        ds.setFiltered(true);
        // recordCount gives the rows the filter lets through, while rowCount at the end gives all
        // rows.
        shown = static_cast<std::size_t>(ds.recordCount());
        state.PauseTiming();
        // Removing the filter is not timed, so each iteration measures applying the filter alone.
        ds.setFiltered(false);
        state.ResumeTiming();
    }
    ds.setFilter("");
    state.counters["rows"] = static_cast<double>(ds.rowCount());
    state.counters["shown"] = static_cast<double>(shown);
}

// The attachment view of the record under the cursor: links follow the record through a master link on
// RECORD_ID, attachments are filtered to the IDs those links name.
void BM_RecordMoveWithAttachments(benchmark::State& state) {
    auto& t = loadedTables();
    auto& records = *t.cdsRecord;
    auto& links = *t.cdsAttach;
    auto& attachments = *t.cdsAttachment;
    records.setIndexFieldNames("KDB_ID;ID_NR");
    // The links are ordered by the record-ID index before the master link on the records' ID is
    // set.
    links.setIndexName("cdsAttachIRecID");
    links.setMaster(&records, "ID");
    const int attachmentId = links.fieldIndex("ATTACHMENT_ID");
    attachments.setFiltered(true);
    // Calls with a column of 0 or more are ignored. Each other call rebuilds the attachment filter
    // from the current record's links, an empty ID list when it has none.
    const int listener = records.addDataChangeListener([&](Dataset&, int column) {
        if (column >= 0) return;
        std::vector<Value> ids;
        for (int i = 0; i < links.recordCount(); ++i)
            ids.push_back(links.rowAt(i).stored(attachmentId));
        attachments.setFilter(where::in("ID", std::move(ids)));
        attachments.first();
    });
    // The fixed seed makes every run visit the same sequence of records.
    std::mt19937 rng(7);
    // Record numbers run from 1 to recordCount.
    std::uniform_int_distribution<int> pick(1, records.recordCount());
    std::vector<double> micros;
    std::size_t seen = 0;
    for (auto _ : state) {
        const int target = pick(rng);
        const auto start = std::chrono::steady_clock::now();
        // The move is timed by hand as well as by the framework, so percentiles can be taken from
        // the individual samples.
        records.setRecNo(target);
        const auto end = std::chrono::steady_clock::now();
        micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
        seen += static_cast<std::size_t>(attachments.recordCount());
    }
    records.removeDataChangeListener(listener);
    links.clearMaster();
    attachments.setFiltered(false);
    attachments.setFilter("");
    std::sort(micros.begin(), micros.end());
    auto pct = [&](double p) {
        // This is a nearest-rank percentile without interpolation. With 5,000 samples, p95 takes
        // index floor(0.95 * 4999) = 4749.
        return micros.empty() ? 0
                              : micros[static_cast<std::size_t>(p * static_cast<double>(micros.size() - 1))];
    };
    state.counters["p50_ms"] = pct(0.50) / 1000;
    state.counters["p95_ms"] = pct(0.95) / 1000;
    state.counters["p99_ms"] = pct(0.99) / 1000;
    // The average number of attachments shown after each move. The max with 1 avoids dividing by
    // zero when there are no samples.
    state.counters["attachments_shown"] =
        static_cast<double>(seen) / static_cast<double>(std::max<std::size_t>(1, micros.size()));
}

// A table with 20,000 pending changes: inserts, edits and deletes, saved, loaded and saved again.
void BM_ChangeLogRoundTrip(benchmark::State& state) {
    // The changed table is built once. Iterations only read it and make copies.
    static auto table = [] {
        auto ds = catalogue::createDataset(catalogue::recordTable());
        readPacket(*ds, readFile(fixture().packetFiles["cdsRecord"]));
        // 8,000 edits and 6,000 deletes spread over the table, and 6,000 inserts.
        std::vector<Bookmark> marks;
        for (ds->first(); !ds->eof(); ds->next())
            marks.push_back(ds->bookmark());
        // The step spreads 14,000 changes evenly. With 70,000 rows the step is 5 and every fifth
        // row is touched. With fewer than 14,000 rows the step is 1 and the changes stop at the
        // table's end.
        const std::size_t step = std::max<std::size_t>(1, marks.size() / 14000);
        for (std::size_t k = 0, i = 0; i < marks.size() && k < 14000; i += step, ++k) {
            ds->gotoBookmark(marks[i]);
            // Values of k % 7 from 0 to 3 edit and 4 to 6 delete. Over 14,000 changes that gives
            // 8,000 edits and 6,000 deletes.
            if (k % 7 < 4) {
                ds->edit();
                ds->setValue("TOPIC", "changed " + std::to_string(k));
                ds->setValue("STATUS", 0);
                ds->post();
            } else {
                ds->deleteRecord();
            }
        }
        for (int i = 0; i < 6000; ++i) {
            ds->insert();
            // Inserted IDs count down from 2,000,000,000, and ID_NR counts up from 16384.
            ds->setValue("ID", 2'000'000'000 - i);
            ds->setValue("KDB_ID", 1);
            ds->setValue("ORIG_ID", 1);
            ds->setValue("ID_NR", 16384 + i);
            ds->setValue("TOPIC", "new " + std::to_string(i));
            ds->setValue("STATUS", 0);
            ds->post();
        }
        return ds;
    }();
    bool exact = true;
    for (auto _ : state) {
        const std::string saved = writePacket(*table);
        auto copy = catalogue::createDataset(catalogue::recordTable());
        readPacket(*copy, saved);
        // Once false, exact stays false. It needs both the re-saved bytes and the pending change
        // count of the copy to match the original.
        exact = exact && writePacket(*copy) == saved && copy->changeCount() == table->changeCount();
    }
    state.counters["pending"] = table->changeCount();
    state.counters["byte_exact"] = exact ? 1 : 0;
    if (!exact) state.SkipWithError("the round trip is not byte-exact");
}

class FigureReporter : public benchmark::ConsoleReporter {
public:
    // One run's time in milliseconds plus its user counters, kept for printFigures.
    struct Result {
        double ms = 0;
        std::map<std::string, double> counters;
    };
    std::map<std::string, Result> results;

    void ReportRuns(const std::vector<Run>& runs) override {
        // The console output is still printed as usual. Results are only recorded alongside it.
        ConsoleReporter::ReportRuns(runs);
        for (const auto& r : runs) {
            Result res;
            // The run's time is given in its own unit. Milliseconds are multiplied by 1 and
            // microseconds by 1e-3, and any other unit is taken as nanoseconds, multiplied by
            // 1e-6.
            res.ms = r.GetAdjustedRealTime() * (r.time_unit == benchmark::kMillisecond   ? 1.0
                                                : r.time_unit == benchmark::kMicrosecond ? 1e-3
                                                                                         : 1e-6);
            for (const auto& [k, c] : r.counters)
                res.counters[k] = c.value;
            // Results are keyed by function name, so a later run with the same name replaces the
            // earlier result.
            results[r.run_name.function_name] = res;
        }
    }

    // Benchmarks with no recorded result are skipped, so only figures for benchmarks that ran in
    // this binary and filter are printed.
    void printFigures() const {
        auto get = [&](const char* name) -> const Result* {
            auto it = results.find(name);
            return it == results.end() ? nullptr : &it->second;
        };
        // A figure with target "-" is always printed as met. The others print MISSED when their
        // check fails.
        auto figure = [](const char* name, double value, const char* unit, const char* target, bool met) {
            std::printf("FIGURE %-36s = %10.3f %-3s target %-8s %s\n", name, value, unit, target,
                        met ? "met" : "MISSED");
        };
        std::printf("\nFigures (%d catalogues, scale %.2f):\n", catalogueCount, scale);
        const auto* load = get("BM_LoadPacket");
        const auto* sql = get("BM_SqliteRead");
        if (load) figure("packet_load_all_tables_ms", load->ms, "ms", "-", true);
        if (sql) figure("sqlite_read_same_rows_ms", sql->ms, "ms", "-", true);
        if (load && sql)
            figure("packet_load_to_sqlite_ratio", load->ms / sql->ms, "", "<= 0.5",
                   load->ms / sql->ms <= 0.5);
        if (const auto* b = get("BM_BuildRecordOrder"))
            figure("record_order_first_sort_ms", b->ms, "ms", "-", true);
        if (const auto* b = get("BM_BuildTitleOrder"))
            figure("title_order_first_sort_ms", b->ms, "ms", "-", true);
        if (const auto* s = get("BM_SwitchRecordOrder"))
            figure("record_order_switch_ms", s->ms, "ms", "<= 50", s->ms <= 50);
        if (const auto* f = get("BM_ExpressionFilter"))
            figure("expression_filter_ms", f->ms, "ms", "<= 5", f->ms <= 5);
        if (const auto* m = get("BM_RecordMoveWithAttachments")) {
            // A missing p95 counter reads as 0, which counts as met.
            const double p95 = m->counters.count("p95_ms") ? m->counters.at("p95_ms") : 0;
            figure("record_move_p95_ms", p95, "ms", "<= 1", p95 <= 1);
        }
        if (const auto* c = get("BM_ChangeLogRoundTrip")) {
            const bool exact = c->counters.count("byte_exact") && c->counters.at("byte_exact") == 1;
            figure("changelog_roundtrip_byte_exact", exact ? 1 : 0, "", "1", exact);
            figure("changelog_roundtrip_ms", c->ms, "ms", "-", true);
        }
        const auto* save = get("BM_CacheSaveKdb");
        const auto* plainWrite = get("BM_PlainFileWrite");
        const auto* cacheLoad = get("BM_CacheLoadKdb");
        const auto* plainRead = get("BM_PlainFileRead");
        if (save) figure("cache_save_kdb_ms", save->ms, "ms", "-", true);
        if (cacheLoad) figure("cache_load_kdb_ms", cacheLoad->ms, "ms", "-", true);
        // The cache paths meet their targets when they take at most twice the time of the
        // plain-file write and read of the same packets.
        if (save && plainWrite)
            figure("cache_save_to_plain_file_ratio", save->ms / plainWrite->ms, "", "<= 2",
                   save->ms / plainWrite->ms <= 2);
        if (cacheLoad && plainRead)
            figure("cache_load_to_plain_file_ratio", cacheLoad->ms / plainRead->ms, "", "<= 2",
                   cacheLoad->ms / plainRead->ms <= 2);
        if (const auto* t = get("BM_TreeLoad20000Rows"))
            figure("tree_load_20000_rows_ms", t->ms, "ms", "<= 100", t->ms <= 100);
        if (const auto* t = get("BM_TreeWriteBackUnchanged"))
            figure("tree_write_back_unchanged_ms", t->ms, "ms", "<= 100", t->ms <= 100);
        if (const auto* t = get("BM_TreeMoveFirstCategoryAndWriteBack"))
            figure("tree_move_first_category_write_ms", t->ms, "ms", "<= 100", t->ms <= 100);
        if (const auto* t = get("BM_CombinedViewOfTenCatalogues"))
            figure("tree_combined_view_10_catalogues_ms", t->ms, "ms", "-", true);
        const std::pair<const char*, const char*> filterFigures[] = {
            {"BM_FilterAndTwoBranches", "filter_and_two_branches_ms"},
            {"BM_FilterOrTwoBranches", "filter_or_two_branches_ms"},
            {"BM_FilterNotInTree", "filter_not_in_tree_ms"},
            {"BM_FilterMarked", "filter_marked_ms"},
            {"BM_FilterStatus", "filter_status_ms"},
            {"BM_FilterDueDate", "filter_due_date_ms"},
        };
        // All six filter kinds share the same 20 ms target.
        for (const auto& [bench, name] : filterFigures)
            if (const auto* f = get(bench)) figure(name, f->ms, "ms", "<= 20", f->ms <= 20);
        if (const auto* f = get("BM_FilterReapplyFollowingAttachments"))
            figure("filter_reapply_following_attachments_ms", f->ms, "ms", "<= 20", f->ms <= 20);
        if (const auto* r = get("BM_RefreshIndicators6000"))
            figure("refresh_indicators_6000_ms", r->ms, "ms", "<= 200", r->ms <= 200);
        if (const auto* p = get("BM_RtfParse")) {
            const double rate = p->counters.count("rtf_mb_per_s") ? p->counters.at("rtf_mb_per_s") : 0;
            figure("rtf_parse_mb_per_s", rate, "MB/s", ">= 50", rate >= 50);
        }
        if (const auto* r = get("BM_MemoReadAll")) figure("memos_read_all_ms", r->ms, "ms", "-", true);
        if (const auto* w = get("BM_MemoWriteAll")) figure("memos_write_all_ms", w->ms, "ms", "-", true);
    }
};

} // namespace

// The load comparison runs for at least 2 seconds per benchmark to steady its two timings.
BENCHMARK(BM_LoadPacket)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_SqliteRead)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_BuildRecordOrder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildTitleOrder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SwitchRecordOrder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpressionFilter)->Unit(benchmark::kMillisecond);
// A fixed 5,000 iterations gives the percentile counters 5,000 samples.
BENCHMARK(BM_RecordMoveWithAttachments)->Unit(benchmark::kMillisecond)->Iterations(5000);
BENCHMARK(BM_ChangeLogRoundTrip)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        // This is a prefix test. Length 18 skips "--kivo_catalogues=", and values below 1 become
        // 1, so =0 gives 1. A non-number makes std::stoi throw.
        if (a.rfind("--kivo_catalogues=", 0) == 0) {
            catalogueCount = std::max(1, std::stoi(a.substr(18)));
        } else if (a.rfind("--kivo_scale=", 0) == 0) {
            // Length 13 skips "--kivo_scale=". Values are clamped into [0.001, 1.0], so =2.5 gives
            // 1.0.
            scale = std::clamp(std::stod(a.substr(13)), 0.001, 1.0);
        } else {
            // Every other argument, including argv[0], is passed on to Google Benchmark.
            args.push_back(argv[i]);
        }
    }
    int n = static_cast<int>(args.size());
    // Initialize consumes the flags it recognizes and lowers n. Anything left over is reported as
    // unrecognized and ends the program with exit code 1.
    benchmark::Initialize(&n, args.data());
    if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;
    FigureReporter reporter;
    // The reporter collects each result while the runs print, and the figures are printed only
    // after every selected benchmark has run.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printFigures();
    benchmark::Shutdown();
    return 0;
}
