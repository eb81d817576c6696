/*
 * Keeps offline copies of catalogues in one SQLite-backed storage file: an identify storage with
 * the server identity and the offline password's verifier, a catalogue storage with the user,
 * catalogue and privilege tables, and one storage per cached catalogue named by its number and
 * save time. slots_, indexed by catalogue number, mirrors those storages with size, use stamp and
 * a lazily found pending flag, and size_ weighed against maxSize_ drives least-recently-used
 * eviction. File changes are committed as transactions or rolled back, and the counters change
 * only after a commit. Offline changes are copied to recovery files before dropAll or keepAside
 * removes them.
 */
#include "client/offline/kivo_cache.h"

#include "client/app/exception_monitor.h"
#include "client/app/format.h"
#include "client/app/kivo_exceptions.h"
#include "client/app/language.h"
#include "client/app/settings_store.h"
#include "client/data/catalogue_tables.h"
#include "client/offline/cache_layout.h"
#include "common/catalogue_schema.h"
#include "common/packet.h"
#include "common/scope_exit.h"
#include "common/value.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kivo {

namespace {
using cache_layout::catalogueStorage;
using cache_layout::identifierStream;
using cache_layout::identifyStorage;
using cache_layout::privilegesStream;

constexpr StorageMode readOnly{StorageAccess::Read, StorageShare::Exclusive, false, false};
constexpr StorageMode readWrite{StorageAccess::ReadWrite, StorageShare::Exclusive, false, false};
// The last field is the flag that open sets when it makes a new cache file, so this mode makes the
// element anew.
constexpr StorageMode created{StorageAccess::ReadWrite, StorageShare::Exclusive, false, true};

void ensureSodium() {
    // sodium_init may be called more than once and returns a negative value only on failure, so
    // each hashing path calls this first.
    if (sodium_init() < 0) throw EKivoError("The password library cannot start");
}

constexpr std::string_view recoveryPrefix = "KVTeamCache-recovery-";

// A file name for a recovery file in the folder that no file has yet.
std::filesystem::path newRecoveryFile(const std::filesystem::path& folder) {
    std::filesystem::path file;
    // The first pass always builds a name because file starts empty; later passes add a counter,
    // e.g. "KVTeamCache-recovery-<stamp>.tmp" taken gives "KVTeamCache-recovery-<stamp>-1.tmp",
    // then "-2".
    for (int attempt = 0; file.empty() || std::filesystem::exists(file); ++attempt)
        file = folder / (std::string(recoveryPrefix) + cacheStamp(datetime::now()) +
                         (attempt ? "-" + std::to_string(attempt) : std::string()) + ".tmp");
    return file;
}

// Cached catalogues and the password verifier are for this user's eyes only.
void ownerOnly(const std::string& file) {
    // Errors are ignored: a file system that keeps no permissions still holds the file.
    std::error_code ignored;
    std::filesystem::permissions(
        file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, ignored);
}

// Copies a storage with all its streams and sub-storages.
void copyStorage(Storage& from, Storage& to) {
    // Each stream is read whole into memory and written whole into a newly made stream of the same
    // name.
    for (const auto& stream : from.streamNames())
        to.openStream(stream, created)->writeAll(from.openStream(stream, readOnly)->readAll());
    for (const auto& sub : from.storageNames()) {
        auto source = from.openStorage(sub, readWrite);
        auto target = to.openStorage(sub, created);
        // Recursion follows the nesting of sub-storages, so the target ends up with the same tree
        // of names.
        copyStorage(*source, *target);
    }
}
} // namespace

std::string KivoCache::userDataFolder() {
    namespace fs = std::filesystem;
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    fs::path base;
    // XDG_DATA_HOME counts only when it is an absolute path; otherwise the folder is
    // HOME/.local/share, e.g. HOME=/home/u gives /home/u/.local/share/KIVO.
    if (dataHome && *dataHome == '/') {
        base = dataHome;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || *home != '/') throw EKivoError("Neither XDG_DATA_HOME nor HOME names a folder");
        base = fs::path(home) / ".local" / "share";
    }
    return (base / "KIVO").string();
}

bool KivoCache::isTemporaryFolder(const std::string& folder) {
    namespace fs = std::filesystem;
    std::error_code error;
    // weakly_canonical resolves links, "." and "..", so "/tmp/" or a link to /tmp compares equal
    // to /tmp; subfolders of a temporary folder do not match.
    const fs::path given = fs::weakly_canonical(folder, error);
    if (error) return false;
    std::vector<fs::path> temporary = {"/tmp", "/var/tmp", "/dev/shm"};
    // temp_directory_path reflects TMPDIR; on failure it yields an empty path, which the empty
    // check below skips.
    temporary.push_back(fs::temp_directory_path(error));
    for (const auto& t : temporary) {
        std::error_code e;
        const fs::path canonical = fs::weakly_canonical(t, e);
        if (!e && !canonical.empty() && canonical == given) return true;
    }
    return false;
}

