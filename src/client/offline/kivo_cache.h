#pragma once

#include "client/offline/cache_identity.h"
#include "client/offline/catalogue_journal.h"
#include "client/offline/sqlite_storage.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kivo {

class Dataset;
class Storage;
class SettingsStore;
struct CatalogueTables;

// What the cache asks of the team data module.
class CacheHost {
public:
    virtual ~CacheHost() = default;
    virtual bool
    openCatalogueOnline(int kdb) = 0; // fills the catalogue tables from the server; false offline
    virtual void setRightsFromList(const std::string& rightsList, bool reset) = 0;
    virtual int rightsOf(int kdb) = 0;
    virtual std::string serverHostName() = 0;
    virtual std::string currentCatalogueName() = 0;
    virtual std::int64_t serverVersion() = 0; // throws when the server cannot tell
    virtual std::string currentPassword() = 0;
};

// The local cache file "KVTeamCache.tmp": the catalogue list, users, catalogue settings and privileges,
// the offline password, and a copy of each catalogue opened or taken offline with its pending changes.
// Every operation that changes the file ends with a commit, so a crash leaves each catalogue either as it
// was or as it was stored. Catalogues that hold changes not yet on the server are never dropped silently:
// the least-recently-used drop passes them over, and emptying the cache keeps them in a recovery file.
class KivoCache {
public:
    static constexpr std::int64_t defaultMaxSize = 20'971'520;
    static constexpr const char* fileBaseName = "KVTeamCache.tmp";

    // The folder from the setting "PathToCacheFolder" (section "TEAMClient"); when that is empty, no folder
    // or a temporary folder (which the system clears and other users can write), the user's data folder
    // "$XDG_DATA_HOME/KIVO" (made with mode 0700). A cache left in a temporary folder is moved there with
    // its recovery files, and the user is told. The folder in use is written back.
    static std::string cacheFolder(SettingsStore& settings);
    static std::string userDataFolder(); // "$XDG_DATA_HOME/KIVO", by default "~/.local/share/KIVO"
    static bool isTemporaryFolder(const std::string& folder);
    // Opens the cache file, or with create makes a new one. Throws ECompDocError (also when another
    // process holds the file) — the caller then creates a new cache, or gives up.
    static std::unique_ptr<KivoCache> open(SettingsStore& settings, CatalogueTables& tables, CacheHost& host,
                                           bool create);
    // The start of a run: the existing cache with its identity tables, or else a new, empty cache in its
    // place (a cache that could be opened but not read is kept aside first when it holds offline changes).
    // When no cache can be made (another process holds it), shows "The KIVO! cachefile can't be
    // established! ..." and answers nothing: the program ends.
    static std::unique_ptr<KivoCache> start(SettingsStore& settings, CatalogueTables& tables,
                                            CacheHost& host);
    ~KivoCache();

    using ChangeStamps = catalogue_journal::ChangeStamps;
    // Writes the five tables whole. stamps: the change stamps the tables' rows are as of, kept with a copy
    // that holds no pending changes so that it can be brought up to date by deltas.
    bool saveKdb(int kdb, std::int64_t when, const ChangeStamps* stamps = nullptr);
    // The stamps a copy's rows are as of; nothing for a copy without (or holding pending changes).
    std::optional<ChangeStamps> changeStamps(int kdb);
    // Keeps a copy in step with the server's deltas since the stamps `from` (those the copy holds) up to
    // `to`, in one transaction, and drops the pending changes saved beside it (they reached the server).
    // False when the copy cannot take them (other stamps, none, or its journal has grown to be worth a
    // whole write: past 8 sets or an eighth of the copy): the caller writes the copy whole.
    bool appendDeltas(int kdb, const std::vector<catalogue_journal::TableDelta>& deltas,
                      const ChangeStamps& from, const ChangeStamps& to);
    // Saves the five tables' pending changes beside a copy that can take them (see appendDeltas); false
    // otherwise, and the caller writes the copy whole.
    bool savePending(int kdb);
    bool loadCatalogue(int kdb);
    bool loadCatalogueToTemp(int kdb);
    int mergeCatalogue(int kdb); // 1, or 0 when not cached or unreadable
    int loadOrFetchCatalogue(
        int kdb); // 1 from the cache, 2 fetched and stored, 6 fetched but the cache is full, 0
    bool removeCatalogue(int kdb);
    // Takes a copy that could not be read out of the cache; when it may hold changes not yet on the server,
    // it is kept in a recovery file first, and the user is told where.
    void keepAside(int kdb);
    int dropOldestCatalogue(); // the catalogue dropped, or -1
    bool dropAll(); // false when catalogues with offline changes could not be kept: nothing dropped
    bool isCached(int kdb) const;
    std::int64_t cachedSize(int kdb) const; // -1 when not cached
    std::int64_t savedAt(int kdb) const;    // 0 beyond the slots
    int slotCount() const { return static_cast<int>(slots_.size()); }
    void commit();

    bool checkIdentity();
    bool loadIdentity();
    void saveIdentity();
    CacheIdentity identity();

    // The offline password is kept as an Argon2id verifier, never as text.
    void storeOfflinePassword(const std::string& password);
    // Whether the typed password is the one stored (with none stored, only the empty text is); false when
    // the record cannot be read.
    bool verifyOfflinePassword(const std::string& typed);

    // Whether the cached copy holds changes that have not reached the server.
    bool hasPendingChanges(int kdb);

    std::int64_t size() const { return size_; }
    std::int64_t maxSize() const { return maxSize_; }
    void setMaxSize(std::int64_t bytes) { maxSize_ = bytes; }
    bool autoDrop() const { return autoDrop_; }
    void setAutoDrop(bool on) { autoDrop_ = on; }
    const std::string& fileName() const { return fileName_; }
    // Where the last emptying kept catalogues with pending changes; empty when none were.
    const std::string& lastRecoveryFile() const { return lastRecoveryFile_; }

private:
    struct Slot {
        std::string storageName;
        std::int64_t size = 0;
        std::uint32_t useStamp = 0;
        std::int64_t savedAt = 0;
        std::optional<bool> pending;
    };

    KivoCache(std::string fileName, std::unique_ptr<SqliteRootStorage> root, CatalogueTables& tables,
              CacheHost& host);
    void scanCatalogues();
    bool changeJournal(int kdb, bool pendingAfter, const std::function<bool(Storage&)>& write);
    std::int64_t saveTable(Storage& storage, Dataset& table);
    std::int64_t loadTable(Storage& storage, Dataset& table, const char* streamName);
    bool loadFive(int kdb, bool intoTemp);
    void removeSlot(int kdb);
    int leastRecentlyUsed(bool skipPending);
    void writeIdentity(const CacheIdentity& id);
    void keepPendingCatalogues();
    static void moveAside(const std::string& fileName); // whole, with its log, under a recovery name
    void writeRecoveryFile(const std::vector<int>& kdbs);
    std::string passwordVerifier(const std::string& password) const;

    std::string fileName_;
    std::unique_ptr<SqliteRootStorage> root_;
    CatalogueTables& tables_;
    CacheHost& host_;
    std::vector<std::optional<Slot>> slots_;
    std::int64_t size_ = 0;
    std::int64_t maxSize_ = defaultMaxSize;
    std::uint32_t useCounter_ = 0;
    bool autoDrop_ = true;
    std::string lastRecoveryFile_;
};

} // namespace kivo
