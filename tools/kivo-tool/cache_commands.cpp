// cache ls and cache export: the catalogues, identity and privileges in a cache or recovery file.
#include "cache_snapshot.h"
#include "client/offline/cache_identity.h"
#include "client/offline/cache_layout.h"
#include "command.h"
#include "common/packet.h"
#include "common/value.h"
#include "file_io.h"
#include "tsv.h"
#include "version_text.h"

#include <algorithm>
#include <ostream>

namespace kivo::tool {
namespace {

// Read access with an exclusive share, used for every storage and stream this file opens.
constexpr StorageMode readOnly{StorageAccess::Read, StorageShare::Exclusive, false, false};

// storageName is the name as stored, and name is its parsed form, which gives the catalogue number
// and save time.
struct StoredCatalogue {
    std::string storageName;
    cache_layout::CatalogueStorageName name;
};

// The catalogue storages by number, each number's newest last (the one the program reads).
std::vector<StoredCatalogue> storedCatalogues(Storage& root) {
    // Only names that parse as catalogue storage names are kept; every other storage is skipped.
    std::vector<StoredCatalogue> found;
    for (const auto& name : root.storageNames())
        if (const auto parsed = cache_layout::parseCatalogueStorageName(name))
            found.push_back({name, *parsed});
    // Ordered by catalogue number, then by save time, so e.g. (3,200), (1,5), (3,100) become
    // (1,5), (3,100), (3,200): each number's newest copy comes last.
    std::stable_sort(found.begin(), found.end(), [](const StoredCatalogue& a, const StoredCatalogue& b) {
        return a.name.kdb != b.name.kdb ? a.name.kdb < b.name.kdb : a.name.savedAt < b.name.savedAt;
    });
    return found;
}

// Reads the whole stream; errors from opening it reach the caller's catch.
std::string readStream(Storage& storage, const char* name) {
    return storage.openStream(name, readOnly)->readAll();
}

// Problems met while listing: the listing goes on, the command fails at its end.
struct Problems {
    std::vector<std::string> found;
    void add(std::string what) { found.push_back(std::move(what)); }
    // Does nothing when there were no problems; otherwise it throws the first problem and a count
    // of the others, e.g. three problems give "FILE: first (and 2 more)".
    void raise(const std::string& file) const {
        if (found.empty()) return;
        std::string text = file + ": " + found.front();
        if (found.size() > 1) text += " (and " + std::to_string(found.size() - 1) + " more)";
        throw ToolError(text);
    }
};

// Writes "none" when there is no identifier stream; any exception while reading becomes an
// "unreadable" row plus a recorded problem.
void listIdentity(Storage& root, std::ostream& out, Problems& problems) {
    try {
        auto storage = root.openStorage(cache_layout::identifyStorage, readOnly);
        if (!storage->hasStream(cache_layout::identifierStream)) {
            writeTsvLine(out, {"identity", "none"});
            return;
        }
        const std::string record = readStream(*storage, cache_layout::identifierStream);
        const CacheIdentity identity = CacheIdentity::decode(record);
        // A record shorter than CacheIdentity::size is reported as "short record", yet the decoded
        // fields are still listed.
        writeTsvLine(out, {"identity", record.size() < CacheIdentity::size ? "short record" : "stored"});
        writeTsvLine(out, {"client version", productVersionText(identity.clientVersion)});
        writeTsvLine(out, {"server version", std::to_string(identity.serverVersion)});
        writeTsvLine(out, {"server", tsvText(identity.hostName)});
        writeTsvLine(out, {"catalogue", tsvText(identity.catalogueName)});
        // Only whether a verifier follows the record; the verifier itself is not shown.
        writeTsvLine(out, {"offline password", record.size() > CacheIdentity::size ? "stored" : "none"});
    } catch (const std::exception& e) {
        writeTsvLine(out, {"identity", "unreadable"});
        problems.add(std::string("the identity cannot be read: ") + e.what());
    }
}

void listPrivileges(Storage& root, std::ostream& out, Problems& problems) {
    // Declared outside the try so the splitting below can use it; the catch returns, so the
    // splitting runs only on a decoded list.
    std::optional<std::string> list;
    try {
        auto storage = root.openStorage(cache_layout::catalogueStorage, readOnly);
        if (!storage->hasStream(cache_layout::privilegesStream)) {
            writeTsvLine(out, {"privileges", "none"});
            return;
        }
        list = cache_layout::decodePrivileges(readStream(*storage, cache_layout::privilegesStream));
        // A list that cannot be decoded is turned into an exception so the same catch reports it.
        if (!list) throw ToolError("the record is damaged");
    } catch (const std::exception& e) {
        writeTsvLine(out, {"privileges", "unreadable"});
        problems.add(std::string("the privileges cannot be read: ") + e.what());
        return;
    }
    std::vector<std::string> parts;
    // The list alternates catalogue and rights, split on ';'. Because the loop runs while at <=
    // size, "1;4;3;3" gives 1,4,3,3 and an empty list gives one empty part.
    for (std::size_t at = 0; at <= list->size();) {
        // npos is clamped to the size, so the last part runs to the end of the list.
        const auto end = std::min(list->find(';', at), list->size());
        parts.push_back(tsvText(std::string_view(*list).substr(at, end - at)));
        at = end + 1;
    }
    // The pair count rounds up: 4 parts give 2 rows, and 5 parts give 3, the last with empty
    // rights.
    writeTsvLine(out, {"privileges", std::to_string((parts.size() + 1) / 2)});
    writeTsvLine(out, {"kdb", "rights"});
    for (std::size_t i = 0; i < parts.size(); i += 2)
        writeTsvLine(out, {parts[i], i + 1 < parts.size() ? parts[i + 1] : ""});
}

// Each catalogue gets a row even when its storage cannot be read; it then shows "?" bytes and
// "unreadable" pending changes, and a problem is recorded.
void listCatalogues(Storage& root, std::ostream& out, Problems& problems) {
    const auto catalogues = storedCatalogues(root);
    writeTsvLine(out, {"catalogues", std::to_string(catalogues.size())});
    writeTsvLine(out, {"kdb", "stored at", "bytes", "pending changes"});
    for (const auto& c : catalogues) {
        std::string bytes = "?", pending = "unreadable";
        try {
            auto storage = root.openStorage(c.storageName, readOnly);
            bytes = std::to_string(cache_layout::storedBytes(*storage));
            pending = std::to_string(cache_layout::pendingChanges(*storage));
        } catch (const std::exception& e) {
            problems.add("catalogue " + std::to_string(c.name.kdb) + " cannot be read: " + e.what());
        }
        // A save time of zero is shown as "?".
        writeTsvLine(out, {std::to_string(c.name.kdb),
                           c.name.savedAt ? datetime::formatDateTime(c.name.savedAt) : "?", bytes, pending});
    }
}

// Each section records its problems instead of throwing, so the whole listing is printed before
// raise makes the command fail. It expects one operand, the file.
void list(const Invocation& invocation, std::ostream& out) {
    const std::string& file = invocation.operands[0];
    CacheSnapshot snapshot(file);
    Problems problems;
    listIdentity(snapshot.root(), out, problems);
    listPrivileges(snapshot.root(), out, problems);
    listCatalogues(snapshot.root(), out, problems);
    problems.raise(file);
}

// Accepts 1 to 7 decimal digits only, with no sign or spaces, so the largest value, 9999999, fits
// in an int for stoi.
int catalogueNumber(const std::string& text) {
    const bool digits = !text.empty() && text.size() < 8 &&
                        std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits) throw ToolError("'" + text + "' is no catalogue number");
    return std::stoi(text);
}

void exportCatalogue(const Invocation& invocation, std::ostream& out) {
    const std::string& file = invocation.operands[0];
    const int kdb = catalogueNumber(invocation.operands[1]);
    const std::filesystem::path folder = invocation.operands[2];
    CacheSnapshot snapshot(file);
    const auto catalogues = storedCatalogues(snapshot.root());
    // The reverse search finds the last entry for kdb, which the sort makes the newest copy.
    const auto newest = std::find_if(catalogues.rbegin(), catalogues.rend(),
                                     [&](const StoredCatalogue& c) { return c.name.kdb == kdb; });
    if (newest == catalogues.rend())
        throw ToolError(file + ": catalogue " + std::to_string(kdb) + " is not cached");

    // Every table is checked before anything is written.
    struct Table {
        std::string name, bytes;
        PacketSummary summary;
    };
    std::vector<Table> tables;
    auto storage = snapshot.root().openStorage(newest->storageName, readOnly);
    for (const auto& stream : storage->streamNames()) {
        Table table{stream, readStream(*storage, stream.c_str()), {}};
        try {
            table.summary = inspectPacket(table.bytes);
        } catch (const std::exception& e) {
            throw ToolError(file + ": catalogue " + std::to_string(kdb) + ", table " + stream + ": " +
                            e.what());
        }
        tables.push_back(std::move(table));
    }
    std::error_code error;
    // The error_code form turns a failure into a ToolError naming the folder; a folder that
    // already exists is no error.
    std::filesystem::create_directories(folder, error);
    if (error) throw ToolError(folder.string() + ": " + error.message());
    for (const auto& table : tables) {
        // Each stream is written as <stream>.kpk and reported as its path, row count and pending
        // count.
        const auto target = folder / (table.name + ".kpk");
        writeFile(target, table.bytes);
        writeTsvLine(out, {tsvText(target.string()), std::to_string(table.summary.rows) + " rows",
                           std::to_string(table.summary.pending) + " pending"});
    }
}

} // namespace

// Each entry gives the group and subcommand, the operand pattern, a one-line summary, the help
// text and the handler to run.
std::vector<Command> cacheCommands() {
    return {
        {"cache",
         "ls",
         "FILE",
         {},
         "the identity, privileges and catalogues in a cache file",
         "Lists what a cache file (KVTeamCache.tmp) or a recovery file (KVTeamCache-recovery-*.tmp) holds:\n"
         "the identity record (versions, server, catalogue, whether an offline password is stored), the\n"
         "privileges per catalogue, and each cached catalogue with the time it was stored, its size in\n"
         "bytes and its pending changes. The file is read from a copy: it is never changed, also while\n"
         "the program holds it. A damaged part is listed as unreadable and makes the command fail.\n",
         list},
        {"cache",
         "export",
         "FILE KDB DIR",
         {},
         "a cached catalogue's tables as table packet files",
         "Writes the tables of catalogue KDB in a cache or recovery file as table packets DIR/<table>.kpk\n"
         "(made when missing), with their pending changes; kivo-tool packet dump reads them. When the file\n"
         "holds the catalogue twice, the newer copy is written. Nothing is written when a table is "
         "damaged.\n",
         exportCatalogue},
    };
}

} // namespace kivo::tool