namespace {
// Moves a file into a folder, across file systems too; false when it could not be moved whole.
bool moveFile(const std::filesystem::path& from, const std::filesystem::path& to) {
    namespace fs = std::filesystem;
    std::error_code error;
    // A rename within one file system moves the file at once; across file systems it fails and the
    // copy below is used.
    fs::rename(from, to, error);
    if (!error) return true;
    // copy_options::none fails when the target exists; a partly written target is removed so no
    // half file is left.
    if (!fs::copy_file(from, to, fs::copy_options::none, error) || error) {
        fs::remove(to, error);
        return false;
    }
    fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write, error);
    // If the source cannot be removed the move still counts, leaving the file in both places
    // rather than in none.
    fs::remove(from, error);
    return true;
}

// The cache file and the recovery files kept beside it.
std::vector<std::filesystem::path> cacheFilesIn(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    std::error_code error;
    // The error_code forms never throw; the loop stops at the first error reading the folder.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (!it->is_regular_file(error)) continue;
        // Only files this user owns: a temporary folder is shared, and another user's file is not ours.
        struct stat info {};
        if (::stat(it->path().c_str(), &info) != 0 || info.st_uid != ::getuid()) continue;
        if (name == KivoCache::fileBaseName ||
            (name.rfind(recoveryPrefix, 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".tmp"))
            files.push_back(it->path());
    }
    return files;
}
} // namespace

// The stored folder is used as is unless it is missing or temporary; otherwise the user data
// folder is made owner-only and taken. Cache and recovery files found in a stored temporary folder
// are moved there, a name already present being skipped, and the setting is rewritten.
std::string KivoCache::cacheFolder(SettingsStore& settings) {
    namespace fs = std::filesystem;
    const std::string stored = settings.readText(team_settings::section, team_settings::cacheFolderKey, "");
    std::error_code ignored;
    const bool usable = !stored.empty() && fs::is_directory(stored, ignored);
    if (usable && !isTemporaryFolder(stored)) return stored;

    const std::string folder = userDataFolder();
    fs::create_directories(folder, ignored);
    // The cache holds catalogues and the offline password's verifier: the user's own.
    fs::permissions(folder, fs::perms::owner_all, ignored);
    // create_directories errors were ignored above; this check is what decides.
    if (!fs::is_directory(folder, ignored))
        throw ECDStorageError(std::string(storage_text::rootOpenFailed) + ": " + folder);
    // Here usable means the stored folder exists but is temporary.
    if (usable) {
        bool moved = false;
        for (const auto& file : cacheFilesIn(stored)) {
            const fs::path target = fs::path(folder) / file.filename();
            if (fs::exists(target, ignored)) continue; // never over a cache kept here already
            // moveFile is called first so that every file is moved; with moved first,
            // short-circuiting would skip all moves after the first success.
            moved = moveFile(file, target) || moved;
        }
        // One message after all moves, only when at least one file moved.
        if (moved) errorBox(formatMessage(tr(Msg::strrstrCacheMovedFromTemp), stored, folder));
    }
    // Written even when nothing moved, so the next start goes straight to this folder.
    settings.writeText(team_settings::section, team_settings::cacheFolderKey, folder);
    return folder;
}

std::unique_ptr<KivoCache> KivoCache::open(SettingsStore& settings, CatalogueTables& tables, CacheHost& host,
                                           bool create) {
    const std::string fileName = cacheFolder(settings) + "/" + fileBaseName;
    std::int64_t existing = 0;
    if (!create) {
        std::error_code error;
        // A missing file sets error here, so open without create fails for a missing cache and
        // start then makes one. The file size becomes the starting size_.
        existing = static_cast<std::int64_t>(std::filesystem::file_size(fileName, error));
        if (error)
            throw ECDStorageError(std::string(storage_text::rootOpenFailed) + ": " + fileName + ": " +
                                  error.message());
    }
    auto root = SqliteRootStorage::open(
        fileName, StorageMode{StorageAccess::ReadWrite, StorageShare::Exclusive, false, create});
    // Applied after opening so a newly made file is owner-only too.
    ownerOnly(fileName);
    std::unique_ptr<KivoCache> cache(new KivoCache(fileName, std::move(root), tables, host));
    cache->size_ = existing;
    for (const char* name : {identifyStorage, catalogueStorage})
        if (create || !cache->root_->hasStorage(name)) cache->root_->openStorage(name, created);
    // Only an existing file can hold catalogue storages to scan.
    if (!create) cache->scanCatalogues();
    cache->root_->commit();
    return cache;
}

