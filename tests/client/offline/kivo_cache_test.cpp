/*
 * Exercises KivoCache over a real cache file in the fixture's folder. The tests cover creating and
 * starting, moving a cache out of the temporary folder, single ownership across processes, and
 * saving and loading catalogues with their pending changes. They also cover stamps, size limits
 * with least-recently-used dropping, fetching, merging, identity and offline password, server
 * changes, damaged or unreadable files, and a writer killed mid-save. Catalogue contents come from
 * CacheFixture::generate, and messages the user would see are checked through feedback.boxes.
 * Several tests edit the file directly with SqliteRootStorage, where catalogue storages are named
 * "KIVOTeamDB <kdb> <stamp>".
 */
#include "../../support/scoped_env.h"
#include "cache_fixture.h"
#include "client/offline/cache_identity.h"
#include "common/value.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sys/wait.h>
#include <unistd.h>

namespace kivo::testing {
namespace {

using Cache = CacheFixture;

// A fixed save time used for most saves; later saves add offsets to it so that their stamps
// differ.
const std::int64_t noon = datetime::make(2026, 12, 12, 12, 0, 0);

TEST_F(Cache, AMissingCacheIsMadeWithoutAnyBox) {
    // Without a file, reopen throws, while start creates a new cache without showing a box.
    EXPECT_THROW(reopen(), ECompDocError);
    auto cache = KivoCache::start(*settings, tables, host);
    ASSERT_NE(cache, nullptr);
    EXPECT_TRUE(feedback.boxes.empty());
    cache->saveIdentity();
    cache.reset();
    feedback.boxes.clear();
    // The second start opens the file the first one saved, and it too must show no box.
    ASSERT_NE(KivoCache::start(*settings, tables, host), nullptr);
    EXPECT_TRUE(feedback.boxes.empty());
    // Start keeps the configured folder when that folder is not a temporary one.
    EXPECT_EQ(settings->readText("TEAMClient", "PathToCacheFolder", ""), dir.path().toStdString());
}

std::filesystem::perms modeOf(const std::string& path) {
    return std::filesystem::status(path).permissions() & std::filesystem::perms::all;
}

// The temporary folder is cleared at boot and open to every local user: the cache never lives there. A
// cache an older run left there moves to the user's data folder with its catalogues, once, and the user
// is told.
TEST_F(Cache, ACacheInTheTemporaryFolderMovesToTheUsersDataFolder) {
    namespace fs = std::filesystem;
    QTemporaryDir temporary, dataHome;
    // TMPDIR and XDG_DATA_HOME point at fresh folders for this test only. isTemporaryFolder then
    // recognises oldFolder, and the data folder resolves to dataHome/KIVO.
    const ScopedEnv tmpdir("TMPDIR", temporary.path().toStdString());
    const ScopedEnv xdg("XDG_DATA_HOME", dataHome.path().toStdString());
    const std::string oldFolder = temporary.path().toStdString();
    const std::string newFolder = dataHome.path().toStdString() + "/KIVO";
    ASSERT_TRUE(KivoCache::isTemporaryFolder(oldFolder));
    ASSERT_FALSE(KivoCache::isTemporaryFolder(dir.path().toStdString()));

    settings->writeText("TEAMClient", "PathToCacheFolder", oldFolder);
    {
        auto cache = create();
        generate(3);
        tables.cdsRecord->first();
        tables.cdsRecord->edit();
        tables.cdsRecord->setValue("TOPIC", "typed offline");
        tables.cdsRecord->post();
        cache->saveIdentity();
        ASSERT_TRUE(cache->saveKdb(3, noon));
        ASSERT_EQ(cache->fileName(), newFolder + "/KVTeamCache.tmp"); // a new cache is never made there
    }
    // As an older program left it: the cache file in the temporary folder itself.
    fs::rename(newFolder + "/KVTeamCache.tmp", oldFolder + "/KVTeamCache.tmp");
    settings->writeText("TEAMClient", "PathToCacheFolder", oldFolder);
    feedback.boxes.clear();

    auto cache = KivoCache::start(*settings, tables, host);
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(cache->fileName(), newFolder + "/KVTeamCache.tmp");
    EXPECT_FALSE(fs::exists(oldFolder + "/KVTeamCache.tmp"));
    ASSERT_EQ(feedback.boxes.size(), 1u);
    EXPECT_NE(feedback.boxes[0].find("has been moved to " + newFolder), std::string::npos);
    EXPECT_EQ(settings->readText("TEAMClient", "PathToCacheFolder", ""), newFolder);
    // The moved cache is restricted to its owner: the folder gets 0700 and the file 0600.
    EXPECT_EQ(modeOf(newFolder), fs::perms::owner_all);
    EXPECT_EQ(modeOf(cache->fileName()), fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_TRUE(cache->isCached(3));
    // The edited TOPIC travelled with the file as a pending change.
    EXPECT_TRUE(cache->hasPendingChanges(3));
    ASSERT_TRUE(cache->loadCatalogue(3));
    EXPECT_EQ(tables.cdsRecord->changeCount(), 1);

    cache.reset();
    feedback.boxes.clear();
    ASSERT_NE(KivoCache::start(*settings, tables, host), nullptr);
    EXPECT_TRUE(feedback.boxes.empty()); // told once
}

TEST_F(Cache, ACacheWithoutItsCatalogueListIsReplaced) {
    {
        auto cache = create();
        generate(3);
        cache->saveIdentity();
        ASSERT_TRUE(cache->saveKdb(3, noon));
    }
    {
        auto root = SqliteRootStorage::open(cacheFile(), {});
        // Removes the catalogue list stream, so the file lacks it on the next start.
        root->openStorage("CatalogueStorage", {})->deleteElement("cdsKDB_0");
    }
    auto cache = KivoCache::start(*settings, tables, host);
    ASSERT_NE(cache, nullptr);
    // Start reports the unreadable list, then rejects the file, yet still returns a cache, which
    // is empty.
    EXPECT_EQ(feedback.boxes, (std::vector<std::string>{"Error while reading CDS cdsKDB_0 from Cache",
                                                        "Invalid KIVO! Cachefile."}));
    EXPECT_FALSE(cache->isCached(3));
    EXPECT_EQ(cache->slotCount(), 0);
}

TEST_F(Cache, TheFileIsHeldByOneOwnerOnly) {
    auto cache = create();
    // A second open in this process is refused while the cache holds the file.
    EXPECT_THROW(SqliteRootStorage::open(cacheFile(), {}), ECDStorageInUse);
    // Another process is kept out the same way, and the start tells the user.
    const pid_t child = fork();
    // The child reports by exit code: 7 when refused as in use, 8 on any other error, 0 if the
    // open succeeds. _exit skips the child's destructors and test teardown.
    if (child == 0) {
        int code = 0;
        try {
            SqliteRootStorage::open(cacheFile(), {});
        } catch (const ECDStorageInUse&) {
            code = 7;
        } catch (...) {
            code = 8;
        }
        _exit(code);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 7);
    // With the file held elsewhere, start gives no cache and shows a box instead.
    EXPECT_EQ(KivoCache::start(*settings, tables, host), nullptr);
    ASSERT_FALSE(feedback.boxes.empty());
    EXPECT_NE(feedback.boxes.back().find("cachefile can't be established"), std::string::npos);
}

TEST_F(Cache, CataloguesComeBackWithTheirPendingChanges) {
    auto cache = create();
    generate(3);
    tables.cdsRecord->first();
    const auto id = tables.cdsRecord->value("ID");
    tables.cdsRecord->edit();
    tables.cdsRecord->setValue("TOPIC", "offline title");
    tables.cdsRecord->post();
    tables.cdsAttachment->setFiltered(false);
    ASSERT_TRUE(cache->saveKdb(3, noon));
    EXPECT_TRUE(tables.cdsAttachment->filtered()); // written unfiltered, left filtered
    ASSERT_TRUE(cache->saveKdb(3, noon + 1000));   // stored twice: one copy
    EXPECT_EQ(cache->slotCount(), 4);
    // Kept to check that the size survives reopening unchanged.
    const auto size = cache->cachedSize(3);
    EXPECT_GT(size, 0);
    cache.reset();

    cache = reopen();
    ASSERT_TRUE(cache->isCached(3));
    EXPECT_EQ(cache->savedAt(3), noon + 1000);
    EXPECT_EQ(cache->cachedSize(3), size);
    EXPECT_TRUE(cache->hasPendingChanges(3));
    // The tables now hold catalogue 4, so the edited row can only come from the cache.
    generate(4);
    ASSERT_TRUE(cache->loadCatalogue(3));
    EXPECT_EQ(tables.cdsRecord->changeCount(), 1);
    ASSERT_TRUE(tables.cdsRecord->locate("ID", {id}));
    EXPECT_EQ(tables.cdsRecord->value("TOPIC").toString(), "offline title");
    // Default generation makes 120 records, and loading replaces the tables' rows rather than
    // adding to them.
    EXPECT_EQ(tables.cdsRecord->rowCount(), 120);

    EXPECT_TRUE(cache->removeCatalogue(3));
    EXPECT_FALSE(cache->isCached(3));
    // Removing an absent catalogue returns false, and cachedSize gives -1 for it.
    EXPECT_FALSE(cache->removeCatalogue(3));
    EXPECT_EQ(cache->cachedSize(3), -1);
}

TEST_F(Cache, StampsReadBackWithTheirCentury) {
    struct Case {
        const char* stamp;
        std::int64_t value;
    };
    // Stamps read as day, month, two-digit year, hour, minute and second. Year 79 still reads in
    // the 2000s and 80 in the 1900s. A six-digit stamp gives midnight of its day, and shorter,
    // empty or non-digit stamps give 0.
    for (const auto& c :
         {Case{"121226120000", noon}, Case{"311279235959", datetime::make(2079, 12, 31, 23, 59, 59)},
          Case{"010180000000", datetime::make(1980, 1, 1)}, Case{"010199", datetime::make(1999, 1, 1)},
          Case{"01019", 0}, Case{"", 0}, Case{"xx0199000000", 0}})
        EXPECT_EQ(parseCacheStamp(c.stamp), c.value) << c.stamp;
    EXPECT_EQ(cacheStamp(noon), "121226120000");

    // A catalogue whose storage name has a short stamp loads with stored-at time 0.
    {
        // Builds a catalogue storage whose stamp "1212" is too short to parse, next to the
        // identity and catalogue list storages. It uses the same mode damageTree uses for writing.
        auto root = SqliteRootStorage::open(cacheFile(),
                                            {StorageAccess::ReadWrite, StorageShare::Exclusive, false, true});
        root->openStorage("KIVOTeamDB 5 1212",
                          {StorageAccess::ReadWrite, StorageShare::Exclusive, false, true});
        root->openStorage("IdentifyStorage",
                          {StorageAccess::ReadWrite, StorageShare::Exclusive, false, true});
        root->openStorage("CatalogueStorage",
                          {StorageAccess::ReadWrite, StorageShare::Exclusive, false, true});
    }
    auto cache = reopen();
    // Reopen lists catalogue 5 from its storage name alone.
    EXPECT_TRUE(cache->isCached(5));
    EXPECT_EQ(cache->savedAt(5), 0);
}

TEST_F(Cache, AFullCacheDropsTheLeastRecentlyUsedCatalogueButNeverOfflineChanges) {
    auto cache = create();
    // Three catalogues of the default size fill the cache.
    for (int kdb : {1, 2, 3}) {
        generate(kdb);
        ASSERT_TRUE(cache->saveKdb(kdb, noon));
    }
    ASSERT_TRUE(cache->loadCatalogue(1)); // 2 is now the least recently used
    // Capping at the current size means catalogue 4 fits only if another catalogue is dropped.
    cache->setMaxSize(cache->size());
    generate(4);
    ASSERT_TRUE(cache->saveKdb(4, noon));
    EXPECT_TRUE(cache->isCached(1));
    // Catalogue 2 was the least recently used, and it is the only one dropped.
    EXPECT_FALSE(cache->isCached(2));
    EXPECT_TRUE(cache->isCached(3));
    EXPECT_TRUE(cache->isCached(4));

    // Catalogues with offline changes are passed over; with only those left, a clean copy is refused.
    for (int kdb : {1, 3, 4}) {
        ASSERT_TRUE(cache->loadCatalogue(kdb));
        tables.cdsRecord->first();
        tables.cdsRecord->edit();
        tables.cdsRecord->setValue("TOPIC", "changed offline");
        tables.cdsRecord->post();
        ASSERT_TRUE(cache->saveKdb(kdb, noon));
    }
    cache->setMaxSize(1);
    generate(5);
    // At a cap of 1 nothing can be dropped, so the clean copy of 5 is refused and the box names
    // the catalogue.
    EXPECT_FALSE(cache->saveKdb(5, noon));
    EXPECT_EQ(cache->dropOldestCatalogue(), -1);
    ASSERT_FALSE(feedback.boxes.empty());
    EXPECT_NE(feedback.boxes.back().find("KDB #5"), std::string::npos);
    // A copy that has offline changes of its own is always kept.
    tables.cdsRecord->first();
    tables.cdsRecord->edit();
    tables.cdsRecord->setValue("TOPIC", "new offline work");
    tables.cdsRecord->post();
    // After the edit, 5 has a pending change of its own and is stored despite the cap.
    EXPECT_TRUE(cache->saveKdb(5, noon));
    // With automatic dropping off, saving catalogue 6 from the same tables is refused.
    cache->setAutoDrop(false);
    EXPECT_FALSE(cache->saveKdb(6, noon));
}

TEST_F(Cache, LoadOrFetchUsesTheCacheThenTheServer) {
    auto cache = create();
    generate(3);
    ASSERT_TRUE(cache->saveKdb(3, noon));
    // 1 means loaded from the cache.
    EXPECT_EQ(cache->loadOrFetchCatalogue(3), 1);
    EXPECT_EQ(cache->loadOrFetchCatalogue(4), 0); // offline: nothing to fetch
    host.fetch = [&](int kdb) {
        generate(kdb);
        return true;
    };
    // 2 means fetched from the host, which fills the tables, and then stored.
    EXPECT_EQ(cache->loadOrFetchCatalogue(4), 2);
    EXPECT_TRUE(cache->isCached(4));
    cache->setMaxSize(1);
    cache->setAutoDrop(false);
    // A fetch whose result cannot be stored, with the cache capped and dropping off, gives 6.
    EXPECT_EQ(cache->loadOrFetchCatalogue(7), 6);
}

TEST_F(Cache, MergingACatalogueTwiceAddsItsRowsOnce) {
    auto cache = create();
    generate(3);
    ASSERT_TRUE(cache->saveKdb(3, noon));
    // Catalogue 4 in the tables is the base that the cached 3 is merged into.
    generate(4);
    const int records = tables.cdsRecord->rowCount();
    const int links = tables.cdsAttach->rowCount();
    EXPECT_EQ(cache->mergeCatalogue(3), 1);
    // The second merge also reports success but adds no rows again.
    EXPECT_EQ(cache->mergeCatalogue(3), 1);
    EXPECT_EQ(tables.cdsRecord->rowCount(), records + 120);
    tables.cdsAttach->setFiltered(false);
    // Counted unfiltered, the 60 links (half of the 120 records) arrive once.
    EXPECT_EQ(tables.cdsAttach->rowCount(), links + 60);
    // Merged rows are not pending changes, and the temporary record table is left empty.
    EXPECT_EQ(tables.cdsRecord->changeCount(), 0);
    EXPECT_EQ(tables.cdsRecTemp->rowCount(), 0);
    // An uncached catalogue merges nothing and gives 0.
    EXPECT_EQ(cache->mergeCatalogue(9), 0);
}

TEST_F(Cache, IdentityTablesAndPrivilegesRoundTrip) {
    auto cache = create();
    generate(3);
    generate(4);
    ASSERT_TRUE(cache->saveKdb(4, noon));
    host.rights = {{4, 2}};
    // The identity save also stores the catalogue list in cdsKDB_0, which generate(3) and
    // generate(4) filled.
    cache->saveIdentity();
    const int catalogues = tables.cdsKDB_0->rowCount();
    tables.cdsKDB_0->emptyDataset();
    ASSERT_TRUE(cache->loadIdentity());
    EXPECT_EQ(tables.cdsKDB_0->rowCount(), catalogues);
    // Loading hands the host catalogue;right pairs, where catalogue 4's right 2 comes from
    // host.rights.
    EXPECT_EQ(host.rightsList, "0;1;1;1;2;1;3;1;4;2");
}

TEST_F(Cache, TheOfflinePasswordIsKeptAsAVerifier) {
    auto cache = create();
    // Without an identity record nothing matches, not even the empty text.
    EXPECT_FALSE(cache->verifyOfflinePassword(""));
    EXPECT_FALSE(cache->verifyOfflinePassword("geheim"));
    cache->storeOfflinePassword("");
    EXPECT_TRUE(cache->verifyOfflinePassword("")); // the record ends at 528 bytes: no password
    EXPECT_FALSE(cache->verifyOfflinePassword("geheim"));
    cache->storeOfflinePassword("a long password");
    // A later store replaces the earlier password.
    cache->storeOfflinePassword("short");
    EXPECT_TRUE(cache->verifyOfflinePassword("short"));
    EXPECT_FALSE(cache->verifyOfflinePassword("a long password"));
    EXPECT_FALSE(cache->verifyOfflinePassword(""));
    cache.reset();
    std::ifstream file(cacheFile(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.find("short"), std::string::npos); // never the text itself
    cache = reopen();
    // The verifier survives reopening.
    EXPECT_TRUE(cache->verifyOfflinePassword("short"));
}

TEST_F(Cache, AnotherServerEmptiesTheCacheButKeepsOfflineChangesAside) {
    auto cache = create();
    host.password = "geheim";
    // The first check records the host's name, version and password as the cache's identity.
    EXPECT_FALSE(cache->checkIdentity()); // a fresh cache belongs to no server yet
    EXPECT_EQ(cache->identity().hostName, "server.example");
    EXPECT_EQ(cache->identity().serverVersion, 4711);
    EXPECT_TRUE(cache->verifyOfflinePassword("geheim"));
    generate(3);
    ASSERT_TRUE(cache->saveKdb(3, noon));
    generate(4);
    tables.cdsRecord->first();
    tables.cdsRecord->edit();
    tables.cdsRecord->setValue("TOPIC", "not yet on the server");
    tables.cdsRecord->post();
    // Catalogue 4 is saved with a pending change and 3 without one.
    ASSERT_TRUE(cache->saveKdb(4, noon));
    EXPECT_TRUE(cache->checkIdentity());
    feedback.boxes.clear();

    host.host = "other.example";
    // A different host name empties the cache. Catalogue 4, with its pending change, goes to a
    // recovery file, which the single box names.
    EXPECT_FALSE(cache->checkIdentity());
    EXPECT_FALSE(cache->isCached(3));
    EXPECT_FALSE(cache->isCached(4));
    ASSERT_FALSE(cache->lastRecoveryFile().empty());
    ASSERT_EQ(feedback.boxes.size(), 1u);
    EXPECT_NE(feedback.boxes[0].find(cache->lastRecoveryFile()), std::string::npos);
    auto recovery = SqliteRootStorage::open(cache->lastRecoveryFile(), {});
    EXPECT_EQ(recovery->storageNames().size(), 3u); // the identity, the catalogue list and catalogue 4
    // The password check still succeeds after the emptying.
    EXPECT_TRUE(cache->verifyOfflinePassword("geheim"));

    // When the version cannot be read, the cache is also emptied and its identity reset to the
    // default.
    host.versionFails = true;
    generate(3);
    ASSERT_TRUE(cache->saveKdb(3, noon));
    EXPECT_FALSE(cache->checkIdentity());
    EXPECT_FALSE(cache->isCached(3));
    EXPECT_EQ(cache->identity(), CacheIdentity{});
}

// Overwrites the tree stream of a cached catalogue with bytes no packet reader takes.
void damageTree(const std::string& file, int kdb, std::int64_t savedAt) {
    // Opened with the default mode, while the stream below is opened with the writing mode.
    auto root = SqliteRootStorage::open(file, {});
    auto storage = root->openStorage("KIVOTeamDB " + std::to_string(kdb) + " " + cacheStamp(savedAt), {});
    storage->openStream("cdsTree", {StorageAccess::ReadWrite, StorageShare::Exclusive, false, true})
        ->writeAll("garbage");
}

TEST_F(Cache, ADamagedCatalogueIsReportedAndNotTakenForLoaded) {
    {
        auto cache = create();
        generate(3);
        ASSERT_TRUE(cache->saveKdb(3, noon));
    }
    damageTree(cacheFile(), 3, noon);
    auto cache = reopen();
    // Reopen still lists 3; only loading finds the damage, reports the bad tree stream and returns
    // false.
    EXPECT_FALSE(cache->loadCatalogue(3));
    ASSERT_FALSE(feedback.boxes.empty());
    EXPECT_EQ(feedback.boxes.back(), "Error while reading CDS cdsTree from Cache");
}

// A damaged copy that may hold offline work is kept in a recovery file when it is taken out of the cache.
TEST_F(Cache, ADamagedCopyWithOfflineWorkIsKeptAside) {
    {
        auto cache = create();
        generate(3);
        tables.cdsRecord->first();
        tables.cdsRecord->edit();
        tables.cdsRecord->setValue("TOPIC", "offline work");
        tables.cdsRecord->post();
        ASSERT_TRUE(cache->saveKdb(3, noon));
    }
    damageTree(cacheFile(), 3, noon);
    auto cache = reopen();
    ASSERT_FALSE(cache->loadCatalogue(3));
    feedback.boxes.clear();
    // Removes catalogue 3 from the cache and writes it to a recovery file named in one box.
    cache->keepAside(3);
    EXPECT_FALSE(cache->isCached(3));
    ASSERT_EQ(feedback.boxes.size(), 1u);
    EXPECT_NE(feedback.boxes[0].find("KVTeamCache-recovery-"), std::string::npos) << feedback.boxes[0];
}

// A cache file that cannot be read at all is kept under another name, never overwritten by the new cache.
TEST_F(Cache, AnUnreadableCacheFileIsKeptAsideAtStart) {
    {
        // Text that is not a storage file sits where the cache belongs.
        std::ofstream file(cacheFile(), std::ios::binary);
        file << "not a cache, but maybe the only copy of someone's offline work";
    }
    auto cache = KivoCache::start(*settings, tables, host);
    ASSERT_NE(cache, nullptr);
    ASSERT_FALSE(feedback.boxes.empty());
    EXPECT_NE(feedback.boxes.back().find("it was kept as"), std::string::npos) << feedback.boxes.back();
    int kept = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path().toStdString()))
        if (entry.path().filename().string().rfind("KVTeamCache-recovery-", 0) == 0) {
            std::ifstream in(entry.path(), std::ios::binary);
            std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            EXPECT_EQ(content, "not a cache, but maybe the only copy of someone's offline work");
            ++kept;
        }
    EXPECT_EQ(kept, 1);
}

// A writer killed at any moment leaves each catalogue readable, as it was or as it was being stored.
TEST_F(Cache, AKilledWriterLosesNothing) {
    {
        auto cache = create();
        // 2000 records make each save longer than one of the default catalogue.
        generate(3, 2000);
        ASSERT_TRUE(cache->saveKdb(3, noon));
    }
    // Regenerated so that the child inherits tables of 2000 rows to edit and save.
    generate(3, 2000);
    const pid_t child = fork();
    if (child == 0) {
        auto cache = reopen();
        // The child saves forever until killed, each round with its own TOPIC and the stamp noon +
        // round × 1000.
        for (int round = 1;; ++round) {
            tables.cdsRecord->first();
            tables.cdsRecord->edit();
            tables.cdsRecord->setValue("TOPIC", "round " + std::to_string(round));
            tables.cdsRecord->post();
            cache->saveKdb(3, noon + round * 1000);
        }
    }
    // After about 0.4 s of saving, the child is killed with no chance to clean up.
    usleep(400'000);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    auto cache = reopen();
    ASSERT_TRUE(cache->isCached(3));
    ASSERT_TRUE(cache->loadCatalogue(3));
    EXPECT_EQ(tables.cdsRecord->rowCount(), 2000);
    tables.cdsRecord->first();
    const std::string topic = tables.cdsRecord->value("TOPIC").toString();
    // The stamp names the last completed round: savedAt of noon + 5000 means round 5, whose TOPIC
    // must be "round 5". Round 0 is the parent's first save and is not checked.
    const auto round = (cache->savedAt(3) - noon) / 1000;
    if (round > 0) {
        EXPECT_EQ(topic, "round " + std::to_string(round)); // the copy matches its stamp
    }
}

} // namespace
} // namespace kivo::testing
