/*
 * Gives each cache test a private folder, an ini file in it that points the cache there, the
 * client's catalogue tables, a scripted host and a recorder of shown message boxes. SetUp writes
 * the setting before any test body runs, so create(), reopen() and KivoCache::start all find the
 * cache in that folder. create() passes true and reopen() passes false as KivoCache::open's last
 * argument, and reopen() throws while no cache file exists yet.
 */
#pragma once

#include "../../support/shown_boxes.h"
#include "client/app/exception_monitor.h"
#include "client/app/platform.h"
#include "client/app/settings_store.h"
#include "client/data/catalogue_tables.h"
#include "client/offline/kivo_cache.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kivo::testing {

struct FakeCacheHost : CacheHost {
    // By default no catalogue can be fetched, as when offline; tests replace this to generate one.
    std::function<bool(int)> fetch = [](int) { return false; };
    std::string rightsList;
    std::map<int, int> rights;
    std::string host = "server.example";
    std::int64_t version = 4711;
    bool versionFails = false;
    std::string password;
    bool openCatalogueOnline(int kdb) override { return fetch(kdb); }
    void setRightsFromList(const std::string& list, bool) override { rightsList = list; }
    // Catalogues without an entry in rights answer 3.
    int rightsOf(int kdb) override { return rights.count(kdb) ? rights[kdb] : 3; }
    std::string serverHostName() override { return host; }
    std::string currentCatalogueName() override { return "Katalog"; }
    std::int64_t serverVersion() override {
        // Lets a test make the server version query fail.
        if (versionFails) throw std::runtime_error("no Version");
        return version;
    }
    std::string currentPassword() override { return password; }
};

// A cache in a temporary folder, the client tables and a host that answers as told.
class CacheFixture : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::unique_ptr<SettingsStore> settings;
    CatalogueTables tables;
    FakeCacheHost host;
    ShownBoxes feedback;
    // Declared after feedback, so it is constructed after the box recorder it points to.
    ExceptionMonitor monitor{&feedback};

    void SetUp() override {
        settings = std::make_unique<SettingsStore>((dir.path() + "/KIVO.ini").toStdString());
        settings->writeText("TEAMClient", "PathToCacheFolder", dir.path().toStdString());
    }
    std::string cacheFile() const { return dir.path().toStdString() + "/KVTeamCache.tmp"; }
    std::unique_ptr<KivoCache> create() { return KivoCache::open(*settings, tables, host, true); }
    std::unique_ptr<KivoCache> reopen() { return KivoCache::open(*settings, tables, host, false); }
    // Fills the five catalogue tables (and the catalogue list) with a small generated catalogue.
    void generate(int kdb, int records = 120);
};

} // namespace kivo::testing