std::unique_ptr<KivoCache> KivoCache::start(SettingsStore& settings, CatalogueTables& tables,
                                            CacheHost& host) {
    const std::string fileName = cacheFolder(settings) + "/" + fileBaseName;
    bool heldElsewhere = false;
    // A file that may hold offline work which could not be copied out is moved aside whole, never
    // overwritten by the new cache.
    bool keepWhole = false;
    try {
        auto cache = open(settings, tables, host, false);
        // When the identity does not load, cache is destroyed at the end of this try block, so the
        // old file is closed before it is moved or made anew.
        if (cache->loadIdentity()) return cache;
        try {
            cache->keepPendingCatalogues();
        } catch (const std::exception& e) {
            trace(std::string(">>> ") + e.what());
            keepWhole = true;
        }
    } catch (const ECDStorageInUse&) {
        heldElsewhere = true;
    } catch (const std::exception& e) {
        trace(std::string(">>> ") + e.what());
        std::error_code ignored;
        // Nothing to keep when the file does not exist; then the new cache is simply made.
        keepWhole = std::filesystem::exists(fileName, ignored);
    }
    if (!heldElsewhere) {
        try {
            // If moving aside throws, the catch below stops the new cache from being made over the
            // old file.
            if (keepWhole) moveAside(fileName);
            return open(settings, tables, host, true);
        } catch (const std::exception& e) {
            trace(std::string(">>> ") + e.what());
        }
    }
    errorBox(tr(Msg::strrstrCacheFileCantBeEstablished));
    return nullptr;
}

void KivoCache::moveAside(const std::string& fileName) {
    namespace fs = std::filesystem;
    // fs::rename throws on failure, so nothing more happens and the caller learns of it.
    const fs::path file(fileName);
    const fs::path aside = newRecoveryFile(file.parent_path());
    // The write-ahead log holds committed transactions: it goes with the file.
    fs::rename(file, aside);
    std::error_code ignored;
    // Moving the log is best effort; errors are ignored once the main file has moved.
    if (fs::exists(fileName + "-wal", ignored))
        fs::rename(fileName + "-wal", aside.string() + "-wal", ignored);
    errorBox(formatMessage(tr(Msg::strrstrCacheKeptAside), aside.string()));
}

KivoCache::KivoCache(std::string fileName, std::unique_ptr<SqliteRootStorage> root, CatalogueTables& tables,
                     CacheHost& host)
    : fileName_(std::move(fileName)), root_(std::move(root)), tables_(tables), host_(host) {}

KivoCache::~KivoCache() = default;

// Fills slots_ from storages whose names parse as catalogue names; other names are skipped. Use
// stamps follow the order of storageNames, and pending stays unset until hasPendingChanges asks.
void KivoCache::scanCatalogues() {
    for (const auto& name : root_->storageNames()) {
        if (name == identifyStorage || name == catalogueStorage) continue;
        const auto catalogue = cache_layout::parseCatalogueStorageName(name);
        if (!catalogue) continue;
        const int kdb = catalogue->kdb;
        Slot slot;
        slot.storageName = name;
        slot.savedAt = catalogue->savedAt;
        slot.useStamp = ++useCounter_;
        // Each catalogue storage is opened once here to measure its stored bytes.
        slot.size = cache_layout::storedBytes(*root_->openStorage(name, readWrite));
        if (slots_.size() <= static_cast<std::size_t>(kdb)) slots_.resize(static_cast<std::size_t>(kdb) + 1);
        // Two storages for one catalogue (left by an older program): the newer one counts.
        auto& place = slots_[static_cast<std::size_t>(kdb)];
        // On equal save times the storage listed later wins; the losing storage stays in the file.
        if (!place || place->savedAt <= slot.savedAt) place = std::move(slot);
    }
}

// The filter is lifted so all rows are written, and restored on success and on failure alike; the
// returned byte count adds up to the slot's size.
std::int64_t KivoCache::saveTable(Storage& storage, Dataset& table) {
    const bool filtered = table.filtered();
    try {
        table.setFiltered(false);
        const std::string bytes = writePacket(table);
        auto stream = storage.openStream(table.name(), created);
        stream->writeAll(bytes);
        table.setFiltered(filtered);
        return static_cast<std::int64_t>(bytes.size());
    } catch (const std::exception& e) {
        table.setFiltered(filtered);
        throw EKivoError(formatMessage(tr(Msg::strrstrErrorWritingCds), table.name()) + ": " + e.what());
    }
}

std::int64_t KivoCache::loadTable(Storage& storage, Dataset& table, const char* streamName) {
    try {
        // The stream is read before the table is emptied, so a missing stream leaves the table as
        // it was.
        const std::string bytes = storage.openStream(streamName, readOnly)->readAll();
        if (table.active()) table.emptyDataset();
        readPacket(table, bytes);
        return static_cast<std::int64_t>(bytes.size());
    } catch (const std::exception& e) {
        errorBox(formatMessage(tr(Msg::strrstrErrorReadingCds), table.name()));
        trace(std::string(">>> ") + e.what());
        // -1 marks failure after the user was told; an empty stream returns 0, which loadIdentity
        // also treats as a defect.
        return -1;
    }
}

