/*
 * Builds and reads the names of cached catalogue storages, totals a storage's stream sizes and its
 * pending changes, and packs the privileges list into its stream and back. catalogueStorageName
 * makes the names that parseCatalogueStorageName reads back. pendingChanges reads every table
 * stream present and then adds the rows the catalogue journal keeps pending beside them.
 */
#include "client/offline/cache_layout.h"

#include "client/offline/cache_identity.h"
#include "client/offline/catalogue_journal.h"
#include "client/offline/storage.h"
#include "common/packet.h"

#include <exception>

namespace kivo::cache_layout {

namespace {
constexpr std::string_view catalogueNamePrefix = "KIVOTeamDB";
constexpr StorageMode readOnly{StorageAccess::Read, StorageShare::Exclusive, false, false};
} // namespace

// For catalogue 7 this gives "KIVOTeamDB 7 " followed by the twelve-character stamp of savedAt.
std::string catalogueStorageName(int kdb, std::int64_t savedAt) {
    return std::string(catalogueNamePrefix) + " " + std::to_string(kdb) + " " + cacheStamp(savedAt);
}

std::optional<CatalogueStorageName> parseCatalogueStorageName(const std::string& name) {
    const auto first = name.find(' ');
    // The first word must equal the prefix exactly, so a name beginning "KIVOTeamDBx 1" is
    // refused.
    if (first == std::string::npos || name.compare(0, first, catalogueNamePrefix) != 0) return std::nullopt;
    const auto second = name.find(' ', first + 1);
    const std::string number =
        name.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
    std::string stamp = second == std::string::npos ? std::string() : name.substr(second + 1);
    // Text after a third space is ignored, and a name with no second space has an empty stamp,
    // which reads as 0.
    if (const auto third = stamp.find(' '); third != std::string::npos) stamp.resize(third);
    try {
        std::size_t used = 0;
        const int n = std::stoi(number, &used);
        // The whole number must be digits and lie in 0 to 1048575, so "12a" or "-1" give nothing;
        // an empty number makes stoi throw, which also gives nothing.
        if (used != number.size() || n < 0 || n >= 1 << 20) return std::nullopt;
        return CatalogueStorageName{n, parseCacheStamp(stamp)};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::int64_t storedBytes(Storage& storage) {
    std::int64_t bytes = 0;
    for (const auto& stream : storage.streamNames())
        bytes += static_cast<std::int64_t>(storage.streamSize(stream));
    return bytes;
}

std::size_t pendingChanges(Storage& catalogue) {
    std::size_t pending = 0;
    for (const char* stream : catalogueStreams)
        if (catalogue.hasStream(stream))
            pending += inspectPacket(catalogue.openStream(stream, readOnly)->readAll()).pending;
    return pending + catalogue_journal::pendingRows(catalogue);
}

std::string encodePrivileges(std::string_view list) {
    std::string bytes(4, '\0');
    for (std::size_t i = 0; i < 4; ++i)
        bytes[i] = static_cast<char>(list.size() >> (8 * i));
    return bytes.append(list);
}

std::optional<std::string> decodePrivileges(std::string_view bytes) {
    if (bytes.size() < 4) return std::nullopt;
    std::uint32_t length = 0;
    for (std::size_t i = 0; i < 4; ++i)
        length |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
    // Compared against the bytes after the header so the subtraction cannot underflow; bytes past
    // the stated length are ignored.
    if (length > bytes.size() - 4) return std::nullopt;
    return std::string(bytes.substr(4, length));
}

} // namespace kivo::cache_layout
