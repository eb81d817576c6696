/*
 * Runs kivo-tool's cache commands against cache files written by the program itself, and checks
 * their output, their errors and that the cache is left untouched. The fixture's fill builds a
 * cache holding catalogue 3 as fetched and catalogue 4 with one offline edit, and expectedListing
 * spells out what cache ls must print for it. tool points TMPDIR at a folder inside the test
 * directory, so tests can check with tmpEmpty that the copy the tool reads from was removed. Tests
 * close the cache with reset before running the tool, except where the program is meant to still
 * hold it.
 */
#include "../client/offline/cache_fixture.h"
#include "client/offline/cache_identity.h"
#include "common/packet.h"
#include "tool_runner.h"

#include <filesystem>

namespace kivo::testing {
namespace {

// Catalogue 4 is saved at noon + 90'000, which the listing shows as 12:01:30, so these datetime
// values count milliseconds.
const std::int64_t noon = datetime::make(2026, 12, 12, 12, 0, 0);
// Stream mode used only to overwrite streams with damaged bytes in
// DamagedPartsAreListedAsUnreadableAndFailTheCommand.
constexpr StorageMode created{StorageAccess::ReadWrite, StorageShare::Exclusive, false, true};

// Caches made by the program: catalogue 3 as fetched, catalogue 4 with one record changed offline.
class KivoToolCache : public CacheFixture {
protected:
    std::string folder(const std::string& name) const { return dir.path().toStdString() + "/" + name; }
    std::string tmp = folder("tmp");
    void SetUp() override {
        CacheFixture::SetUp();
        std::filesystem::create_directory(tmp);
    }
    ToolRun tool(const std::vector<std::string>& arguments) {
        return runTool(arguments, {}, {"TMPDIR=" + tmp});
    }