// Writes the five tables as a new storage for kdb and replaces its old copy in one transaction.
// Returns false for a negative kdb, a full cache with autoDrop_ off or no room for a copy without
// changes, or any error.
bool KivoCache::saveKdb(int kdb, std::int64_t when, const ChangeStamps* stamps) {
    if (kdb < 0) return false;
    try {
        Dataset* five[] = {tables_.cdsRecord.get(), tables_.cdsTree.get(), tables_.cdsAttachment.get(),
                           tables_.cdsAttach.get(), tables_.cdsStatus.get()};
        const bool pending =
            std::any_of(std::begin(five), std::end(five), [](Dataset* d) { return d->changeCount() > 0; });
        // At most one other catalogue is dropped per call, so size_ may stay above maxSize_; a
        // copy with pending changes is saved even then.
        if (size_ >= maxSize_) {
            if (!autoDrop_) return false;
            const int oldest = leastRecentlyUsed(true);
            // When the least recently used copy is kdb itself, nothing is dropped: its old copy is
            // replaced below.
            if (oldest >= 0 && oldest != kdb) {
                removeCatalogue(oldest);
            } else if (oldest < 0 && !pending) {
                // Only catalogues with offline changes are left: they stay, this copy is not needed as much.
                bool others = false;
                for (std::size_t n = 0; n < slots_.size(); ++n)
                    others = others || (slots_[n] && static_cast<int>(n) != kdb);
                if (others) {
                    errorBox(formatMessage(tr(Msg::strrstrCacheFullOfOfflineChanges), kdb));
                    return false;
                }
            }
        }
        Slot slot;
        slot.storageName = cache_layout::catalogueStorageName(kdb, when);
        slot.savedAt = when;
        slot.pending = pending;
        try {
            if (isCached(kdb)) root_->deleteElement(slots_[static_cast<std::size_t>(kdb)]->storageName);
            // A storage already under the new name, e.g. a second save with the same time, is
            // removed so the new one starts empty.
            if (root_->hasStorage(slot.storageName)) root_->deleteElement(slot.storageName);
            auto storage = root_->openStorage(slot.storageName, created);
            for (Dataset* table : five)
                slot.size += saveTable(*storage, *table);
            // A copy saved with pending changes gets no stamps, so changeJournal later refuses it
            // and it can only be written whole again.
            if (stamps && !pending) catalogue_journal::writeStamps(*storage, *stamps);
            tables_.cdsAttachment->setFiltered(true);
            root_->commit();
        } catch (...) {
            // Rollback undoes the deletions too, so on failure the old copy stays cached and the
            // counters below stay untouched.
            root_->rollback();
            throw;
        }
        // Old size out, new size in: size_ 2000 with an old copy of 500 and a new one of 700 gives
        // 2200.
        if (isCached(kdb)) size_ -= slots_[static_cast<std::size_t>(kdb)]->size;
        if (slots_.size() <= static_cast<std::size_t>(kdb)) slots_.resize(static_cast<std::size_t>(kdb) + 1);
        size_ += slot.size;
        slot.useStamp = ++useCounter_;
        slots_[static_cast<std::size_t>(kdb)] = std::move(slot);
        return true;
    } catch (const std::exception& e) {
        trace(std::string(">>> ") + e.what());
        return false;
    }
}

bool KivoCache::loadFive(int kdb, bool intoTemp) {
    if (!isCached(kdb)) return false;
    // Counter is raised before loading so the copy becomes the most recently used once read, even
    // if some table failed.
    ++useCounter_;
    try {
        auto storage = root_->openStorage(slots_[static_cast<std::size_t>(kdb)]->storageName, readWrite);
        struct Part {
            Dataset* table;
            const char* stream;
        };
        // Stream names are fixed; intoTemp only chooses which tables receive them.
        const Part parts[] = {
            {intoTemp ? tables_.cdsStatusTemp.get() : tables_.cdsStatus.get(), "cdsStatus"},
            {intoTemp ? tables_.cdsRecTemp.get() : tables_.cdsRecord.get(), "cdsRecord"},
            {intoTemp ? tables_.cdsAttmTemp.get() : tables_.cdsAttachment.get(), "cdsAttachment"},
            {intoTemp ? tables_.cdsTreeTemp.get() : tables_.cdsTree.get(), "cdsTree"},
            {intoTemp ? tables_.cdsAttTemp.get() : tables_.cdsAttach.get(), "cdsAttach"},
        };
        bool whole = true;
        for (const auto& part : parts) {
            const bool read = loadTable(*storage, *part.table, part.stream) >= 0;
            if (read) {
                try {
                    // Replays the catalogue's journal onto the table just loaded, matching rows by
                    // "ID".
                    catalogue_journal::replay(*storage, *part.table, part.stream, "ID");
                } catch (const std::exception& e) {
                    errorBox(formatMessage(tr(Msg::strrstrErrorReadingCds), part.table->name()));
                    trace(std::string(">>> ") + e.what());
                    whole = false;
                }
            }
            // One failed read or replay makes the load partial, but the remaining tables are still
            // tried.
            whole = read && whole;
        }
        slots_[static_cast<std::size_t>(kdb)]->useStamp = useCounter_;
        return whole;
    } catch (const std::exception& e) {
        trace(std::string(">>> ") + e.what());
        return false;
    }
}

