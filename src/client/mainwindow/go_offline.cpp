/*
 * Holds the go-offline dialog's logic over the data module and its cache. fill lists the cached
 * catalogues by ID with the server's rights, which become each row's ceiling; the user toggles
 * rows, steps rights, and adds or removes catalogues. goOffline saves pending list changes,
 * refetches taken catalogues that are behind, checks they read back from the cache, then hands the
 * rights text to the data module.
 */
#include "client/mainwindow/go_offline.h"

#include "client/app/exception_monitor.h"
#include "client/app/format.h"
#include "client/app/language.h"
#include "client/offline/kivo_cache.h"
#include "client/team/dm_team.h"
#include "client/team/rights_list.h"
#include "common/dataset.h"
#include "common/privilege.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace kivo {
namespace {

// "1234567" -> "1,234,567".
std::string withThousands(std::int64_t n) {
    // Commas go in every three digits from the right: 1234567 has 7 digits, so they go in at 4,
    // then at 1, giving 1,234,567.
    std::string digits = std::to_string(n < 0 ? -n : n);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<std::size_t>(at), ",");
    return n < 0 ? "-" + digits : digits;
}

} // namespace

GoOffline::GoOffline(DmTeam& dm) : dm_(dm) {}

std::string GoOffline::privilegeName(int privilege) {
    static const char* names[] = {"NotConnected", "Login",     "Deny",
                                  "ReadOnly",     "ReadWrite", "ReadWriteStructure"};
    // The names start at -1: e.g. 3 gives index 4, ReadWrite; a value outside -1..4 is printed as
    // its number.
    const int at = privilege + 1;
    return at >= 0 && at < 6 ? names[at] : std::to_string(privilege);
}

GoOffline::Row GoOffline::rowFor(int kdb, const std::string& name) const {
    Row row;
    row.kdb = kdb;
    row.name = name;
    row.rights = kdbStates().rightsOf(kdb);
    row.size = dm_.cache() ? dm_.cache()->cachedSize(kdb) : 0;
    return row;
}

void GoOffline::fill() {
    rows_.clear();
    granted_.clear();
    KivoCache* cache = dm_.cache();
    if (!cache) return;
    Dataset& cats = *dm_.tables().cdsCatTable;
    std::vector<std::pair<int, std::string>> cached;
    for (int r = 0; r < cats.rowCount(); ++r) {
        const RowRef row = cats.rowAt(r);
        const int kdb = static_cast<int>(row.value(cats.fieldIndex("ID")).toInt());
        // IDs of 0 or below and uncached catalogues get no row.
        if (kdb <= 0 || !cache->isCached(kdb)) continue;
        const Value name = row.value(cats.fieldIndex("NAME"));
        cached.emplace_back(kdb, name.isNull() ? std::string() : name.toString());
    }
    std::sort(cached.begin(), cached.end());
    for (const auto& [kdb, name] : cached) {
        rows_.push_back(rowFor(kdb, name));
        // The rights at fill time are the ceiling higherRights keeps to.
        granted_[kdb] = rows_.back().rights;
    }
}

void GoOffline::setTake(int row, bool take) {
    if (valid(row)) rows_[static_cast<std::size_t>(row)].take = take;
}

void GoOffline::lowerRights(int row) {
    if (!valid(row)) return;
    int& rights = rows_[static_cast<std::size_t>(row)].rights;
    // Only ReadWrite and ReadWriteStructure step down, so ReadOnly is the floor and lower rights
    // stay unchanged.
    if (rights == privilege::readWrite || rights == privilege::readWriteStructure) --rights;
}

void GoOffline::higherRights(int row) {
    if (!valid(row)) return;
    Row& r = rows_[static_cast<std::size_t>(row)];
    const auto granted = granted_.find(r.kdb);
    if (granted != granted_.end() && r.rights < granted->second) ++r.rights;
}

bool GoOffline::removeFromCache(int row) {
    if (!valid(row) || rows_[static_cast<std::size_t>(row)].kdb <= 0 || !dm_.cache()) {
        statusWarning(tr(Msg::strrstrNoKdbSelected));
        return false;
    }
    dm_.cache()->removeCatalogue(rows_[static_cast<std::size_t>(row)].kdb);
    rows_.erase(rows_.begin() + row);
    return true;
}

bool GoOffline::addToCache(int kdb) {
    KivoCache* cache = dm_.cache();
    int loaded = 0;
    {
        // The record table's controls stay disabled through both loads, until the guard leaves
        // scope.
        ControlsDisabled quiet(dm_.recordTable());
        loaded = cache->loadOrFetchCatalogue(kdb);
        cache->loadOrFetchCatalogue(0);
        dm_.setCurrentCatalogue(0);
    }
    // Only results 1 and 2 count as cached.
    return loaded == 1 || loaded == 2;
}

