#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kivo {

class Dataset;
class Storage;

// What a cached catalogue holds beside its five table streams, so that it is kept in step with the server
// without writing it whole after every save: the change stamp each table's rows are as of, the server's
// deltas since the tables were written (applied in order when the copy is read), and the pending changes
// saved just before an apply (made again on top). A copy written whole has none of them but its stamps.
namespace catalogue_journal {

using ChangeStamps = std::map<std::string, std::int64_t>; // by table name

struct TableDelta {
    std::string table;
    std::string packet; // the rows inserted or changed
    std::vector<std::int64_t> deleted;
};

std::optional<ChangeStamps> readStamps(Storage& catalogue); // nothing for a copy without
void writeStamps(Storage& catalogue, const ChangeStamps& stamps);

int deltaCount(Storage& catalogue);
std::int64_t journalBytes(Storage& catalogue); // the deltas' and pending changes' bytes
// Adds one set of deltas after those held; answers the bytes written.
std::int64_t appendDeltas(Storage& catalogue, const std::vector<TableDelta>& deltas);

// The table's pending changes (a packet written with its change log), in place of those saved before.
std::int64_t writePending(Storage& catalogue, const std::string& table, const std::string& pendingPacket);
std::size_t pendingRows(Storage& catalogue); // the rows the pending changes saved beside hold
void dropPending(Storage& catalogue);

// Brings a table read from its stream up to the journal: every delta in order, then the pending changes.
// Throws for a damaged stream.
void replay(Storage& catalogue, Dataset& table, const std::string& tableName, const char* keyField);

} // namespace catalogue_journal
} // namespace kivo