std::optional<KivoCache::ChangeStamps> KivoCache::changeStamps(int kdb) {
    // Empty when the catalogue is not cached, its storage cannot be read, or it holds no stamps.
    if (!isCached(kdb)) return std::nullopt;
    try {
        return catalogue_journal::readStamps(
            *root_->openStorage(slots_[static_cast<std::size_t>(kdb)]->storageName, readWrite));
    } catch (const std::exception& e) {
        trace(std::string(">>> ") + e.what());
        return std::nullopt;
    }
}

// Changes what is kept beside a copy that holds change stamps, in one transaction: write answers false to
// leave the copy as it is.
bool KivoCache::changeJournal(int kdb, bool pendingAfter, const std::function<bool(Storage&)>& write) {
    // Refuses copies without stamps. After a commit the slot size is measured again from the
    // storage, and pendingAfter replaces the cached pending flag.
    if (!isCached(kdb)) return false;
    auto& slot = *slots_[static_cast<std::size_t>(kdb)];
    try {
        auto storage = root_->openStorage(slot.storageName, readWrite);
        // Copies saved with pending changes have no stamps, so only copies that match a known
        // server state are changed here.
        if (!catalogue_journal::readStamps(*storage)) return false;
        try {
            if (!write(*storage)) return false;
            root_->commit();
        } catch (...) {
            root_->rollback();
            throw;
        }
        size_ -= slot.size;
        slot.size = cache_layout::storedBytes(*storage);
        size_ += slot.size;
        slot.pending = pendingAfter;
        slot.useStamp = ++useCounter_;
        return true;
    } catch (const std::exception& e) {
        trace(std::string(">>> ") + e.what());
        return false;
    }
}

bool KivoCache::appendDeltas(int kdb, const std::vector<catalogue_journal::TableDelta>& deltas,
                             const ChangeStamps& from, const ChangeStamps& to) {
    return changeJournal(kdb, false, [&](Storage& storage) {
        // The deltas apply only to a copy still at the from state; any other copy is left
        // unchanged.
        if (catalogue_journal::readStamps(storage) != from) return false;
        // Past a point reading the journal with every opening costs more than writing the copy whole once.
        constexpr int maxSets = 8;
        std::int64_t bytes = 0;
        for (const auto& d : deltas)
            bytes += static_cast<std::int64_t>(d.packet.size());
        const std::int64_t journal = catalogue_journal::journalBytes(storage);
        const std::int64_t copy = cache_layout::storedBytes(storage) - journal;
        // The journal may hold at most eight sets and, with the new packets, at most one eighth of
        // the copy: a copy of 80000 bytes with a 6000-byte journal refuses 5000 more, as 11000 × 8
        // = 88000 exceeds it.
        if (catalogue_journal::deltaCount(storage) >= maxSets || (journal + bytes) * 8 > copy) return false;
        // Pending changes are dropped before appending, matching pendingAfter false.
        catalogue_journal::dropPending(storage);
        catalogue_journal::appendDeltas(storage, deltas);
        catalogue_journal::writeStamps(storage, to);
        return true;
    });
}

// Replaces the pending journal of kdb's copy with packets of only the changed rows of each changed
// table; unchanged tables are skipped.
bool KivoCache::savePending(int kdb) {
    return changeJournal(kdb, true, [&](Storage& storage) {
        PacketOptions pendingOnly;
        pendingOnly.onlyPending = true;
        catalogue_journal::dropPending(storage);
        for (Dataset* table : {tables_.cdsRecord.get(), tables_.cdsTree.get(), tables_.cdsAttachment.get(),
                               tables_.cdsAttach.get(), tables_.cdsStatus.get()}) {
            if (table->changeCount() == 0) continue;
            const bool filtered = table->filtered();
            table->setFiltered(false);
            // Restores the filter when the block ends, also when writePacket or writePending
            // throws.
            const auto refilter = ScopeExit([&] { table->setFiltered(filtered); });
            catalogue_journal::writePending(storage, table->name(), writePacket(*table, pendingOnly));
        }
        return true;
    });
}