bool GoOffline::addCatalogue(int kdb) {
    KivoCache* cache = dm_.cache();
    if (kdb <= 0 || !cache) return false;
    if (!addToCache(kdb)) return false;
    std::string name;
    Dataset& cats = *dm_.tables().cdsCatTable;
    if (cats.locate("ID", {Value(std::int64_t{kdb})})) {
        const Value v = cats.value("NAME");
        if (!v.isNull()) name = v.toString();
    }
    rows_.push_back(rowFor(kdb, name));
    granted_[kdb] = std::max(granted_[kdb], rows_.back().rights);
    return true;
}

bool GoOffline::refreshTaken() {
    KivoCache* cache = dm_.cache();
    try {
        dm_.openOrRefresh(*dm_.tables().cdsCatTable); // the catalogues' last changes, as the server has them
    } catch (const std::exception& e) {
        errorBox(e.what());
        return false;
    }
    for (const Row& row : rows_) {
        if (!row.take || row.kdb <= 0) continue;
        // A copy holding offline work is the user's: it is taken as it is, never fetched over.
        if (cache->hasPendingChanges(row.kdb) || dm_.cacheIsClean(row.kdb)) continue;
        statusInfo(formatMessage(tr(Msg::strrstrLoadingKdb), row.kdb));
        // Fetched first and stored over the old copy after: a failed fetch leaves the copy as it was.
        bool fetched = false;
        {
            ControlsDisabled quiet(dm_.recordTable());
            fetched = dm_.openCatalogueOnline(row.kdb);
            // Only a successful fetch is cached; either way the client returns to the list before
            // the next row.
            if (fetched) dm_.cacheCatalogue(row.kdb);
            cache->loadOrFetchCatalogue(0);
            dm_.setCurrentCatalogue(0);
        }
        // The first failed fetch ends the loop; later rows are left as they were.
        if (!fetched) return false;
    }
    return true;
}

bool GoOffline::takenLoadFromCache() {
    KivoCache* cache = dm_.cache();
    // The catalogue list, ID 0, is checked first; the first catalogue that is uncached or fails to
    // load stops with its error.
    std::vector<int> needed{0};
    for (const Row& row : rows_)
        if (row.take && row.kdb > 0) needed.push_back(row.kdb);
    for (int kdb : needed)
        if (!cache->isCached(kdb) || !cache->loadCatalogueToTemp(kdb)) {
            errorBox(formatMessage(tr(Msg::strrstrErrorLoadingKdbFromCache), kdb));
            return false;
        }
    return true;
}

std::string GoOffline::rightsText() const {
    // The catalogue list always leads, read-only, followed by each taken row with its chosen
    // rights.
    RightsList list{{0, privilege::readOnly}};
    for (const Row& row : rows_)
        if (row.take && row.kdb > 0) list.emplace_back(row.kdb, row.rights);
    return formatRightsList(list);
}

std::int64_t GoOffline::cacheSize() const {
    return dm_.cache() ? dm_.cache()->size() : 0;
}

std::string GoOffline::statusText(std::int64_t freeMemoryKb) const {
    return tr(Msg::strrstrFreePhysMemory) + withThousands(freeMemoryKb) + " KB" +
           tr(Msg::strrstrCacheSizeLabel) + withThousands(cacheSize() / 1024) + " KB";
}

bool GoOffline::goOffline() {
    // Updates are applied once; any still left afterwards keep the client online.
    if (dm_.hasPendingChanges()) dm_.applyPendingUpdates(false);
    if (dm_.hasPendingChanges()) {
        statusWarning(tr(Msg::strrstrStillOnlineMode));
        return false;
    }
    KivoCache* cache = dm_.cache();
    // Taken catalogues are refetched only when the list is cached, and read back only after every
    // refetch succeeded.
    if (!cache || !cache->isCached(0) || !refreshTaken() || !takenLoadFromCache()) {
        statusWarning(tr(Msg::strrstrStillOnlineMode));
        return false;
    }
    const std::string text = rightsText();
    dm_.goOffline(text);
    // Still online after the call means the switch did not happen, and the rights are left as they
    // were.
    if (dm_.session().online) return false;
    dm_.setRightsFromList(text, true);
    dm_.loadRights(false);
    statusInfo(tr(Msg::strrstrSwitchedToOfflineMode));
    return true;
}

std::int64_t freePhysicalMemoryKb() {
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    std::int64_t kb = 0;
    std::string unit;
    // Each step reads a key, a number and a unit; a missing file or no MemAvailable line gives 0.
    while (meminfo >> key >> kb >> unit)
        if (key == "MemAvailable:") return kb;
    return 0;
}

} // namespace kivo
