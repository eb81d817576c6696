#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kivo {

class DmTeam;

// The go-offline dialog without widgets: the cached catalogues with whether to take them and with which
// rights (never above what the server granted), adding catalogues to the cache and removing them, and
// going offline with the chosen ones.
class GoOffline {
public:
    struct Row {
        bool take = true;
        int kdb = 0;
        std::string name;
        int rights = 0;
        std::int64_t size = 0;
    };

    explicit GoOffline(DmTeam& dm);

    // The cached catalogues in catalogue order. The catalogue list itself is always taken, read-only, and
    // is not a row.
    void fill();
    const std::vector<Row>& rows() const { return rows_; }
    void setTake(int row, bool take);
    // One step down to ReadOnly at the lowest; one step up to what the server granted at the most.
    void lowerRights(int row);
    void higherRights(int row);
    // False (with its warning) without a row.
    bool removeFromCache(int row);
    // Loads the catalogue into the cache (from the server when needed) and lists it; false when it could
    // not be cached.
    bool addCatalogue(int kdb);

    // "0;2" and ";kdb;rights" for every row taken.
    std::string rightsText() const;
    std::int64_t cacheSize() const;
    // "Free phys. memory <n> KB - CacheSize: <n> KB".
    std::string statusText(std::int64_t freeMemoryKb) const;
    static std::string privilegeName(int privilege);

    // Goes offline with the rows taken. Changes of the catalogue list not yet saved are saved first; going
    // offline is refused while any stay, and while a taken catalogue cannot be brought up to date or
    // read back from the cache. True only when the client works on the cache afterwards.
    bool goOffline();

private:
    bool valid(int row) const { return row >= 0 && row < static_cast<int>(rows_.size()); }
    Row rowFor(int kdb, const std::string& name) const;
    // Loads the catalogue into the cache (from the server when it is not there) and returns to the list.
    bool addToCache(int kdb);
    // Taken catalogues whose copy is behind the server are fetched again; false when one could not be.
    bool refreshTaken();
    // The catalogue list and every taken catalogue must read back from the cache before the server is
    // told anything.
    bool takenLoadFromCache();

    DmTeam& dm_;
    std::vector<Row> rows_;
    std::map<int, int> granted_;
};

// Free physical memory in KB (MemAvailable of /proc/meminfo), 0 when unknown.
std::int64_t freePhysicalMemoryKb();

} // namespace kivo
