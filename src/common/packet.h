#pragma once

#include "engine_error.h"
#include "field.h"
#include "value.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kivo {

class Dataset;
class TableData;

// Malformed or unsuitable packet bytes.
class PacketError : public EngineError {
public:
    using EngineError::EngineError;
};

struct PacketOptions {
    bool includeChangeLog = true;  // rows keep their pending state and originals; pending deletes are kept
    bool includeClientOnly = true; // client-only columns (never for the wire)
    bool onlyPending = false;      // a delta: only the rows with pending changes
};

// The table packet: column definitions, rows and the pending change log, in one byte format that the wire,
// the cache and private files share (docs/packet-format.md). A packet ends with the CRC-32 of the bytes
// before it, so that damaged or incomplete bytes are refused instead of read as other values.
std::string writePacket(const TableData& table, PacketOptions options = {});
std::string writePacket(const Dataset& ds, PacketOptions options = {});

// Replaces the dataset's rows (and change log) with the packet's. A dataset without fields takes the packet's
// columns; otherwise columns are matched by name and packet columns the dataset lacks are skipped.
void readPacket(Dataset& ds, std::string_view bytes);
// The same without copying: text values stay slices of the buffer, which lives as long as they do.
void readPacket(Dataset& ds, SharedBuffer& buffer);
void readPacketFile(Dataset& ds, const std::string& path);

// Adds the packet's visible rows without logging, skipping rows whose keyFields already exist.
std::size_t appendPacket(Dataset& ds, std::string_view bytes, std::string_view keyFields);

// The checksum that ends a packet: XXH3 (64 bits) of every byte before it.
std::uint64_t packetChecksum(std::string_view bytes);

struct PacketSummary {
    std::string tableName;
    std::vector<FieldDef> columns;
    std::size_t rows = 0;
    std::size_t pending = 0;
    bool hasChangeLog = false;
};
PacketSummary inspectPacket(std::string_view bytes);

} // namespace kivo
