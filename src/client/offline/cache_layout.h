#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kivo {

class Storage;

// How the cache file (and a recovery file kept when the cache is emptied) is laid out in its storage
// container: the identity storage with the identity record and the offline password's verifier, the
// catalogue storage with the catalogue list, the users, the catalogue settings and the privileges, and one
// storage per cached catalogue with one table packet stream per catalogue table.
namespace cache_layout {

inline constexpr const char* identifyStorage = "IdentifyStorage";
inline constexpr const char* identifierStream = "Identifier";
inline constexpr const char* catalogueStorage = "CatalogueStorage";
inline constexpr const char* privilegesStream = "Privilegs";
inline constexpr const char* catalogueStreams[] = {"cdsRecord", "cdsTree", "cdsAttachment", "cdsAttach",
                                                   "cdsStatus"};

// "KIVOTeamDB <n> <stamp>": the storage of catalogue n stored at that time (milliseconds since 1970).
std::string catalogueStorageName(int kdb, std::int64_t savedAt);

struct CatalogueStorageName {
    int kdb = -1;
    std::int64_t savedAt = 0; // 0 when the name carries no readable stamp
};
// The catalogue a storage holds; nothing when the name is not a catalogue storage's.
std::optional<CatalogueStorageName> parseCatalogueStorageName(const std::string& name);

// The bytes of all streams of a storage, without reading them.
std::int64_t storedBytes(Storage& storage);
// The pending changes in a catalogue storage's table streams and beside them. Throws when a stream cannot
// be read.
std::size_t pendingChanges(Storage& catalogue);

// The privileges stream: a 32-bit little-endian length and the list "kdb;rights;kdb;rights;...".
std::string encodePrivileges(std::string_view list);
// The list; nothing when the stream is short or its length runs past its end.
std::optional<std::string> decodePrivileges(std::string_view bytes);

} // namespace cache_layout
} // namespace kivo