bool KivoCache::loadCatalogue(int kdb) {
    return loadFive(kdb, false);
}

bool KivoCache::loadCatalogueToTemp(int kdb) {
    return loadFive(kdb, true);
}

// Loads kdb into the temporary tables and appends each to its main table. Returns 0 when kdb is
// not cached or the load was partial, 1 after merging.
int KivoCache::mergeCatalogue(int kdb) {
    if (!isCached(kdb) || !loadCatalogueToTemp(kdb)) return 0;
    // Appends a temporary table to its table without logging; rows whose ID is there already are left out.
    auto merge = [](Dataset& target, Dataset& temp, bool byHand) {
        const bool logging = target.logChanges();
        // For record, attachment and attach tables change logging is off while merging, and a
        // failed packet append falls back to copying row by row.
        if (byHand) target.setLogChanges(false);
        const bool filtered = target.filtered();
        target.setFiltered(false);
        try {
            appendPacket(target, writePacket(temp), "ID");
        } catch (const std::exception&) {
            // Tree and status tables have no fallback: the error reaches the caller.
            if (!byHand) throw;
            // Row by row: IDs already in the target are skipped, stored fields are copied by
            // position up to the smaller field count, and the ID comes from the temp row's first
            // stored value.
            const int id = target.fieldIndex("ID");
            for (int r = 0; r < temp.recordCount(); ++r) {
                const RowRef row = temp.rowAt(r);
                if (target.locate("ID", {row.stored(0)})) continue;
                target.append();
                for (int c = 0; c < std::min(target.fieldCount(), temp.fieldCount()); ++c)
                    if (temp.schema()[c].stored() && target.schema()[c].stored())
                        target.setValue(c, row.stored(c));
                target.setValue(id, row.stored(0));
                target.post();
            }
        }
        target.setFiltered(filtered);
        target.setLogChanges(logging);
        temp.emptyDataset();
    };
    merge(*tables_.cdsRecord, *tables_.cdsRecTemp, true);
    merge(*tables_.cdsTree, *tables_.cdsTreeTemp, false);
    merge(*tables_.cdsAttachment, *tables_.cdsAttmTemp, true);
    merge(*tables_.cdsAttach, *tables_.cdsAttTemp, true);
    merge(*tables_.cdsStatus, *tables_.cdsStatusTemp, false);
    return 1;
}

// Returns 1 when loaded from the cache, 2 when opened online and cached, 6 when opened online but
// not cached with the cache full, and 0 otherwise.
int KivoCache::loadOrFetchCatalogue(int kdb) {
    if (isCached(kdb)) return loadCatalogue(kdb) ? 1 : 0;
    if (!host_.openCatalogueOnline(kdb)) return 0;
    if (saveKdb(kdb, datetime::now())) return 2;
    return size_ >= maxSize_ ? 6 : 0;
}

void KivoCache::removeSlot(int kdb) {
    // Does not commit; callers commit or roll back. kdb must be cached.
    auto& slot = slots_[static_cast<std::size_t>(kdb)];
    root_->deleteElement(slot->storageName);
    size_ -= slot->size;
    slot.reset();
}

bool KivoCache::removeCatalogue(int kdb) {
    if (!isCached(kdb)) return false;
    try {
        removeSlot(kdb);
        root_->commit();
    } catch (const ECompDocError& e) {
        root_->rollback();
        trace(std::string(">>> ") + e.what());
        return false;
    }
    return true;
}

// Returns the cached kdb with the smallest use stamp, the lower kdb on ties, or -1 when none
// qualifies; with skipPending, copies with offline changes never qualify.
int KivoCache::leastRecentlyUsed(bool skipPending) {
    int oldest = -1;
    for (std::size_t n = 0; n < slots_.size(); ++n) {
        if (!slots_[n]) continue;
        if (skipPending && hasPendingChanges(static_cast<int>(n))) continue;
        if (oldest < 0 || slots_[n]->useStamp < slots_[static_cast<std::size_t>(oldest)]->useStamp)
            oldest = static_cast<int>(n);
    }
    return oldest;
}

int KivoCache::dropOldestCatalogue() {
    const int oldest = leastRecentlyUsed(true);
    // Returns the dropped kdb, or -1 when none could be dropped.
    return oldest >= 0 && removeCatalogue(oldest) ? oldest : -1;
}

bool KivoCache::hasPendingChanges(int kdb) {
    if (!isCached(kdb)) return false;
    auto& slot = *slots_[static_cast<std::size_t>(kdb)];
    // A flag set by saveKdb, changeJournal or an earlier call is reused; otherwise the storage is
    // read once and the answer kept.
    if (slot.pending) return *slot.pending;
    bool pending = false;
    try {
        pending = cache_layout::pendingChanges(*root_->openStorage(slot.storageName, readWrite)) > 0;
    } catch (const std::exception&) {
        pending = true; // unreadable: better kept than dropped
    }
    slot.pending = pending;
    return pending;
}