    // Returns the cache still open. Setting the host password before checkIdentity lets the
    // listing report an offline password as stored without ever printing it. The rights set after
    // both saves reach the file only through saveIdentity, and appear as catalogue 4 with rights
    // 2.
    std::unique_ptr<KivoCache> fill() {
        auto cache = create();
        host.password = "geheim";
        cache->checkIdentity(); // a fresh cache takes the server's identity
        generate(3);
        EXPECT_TRUE(cache->saveKdb(3, noon));
        generate(4);
        tables.cdsRecord->first();
        tables.cdsRecord->edit();
        tables.cdsRecord->setValue("TOPIC", "offline title");
        tables.cdsRecord->post();
        EXPECT_TRUE(cache->saveKdb(4, noon + 90'000));
        host.rights = {{4, 2}};
        cache->saveIdentity();
        return cache;
    }
    // Reopens the cache to read the stored sizes, so the cache must be closed before this is
    // called. Pending changes are 0 for catalogue 3 and 1 for the edited catalogue 4.
    std::string expectedListing() {
        auto cache = reopen();
        return "identity\tstored\n"
               "client version\t" +
               thisProgramsVersion() +
               "\n"
               "server version\t4711\n"
               "server\tserver.example\n"
               "catalogue\tKatalog\n"
               "offline password\tstored\n"
               "privileges\t5\n"
               "kdb\trights\n"
               "0\t1\n1\t1\n2\t1\n3\t3\n4\t2\n"
               "catalogues\t2\n"
               "kdb\tstored at\tbytes\tpending changes\n"
               "3\t2026-12-12 12:00:00\t" +
               std::to_string(cache->cachedSize(3)) +
               "\t0\n"
               "4\t2026-12-12 12:01:30\t" +
               std::to_string(cache->cachedSize(4)) + "\t1\n";
    }
    bool tmpEmpty() const { return std::filesystem::is_empty(tmp); }
};

TEST_F(KivoToolCache, ListTellsIdentityPrivilegesAndCataloguesAndLeavesTheFileAsItWas) {
    fill().reset();
    const std::string before = readBytes(cacheFile());
    // Both the bytes and the modification time are compared, so the tool must not even rewrite the
    // file with the same content.
    const auto stamp = std::filesystem::last_write_time(cacheFile());
    const auto run = tool({"cache", "ls", cacheFile()});
    EXPECT_EQ(readBytes(cacheFile()), before);
    EXPECT_EQ(std::filesystem::last_write_time(cacheFile()), stamp);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.err.empty());
    EXPECT_EQ(run.out.find("geheim"), std::string::npos);
    EXPECT_TRUE(tmpEmpty()); // the copy is gone
    EXPECT_EQ(run.out, expectedListing());
}

TEST_F(KivoToolCache, ACacheTheProgramHoldsIsReadWithWhatItCommitted) {
    auto cache = fill();
    // The cache is still open here, yet the tool lists the committed catalogue 4. After catalogue
    // 5 is saved and the cache closed, the listing counts three catalogues.
    const auto run = tool({"cache", "ls", cacheFile()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("\n4\t2026-12-12 12:01:30\t"), std::string::npos) << run.out;
    // The program keeps the file to itself and goes on writing.
    EXPECT_THROW(SqliteRootStorage::open(cacheFile(), {}), ECDStorageInUse);
    generate(5);
    EXPECT_TRUE(cache->saveKdb(5, noon));
    cache.reset();
    EXPECT_NE(tool({"cache", "ls", cacheFile()}).out.find("catalogues\t3\n"), std::string::npos);
}

TEST_F(KivoToolCache, ExportWritesTheNewestCopyOfACatalogueAsPackets) {
    fill().reset();
    const std::string out = folder("export/4");
    const auto run = tool({"cache", "export", cacheFile(), "4", out});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    auto root = SqliteRootStorage::open(cacheFile(), {});
    // The stamp of the later save picks the storage of catalogue 4 that export must have used, and
    // each exported file must equal its stream byte for byte.
    auto storage = root->openStorage("KIVOTeamDB 4 " + cacheStamp(noon + 90'000), {});
    std::string listing;
    for (const char* table : {"cdsAttach", "cdsAttachment", "cdsRecord", "cdsStatus", "cdsTree"}) {
        const std::string file = out + "/" + table + ".kpk";
        EXPECT_EQ(readBytes(file), storage->openStream(table, {})->readAll()) << table;
        const auto summary = inspectPacket(readBytes(file));
        listing += file + "\t" + std::to_string(summary.rows) + " rows\t" + std::to_string(summary.pending) +
                   " pending\n";
    }
    EXPECT_EQ(run.out, listing);
    EXPECT_NE(run.out.find("cdsRecord.kpk\t120 rows\t1 pending\n"), std::string::npos);

    // The exported table reads back with its pending change, and kivo-tool shows it.
    Dataset records;
    readPacketFile(records, out + "/cdsRecord.kpk");
    EXPECT_EQ(records.changeCount(), 1);
    const auto dump = tool({"packet", "dump", out + "/cdsRecord.kpk"});
    EXPECT_NE(dump.out.find("changes\t1\n"), std::string::npos);
    EXPECT_NE(dump.out.find("offline title"), std::string::npos);
    EXPECT_TRUE(tmpEmpty());
}

TEST_F(KivoToolCache, ARecoveryFileIsReadLikeTheCache) {
    auto cache = fill();
    host.host = "other.example";
    EXPECT_FALSE(cache->checkIdentity()); // another server: catalogue 4 with its change is kept aside
    const std::string recovery = cache->lastRecoveryFile();
    ASSERT_FALSE(recovery.empty());
    cache.reset();

    // The recovery file lists the server it was written for, only catalogue 4, and that
    // catalogue's one pending change. Catalogue 3 was not kept, so exporting it fails.
    const auto list = tool({"cache", "ls", recovery});
    EXPECT_EQ(list.exitCode, 0) << list.err;
    EXPECT_NE(list.out.find("server\tserver.example\n"), std::string::npos);
    EXPECT_NE(list.out.find("catalogues\t1\n"), std::string::npos);
    EXPECT_NE(list.out.find("\n4\t2026-12-12 12:01:30\t"), std::string::npos);
    EXPECT_TRUE(list.out.ends_with("\t1\n"));

    const auto run = tool({"cache", "export", recovery, "4", folder("rescued")});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("cdsRecord.kpk\t120 rows\t1 pending\n"), std::string::npos);
    EXPECT_TRUE(
        failedWith(tool({"cache", "export", recovery, "3", folder("rescued")}), "catalogue 3 is not cached"));
}

TEST_F(KivoToolCache, DamagedPartsAreListedAsUnreadableAndFailTheCommand) {
    fill().reset();
    {
        // Overwrites catalogue 3's cdsTree stream and the Privilegs stream with bytes that cannot
        // be parsed, then closes the storage at the end of the block before the tool runs.
        auto root = SqliteRootStorage::open(cacheFile(), {});
        root->openStorage("KIVOTeamDB 3 " + cacheStamp(noon), {})
            ->openStream("cdsTree", created)
            ->writeAll("garbage");
        root->openStorage("CatalogueStorage", {})
            ->openStream("Privilegs", created)
            ->writeAll(std::string("\x10\0\0\0ab", 6));
    }
    const auto list = tool({"cache", "ls", cacheFile()});
    // Two damaged parts give one error line that names the first and counts the rest. The listing
    // still goes on, marking privileges and catalogue 3 as unreadable and showing catalogue 4 in
    // full.
    EXPECT_TRUE(reportedError(list, "the privileges cannot be read: the record is damaged (and 1 more)"));
    EXPECT_NE(list.out.find("privileges\tunreadable\n"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("\n3\t2026-12-12 12:00:00\t"), std::string::npos);
    EXPECT_NE(list.out.find("\tunreadable\n4\t"), std::string::npos);
    EXPECT_TRUE(list.out.ends_with("\t1\n")); // catalogue 4 is still listed

    const std::string out = folder("export");
    // A failed export creates no output folder, while the undamaged catalogue 4 still exports to
    // that same folder.
    EXPECT_TRUE(failedWith(tool({"cache", "export", cacheFile(), "3", out}),
                           "catalogue 3, table cdsTree: Malformed table packet"));
    EXPECT_FALSE(std::filesystem::exists(out)); // nothing written
    EXPECT_EQ(tool({"cache", "export", cacheFile(), "4", out}).exitCode, 0);
    EXPECT_TRUE(tmpEmpty());
}

TEST_F(KivoToolCache, FilesThatAreNoCacheAreRefused) {
    fill().reset();
    const std::string whole = readBytes(cacheFile());
    const std::string file = folder("damaged.tmp");
    struct Case {
        const char* name;
        std::string bytes;
        std::string error; // names the file, never the copy it is read from
    };
    // Each kind of non-cache file must be refused by both commands, naming the path as given. The
    // error must not mention the temporary folder, and the failed export must not create its
    // target folder.
    const Case cases[] = {
        {"text", "KIVO! cache? no.", "not a storage file: " + file},
        {"empty", "", "not a storage file: " + file},
        {"cut short", whole.substr(0, whole.size() / 3), "not a storage file: " + file},
    };
    for (const auto& c : cases) {
        writeBytes(file, c.bytes);
        for (const auto& arguments :
             {std::vector<std::string>{"cache", "ls", file},
              std::vector<std::string>{"cache", "export", file, "3", folder("none")}}) {
            const auto run = tool(arguments);
            EXPECT_TRUE(reportedError(run, c.error)) << c.name << " " << arguments[1];
            EXPECT_EQ(run.err.find(tmp), std::string::npos) << run.err;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(folder("none")));
    EXPECT_TRUE(tmpEmpty());
}

} // namespace
} // namespace kivo::testing
