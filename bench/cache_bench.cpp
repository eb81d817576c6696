// The cache container against a plain file: storing and loading a full catalogue (with 1,000 pending
// changes) through the cache, and writing and reading the same table packets as one plain file.
#include "client/app/settings_store.h"
#include "client/data/catalogue_tables.h"
#include "client/offline/kivo_cache.h"
#include "common/catalogue_generator.h"
#include "common/packet.h"
#include "common/value.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace kivo::bench {
// Defined in engine_bench.cpp, where it returns the --kivo_scale value set in main.
double scale();
}

namespace {

using namespace kivo;
namespace fs = std::filesystem;

// A CacheHost with no server behind it. Opening online always returns false, every catalogue gets
// rights 3, and the host name, catalogue name and version are fixed values.
struct NoServer : CacheHost {
    bool openCatalogueOnline(int) override { return false; }
    void setRightsFromList(const std::string&, bool) override {}
    int rightsOf(int) override { return 3; }
    std::string serverHostName() override { return "bench"; }
    std::string currentCatalogueName() override { return "bench"; }
    std::int64_t serverVersion() override { return 1; }
    std::string currentPassword() override { return {}; }
};

struct CacheBench {
    fs::path dir;
    std::unique_ptr<SettingsStore> settings;
    CatalogueTables tables;
    NoServer host;
    std::unique_ptr<KivoCache> cache;

    // All four cache benchmarks share one static instance, so the catalogue is generated and the
    // cache opened once per process.
    static CacheBench& get() {
        static CacheBench b;
        return b;
    }
    CacheBench() {
        dir = fs::temp_directory_path() / ("kivo-cache-bench-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        settings = std::make_unique<SettingsStore>((dir / "KIVO.ini").string());
        // The settings file points the cache folder into the temporary directory, so the cache
        // files end up under dir and are removed with it.
        settings->writeText("TEAMClient", "PathToCacheFolder", dir.string());
        GeneratorOptions o;
        o.kdb = 1;
        o.size = CatalogueSize::scaled(kivo::bench::scale());
        generateCatalogue(o, {*tables.cdsRecord, *tables.cdsTree, *tables.cdsAttachment, *tables.cdsAttach,
                              *tables.cdsStatus});
        Dataset& records = *tables.cdsRecord;
        records.first();
        // Up to the first 1,000 records (fewer if the table is smaller) get an edited TOPIC, so
        // the stored catalogue carries pending changes.
        for (int i = 0; i < 1000 && !records.eof(); ++i, records.next()) {
            records.edit();
            records.setValue("TOPIC", "pending change " + std::to_string(i));
            records.post();
        }
        // The cache is opened only after the tables are filled. Its maximum size is then set to
        // the largest 64-bit value.
        cache = KivoCache::open(*settings, tables, host, true);
        cache->setMaxSize(INT64_MAX);
    }
    ~CacheBench() {
        // The cache is released before dir is removed, so it is closed before its files are
        // deleted.
        cache.reset();
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    // Indexes 0 to 4 give the five tables in the same order they were passed to generateCatalogue.
    // There is no bounds check, so callers pass only 0 to 4.
    Dataset* five(int i) {
        Dataset* t[] = {tables.cdsRecord.get(), tables.cdsTree.get(), tables.cdsAttachment.get(),
                        tables.cdsAttach.get(), tables.cdsStatus.get()};
        return t[i];
    }
};

void BM_CacheSaveKdb(benchmark::State& state) {
    auto& b = CacheBench::get();
    for (auto _ : state)
        if (!b.cache->saveKdb(1, datetime::now())) state.SkipWithError("not stored");
    // The counter reports the size the cache holds for catalogue 1 after the last save.
    state.counters["bytes"] = static_cast<double>(b.cache->cachedSize(1));
}

void BM_CacheLoadKdb(benchmark::State& state) {
    auto& b = CacheBench::get();
    // Loading needs a stored catalogue. If BM_CacheSaveKdb was filtered out of the run, one save
    // is made here before timing.
    if (!b.cache->isCached(1)) b.cache->saveKdb(1, datetime::now());
    for (auto _ : state)
        if (!b.cache->loadCatalogue(1)) state.SkipWithError("not loaded");
}

// The same packets, one after the other in a plain file, written durably.
void BM_PlainFileWrite(benchmark::State& state) {
    auto& b = CacheBench::get();
    const std::string file = (b.dir / "plain.bin").string();
    for (auto _ : state) {
        // File layout: each of the five packets is preceded by its length as an 8-byte native
        // uint64. BM_PlainFileRead reads them back in that order. O_TRUNC empties the file on each
        // iteration, and the fsync keeps the timing comparable to a durable cache save.
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        for (int i = 0; i < 5; ++i) {
            const std::string bytes = writePacket(*b.five(i));
            const std::uint64_t length = bytes.size();
            if (::write(fd, &length, sizeof length) != sizeof length ||
                ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
                state.SkipWithError("write failed");
        }
        ::fsync(fd);
        ::close(fd);
    }
}

// This benchmark reads plain.bin as BM_PlainFileWrite left it. That benchmark is registered
// earlier, so it runs first by default.
void BM_PlainFileRead(benchmark::State& state) {
    auto& b = CacheBench::get();
    const std::string file = (b.dir / "plain.bin").string();
    for (auto _ : state) {
        const int fd = ::open(file.c_str(), O_RDONLY);
        for (int i = 0; i < 5; ++i) {
            std::uint64_t length = 0;
            if (::read(fd, &length, sizeof length) != sizeof length) {
                state.SkipWithError("read failed");
                // Without a valid length the positions of the remaining packets are unknown, so
                // the loop stops.
                break;
            }
            // The buffer is sized from the stored length, for example 48,000 zero bytes for a
            // 48,000-byte packet, and then filled in one read.
            std::string bytes(length, '\0');
            if (::read(fd, bytes.data(), length) != static_cast<ssize_t>(length))
                state.SkipWithError("read failed");
            readPacket(*b.five(i), bytes);
        }
        ::close(fd);
    }
}

} // namespace

// Registration order matters. The plain-file read needs the file written by the plain-file write,
// and the cache load normally finds the catalogue stored by the cache save.
BENCHMARK(BM_CacheSaveKdb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainFileWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CacheLoadKdb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainFileRead)->Unit(benchmark::kMillisecond);
