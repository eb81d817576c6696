// The cache reader under arbitrary stream contents: a valid cache file whose identity record, privilege
// list, catalogue stream and catalogue storage name come from the input is opened and read. It must
// answer with its errors and never crash.
#include "client/app/settings_store.h"
#include "client/data/catalogue_tables.h"
#include "client/offline/kivo_cache.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

struct QuietHost : kivo::CacheHost {
    bool openCatalogueOnline(int) override { return false; }
    void setRightsFromList(const std::string&, bool) override {}
    int rightsOf(int) override { return 1; }
    std::string serverHostName() override { return "host"; }
    std::string currentCatalogueName() override { return "name"; }
    std::int64_t serverVersion() override { return 1; }
    std::string currentPassword() override { return {}; }
};

// Cuts the input at 0xFF 0xFE marks into the parts the file is built from.
std::vector<std::string> parts(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> out(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (i + 1 < size && data[i] == 0xFF && data[i + 1] == 0xFE && out.size() < 4) {
            out.emplace_back();
            ++i;
        } else {
            out.back().push_back(static_cast<char>(data[i]));
        }
    }
    out.resize(4);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::filesystem::path dir = [] {
        auto d = std::filesystem::temp_directory_path() / ("kivo-cache-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(d);
        return d;
    }();
    static kivo::SettingsStore settings((dir / "KIVO.ini").string());
    settings.writeText("TEAMClient", "PathToCacheFolder", dir.string());
    const auto p = parts(data, size);
    const kivo::StorageMode create{kivo::StorageAccess::ReadWrite, kivo::StorageShare::Exclusive, false,
                                   true};
    {
        auto root = kivo::SqliteRootStorage::open((dir / "KVTeamCache.tmp").string(), create);
        root->openStorage("IdentifyStorage", create)->openStream("Identifier", create)->writeAll(p[0]);
        auto catalogues = root->openStorage("CatalogueStorage", create);
        catalogues->openStream("Privilegs", create)->writeAll(p[1]);
        catalogues->openStream("cdsKDB_0", create)->writeAll(p[2]);
        catalogues->openStream("cdsUser", create)->writeAll(p[2]);
        const std::string name = "KIVOTeamDB " + p[3].substr(0, 24);
        if (name.find('\0') == std::string::npos)
            root->openStorage(name, create)->openStream("cdsRecord", create)->writeAll(p[2]);
    }
    kivo::CatalogueTables tables;
    QuietHost host;
    try {
        auto cache = kivo::KivoCache::open(settings, tables, host, false);
        cache->loadIdentity();
        cache->identity();
        cache->verifyOfflinePassword("x");
        for (int kdb = 0; kdb < cache->slotCount(); ++kdb)
            if (cache->isCached(kdb)) {
                cache->hasPendingChanges(kdb);
                cache->loadCatalogue(kdb);
            }
    } catch (const kivo::ECompDocError&) {
        // A refused file is an answer.
    }
    return 0;
}