void KivoCache::keepPendingCatalogues() {
    std::vector<int> pending;
    for (std::size_t n = 0; n < slots_.size(); ++n)
        if (slots_[n] && hasPendingChanges(static_cast<int>(n))) pending.push_back(static_cast<int>(n));
    // Cleared first so it names only a file written by this call.
    lastRecoveryFile_.clear();
    if (pending.empty()) return;
    // Errors from writing propagate; start and dropAll rely on that to keep the cache.
    writeRecoveryFile(pending);
}

void KivoCache::keepAside(int kdb) {
    if (!isCached(kdb)) return;
    try {
        // If the recovery file cannot be written, the exception skips the removal below.
        if (hasPendingChanges(kdb)) writeRecoveryFile({kdb});
        removeCatalogue(kdb);
    } catch (const std::exception& e) {
        // Kept where it is: better an unreadable copy than a lost one.
        trace(std::string(">>> ") + e.what());
    }
}

// The recovery file gets the same storage names as the cache: both fixed storages and each listed
// catalogue's storage, committed once at the end.
void KivoCache::writeRecoveryFile(const std::vector<int>& pending) {
    const std::string file = newRecoveryFile(std::filesystem::path(fileName_).parent_path()).string();
    auto recovery = SqliteRootStorage::open(file, created);
    ownerOnly(file);
    for (const char* name : {identifyStorage, catalogueStorage}) {
        auto source = root_->openStorage(name, readWrite);
        auto target = recovery->openStorage(name, created);
        copyStorage(*source, *target);
    }
    for (int kdb : pending) {
        auto source = root_->openStorage(slots_[static_cast<std::size_t>(kdb)]->storageName, readWrite);
        auto target = recovery->openStorage(slots_[static_cast<std::size_t>(kdb)]->storageName, created);
        copyStorage(*source, *target);
    }
    recovery->commit();
    lastRecoveryFile_ = file;
    errorBox(formatMessage(tr(Msg::strrstrCacheRecoveryFile), static_cast<int>(pending.size()), file));
}

bool KivoCache::dropAll() {
    try {
        // Pending copies go to a recovery file first; if that throws, the cache stays whole.
        keepPendingCatalogues();
    } catch (const std::exception& e) {
        // Nothing is dropped when the offline changes cannot be kept elsewhere.
        errorBox(e.what());
        return false;
    }
    // Slots become empty but slots_ keeps its length.
    for (std::size_t n = 0; n < slots_.size(); ++n)
        if (slots_[n]) removeSlot(static_cast<int>(n));
    // The identity is reset to a default one, still followed by the current password's verifier.
    writeIdentity(CacheIdentity{});
    root_->commit();
    return true;
}

bool KivoCache::isCached(int kdb) const {
    // False for negative numbers, numbers beyond slots_ and empty slots.
    return kdb >= 0 && static_cast<std::size_t>(kdb) < slots_.size() &&
           slots_[static_cast<std::size_t>(kdb)].has_value();
}

std::int64_t KivoCache::cachedSize(int kdb) const {
    // -1 stands for not cached.
    return isCached(kdb) ? slots_[static_cast<std::size_t>(kdb)]->size : -1;
}

std::int64_t KivoCache::savedAt(int kdb) const {
    return isCached(kdb) ? slots_[static_cast<std::size_t>(kdb)]->savedAt : 0;
}

void KivoCache::commit() {
    root_->commit();
}

