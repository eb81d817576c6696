/*
 * Reads a file's header and allocation structures to report a structural problem before anything
 * else parses the file. Returns an empty string when the file cannot be opened, is shorter than
 * the header, lacks the signature, or passes every check. SectorReader maps sector numbers to file
 * offsets with zero padding. The checks run in order: sector size, allocation table count, the
 * extension chain, root entry siblings, and the directory chain length.
 */
#include "common/compound_file_check.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <vector>

namespace kivo {
namespace {

constexpr std::size_t headerSize = 512;
constexpr std::size_t directoryEntrySize = 128;
constexpr std::size_t headerFatSlots = 109;
constexpr unsigned char signature[] = {0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1};

std::uint32_t le32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

class SectorReader {
public:
    // Sector 0 starts after the header, or after one whole sector when sectors are larger than 512
    // bytes.
    SectorReader(std::ifstream& in, std::uint64_t fileSize, std::size_t sectorSize)
        : in_(in), fileSize_(fileSize), sectorSize_(sectorSize), first_(std::max(headerSize, sectorSize)) {}

    std::uint64_t sectors() const {
        // A partial last sector counts as a whole one. Example: a 1536-byte file with 512-byte
        // sectors gives (1024 + 511) / 512 = 2.
        return fileSize_ > first_ ? (fileSize_ - first_ + sectorSize_ - 1) / sectorSize_ : 0;
    }
    // The sector's bytes, zeros past the end of the file; false when it lies outside the file.
    bool read(std::uint32_t sector, std::vector<unsigned char>& bytes) {
        if (sector >= sectors()) return false;
        bytes.assign(sectorSize_, 0);
        // Clears the error flags left by a short read at the end of the file, which would
        // otherwise make the seek fail.
        in_.clear();
        in_.seekg(static_cast<std::streamoff>(first_ + std::uint64_t{sector} * sectorSize_));
        in_.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(sectorSize_));
        return true;
    }

private:
    std::ifstream& in_;
    std::uint64_t fileSize_;
    std::size_t sectorSize_;
    std::uint64_t first_;
};

} // namespace

std::string compoundFileProblem(const std::string& fileName) {
    std::ifstream in(fileName, std::ios::binary | std::ios::ate);
    if (!in) return {};
    const auto fileSize = static_cast<std::uint64_t>(in.tellg());
    unsigned char header[headerSize] = {};
    in.seekg(0);
    if (fileSize < headerSize || !in.read(reinterpret_cast<char*>(header), headerSize) ||
        std::memcmp(header, signature, sizeof signature) != 0)
        return {};

    const unsigned shift = static_cast<unsigned>(header[0x1E]) | static_cast<unsigned>(header[0x1F]) << 8;
    // The sector size is 1 << shift, so only sizes from 128 bytes to 64 KiB are accepted.
    if (shift < 7 || shift > 16) return "unsupported sector size";
    const std::size_t sectorSize = std::size_t{1} << shift;
    const std::size_t perSector = sectorSize / 4;
    SectorReader reader(in, fileSize, sectorSize);
    const std::uint64_t sectors = reader.sectors();

    // Every allocation table sector covers perSector sectors: more of them than twice the file needs is a
    // lie.
    const std::uint32_t fatCount = le32(header + 0x2C);
    // Checked before any table is read, so the loops and the reserve stay bounded by the file's
    // size. Example: 1000 sectors with 128 entries per sector allow up to 2 * 8 + 8 = 24.
    if (fatCount > 2 * ((sectors + perSector - 1) / perSector) + 8)
        return "allocation table larger than the file";

    std::vector<std::uint32_t> fatSectors;
    for (std::size_t i = 0; i < headerFatSlots && fatSectors.size() < fatCount; ++i)
        fatSectors.push_back(le32(header + 0x4C + 4 * i));
    std::vector<unsigned char> bytes;
    std::uint32_t extension = le32(header + 0x44);
    // Each extension sector holds perSector - 1 table sector numbers, and its last four bytes link
    // to the next one. The hop limit stops a cyclic chain.
    for (std::uint64_t hops = 0; fatSectors.size() < fatCount; ++hops) {
        if (hops > sectors || !reader.read(extension, bytes)) return "allocation table outside the file";
        for (std::size_t i = 0; i + 1 < perSector && fatSectors.size() < fatCount; ++i)
            fatSectors.push_back(le32(bytes.data() + 4 * i));
        extension = le32(bytes.data() + sectorSize - 4);
    }

    std::vector<std::uint32_t> fat;
    fat.reserve(fatSectors.size() * perSector);
    for (const std::uint32_t sector : fatSectors) {
        if (!reader.read(sector, bytes)) return "allocation table outside the file";
        for (std::size_t i = 0; i < perSector; ++i)
            fat.push_back(le32(bytes.data() + 4 * i));
    }

    // The root entry has no siblings; libgsf would read them as entries without a parent and never free them.
    constexpr std::uint32_t noEntry = 0xFFFFFFFF;
    if (reader.read(le32(header + 0x30), bytes) &&
        (le32(bytes.data() + 0x44) != noEntry || le32(bytes.data() + 0x48) != noEntry))
        return "root entry with siblings";

    // The directory's sector chain, each sector counted once.
    const std::size_t entriesPerSector = sectorSize / directoryEntrySize;
    std::vector<bool> seen(fat.size(), false);
    std::size_t entries = 0;
    // The seen flags stop a cyclic chain. Any link at or above fat.size() ends the walk.
    for (std::uint32_t sector = le32(header + 0x30); sector < fat.size() && !seen[sector];
         sector = fat[sector]) {
        seen[sector] = true;
        entries += entriesPerSector;
        if (entries > maxDirectoryEntries) return "too many directory entries";
    }
    return {};
}

} // namespace kivo
