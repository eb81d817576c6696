#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kivo {

class Dataset;

// Brings a dataset's rows up to date with a change delta: the rows of the packet replace the rows of the
// same key or join them, and the rows whose key was deleted go. The result is what reading the whole
// packet would give: the rows in key order, only the packet's fields set (client-only fields empty).
// The dataset must hold no pending changes (they would be lost); throws EngineError then, PacketError for
// a damaged packet, and leaves the dataset as it was either way.
void mergePacket(Dataset& ds, std::string_view changedRows, const std::vector<std::int64_t>& deletedKeys,
                 std::string_view keyField);

// Makes the changes of a packet written with its change log (onlyPending) again on the dataset's rows, as
// logged changes: the rows it modified or deleted are found by key, its inserts are added. What a pending
// packet saved beside a copy of the rows gives back. Throws PacketError for a damaged packet (nothing
// changed then).
void replayChanges(Dataset& ds, std::string_view pendingRows, std::string_view keyField);

} // namespace kivo