std::string KivoCache::passwordVerifier(const std::string& password) const {
    // An empty password gives an empty verifier, which verifyOfflinePassword treats as "only an
    // empty password matches".
    if (password.empty()) return {};
    ensureSodium();
    char hash[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(hash, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        throw EKivoError("The password cannot be hashed (out of memory)");
    // crypto_pwhash_str writes a terminated string holding salt and parameters; the string is
    // built up to that terminator.
    return hash;
}

void KivoCache::writeIdentity(const CacheIdentity& id) {
    auto storage = root_->openStorage(identifyStorage, readWrite);
    // The stream is the fixed-size encoded identity followed by the verifier; no commit here,
    // callers commit.
    storage->openStream(identifierStream, created)
        ->writeAll(id.encode() + passwordVerifier(host_.currentPassword()));
}

CacheIdentity KivoCache::identity() {
    try {
        auto storage = root_->openStorage(identifyStorage, readWrite);
        return CacheIdentity::decode(storage->openStream(identifierStream, readOnly)->readAll());
    } catch (const ECompDocError&) {
        return {};
    }
}

void KivoCache::storeOfflinePassword(const std::string& password) {
    auto storage = root_->openStorage(identifyStorage, readWrite);
    std::string record;
    if (storage->hasStream(identifierStream))
        record = storage->openStream(identifierStream, readOnly)->readAll();
    // Keeps only the identity part, padded with zero bytes to its fixed size; a record missing
    // altogether is all zero after padding and is replaced by an encoded default identity.
    record.resize(CacheIdentity::size, '\0');
    if (record == std::string(CacheIdentity::size, '\0')) record = CacheIdentity{}.encode();
    storage->openStream(identifierStream, created)->writeAll(record + passwordVerifier(password));
    root_->commit();
}

bool KivoCache::verifyOfflinePassword(const std::string& typed) {
    std::string record;
    try {
        auto storage = root_->openStorage(identifyStorage, readWrite);
        record = storage->openStream(identifierStream, readOnly)->readAll();
    } catch (const ECompDocError&) {
        return false;
    }
    // A record no longer than the identity has no verifier: only an empty typed password is
    // accepted.
    if (record.size() <= CacheIdentity::size) return typed.empty();
    std::string verifier = record.substr(CacheIdentity::size);
    // Cut at the first zero byte, the end of the string crypto_pwhash_str wrote.
    verifier.resize(std::strlen(verifier.c_str()));
    ensureSodium();
    return crypto_pwhash_str_verify(verifier.c_str(), typed.data(), typed.size()) == 0;
}

// Returns true only when the stored server version and host name equal the server's. Otherwise the
// cache is emptied and, if that worked, a fresh identity is written; any error empties the cache
// and returns false too.
bool KivoCache::checkIdentity() {
    try {
        const CacheIdentity stored = identity();
        const std::int64_t serverVersion = host_.serverVersion();
        const std::string host = host_.serverHostName();
        if (serverVersion == stored.serverVersion && host == stored.hostName) return true;
        // When the old catalogues could not be kept, the old identity stays too: the next login asks again.
        if (!dropAll()) return false;
        const CacheIdentity fresh{catalogue::productVersionOfThisProgram(), serverVersion, host,
                                  host_.currentCatalogueName()};
        writeIdentity(fresh);
        root_->commit();
        trace(formatMessage(tr(Msg::strrstrOldCacheDropped), catalogue::clientIdOfThisProgram(),
                            static_cast<int>(serverVersion), fresh.hostName.substr(0, 255),
                            fresh.catalogueName.substr(0, 255)));
        return false;
    } catch (const std::exception&) {
        dropAll();
        trace(tr(Msg::strrstrCacheDroppedNoVersion));
        return false;
    }
}

bool KivoCache::loadIdentity() {
    try {
        // cdsKDB_0 and cdsUser must load with data and the privileges must decode; cdsCatTable may
        // be missing. Any failure shows a message and returns false, after which start replaces
        // the cache.
        auto storage = root_->openStorage(catalogueStorage, readWrite);
        for (Dataset* table : {tables_.cdsKDB_0.get(), tables_.cdsUser.get()})
            if (loadTable(*storage, *table, table->name().c_str()) <= 0)
                throw EKivoError(tr(Msg::strrstrCacheDefect));
        loadTable(*storage, *tables_.cdsCatTable, "cdsCatTable");
        const auto list =
            cache_layout::decodePrivileges(storage->openStream(privilegesStream, readOnly)->readAll());
        if (!list) throw EKivoError(tr(Msg::strrstrCacheDefect));
        host_.setRightsFromList(*list, true);
        return true;
    } catch (const std::exception& e) {
        trace(std::string(">>> ") + e.what());
        errorBox(tr(Msg::strrstrInvalidCacheFile));
        return false;
    }
}

void KivoCache::saveIdentity() {
    try {
        auto storage = root_->openStorage(catalogueStorage, readWrite);
        for (Dataset* table : {tables_.cdsKDB_0.get(), tables_.cdsUser.get(), tables_.cdsCatTable.get()})
            saveTable(*storage, *table);
        // Pairs each slot number with the host's rights, 1 for numbers not cached, and always
        // lists number 0.
        std::string list;
        for (std::size_t n = 0; n < std::max<std::size_t>(slots_.size(), 1); ++n) {
            const int rights = isCached(static_cast<int>(n)) ? host_.rightsOf(static_cast<int>(n)) : 1;
            // slots_ of size 3 with only 1 cached at rights 4 gives "0;1;1;4;2;1".
            list += (n ? ";" : "") + std::to_string(n) + ";" + std::to_string(rights);
        }
        storage->openStream(privilegesStream, created)->writeAll(cache_layout::encodePrivileges(list));
        root_->commit();
    } catch (const std::exception& e) {
        // Failure only rolls back and traces; the caller is not told.
        root_->rollback();
        trace(std::string(">>> ") + e.what());
    }
}

} // namespace kivo
