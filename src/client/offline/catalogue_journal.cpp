/*
 * Keeps a cached catalogue's journal as plain streams beside its table streams: a "changeStamps"
 * text, numbered delta sets holding rows packets with their deleted keys, and one "pending
 * <table>" packet per table. appendDeltas numbers each new set one past the highest that
 * deltaCount finds. replay walks the sets from 1 up to that number and then makes the pending
 * changes again, so sets are applied in the order they were written. Journal streams are found by
 * their name prefixes, so other streams in the same storage are left alone.
 */
#include "client/offline/catalogue_journal.h"

#include "client/offline/storage.h"
#include "common/key_list.h"
#include "common/packet.h"
#include "common/packet_delta.h"

#include <algorithm>
#include <cstdio>

namespace kivo::catalogue_journal {

namespace {

constexpr StorageMode readOnly{StorageAccess::Read, StorageShare::Exclusive, false, false};
constexpr StorageMode created{StorageAccess::ReadWrite, StorageShare::Exclusive, false, true};
constexpr const char* stampsStream = "changeStamps";
constexpr const char* deltaPrefix = "delta ";
constexpr const char* pendingPrefix = "pending ";

bool startsWith(const std::string& s, const char* prefix) {
    // rfind starting at position 0 can only match at the start, so this is a prefix test.
    return s.rfind(prefix, 0) == 0;
}

// "delta 0007 cdsRecord" and "delta 0007 cdsRecord deleted": set 7 of the deltas.
std::string deltaName(int set, const std::string& table, bool deleted) {
    char number[16];
    std::snprintf(number, sizeof number, "%04d", set);
    return deltaPrefix + std::string(number) + " " + table + (deleted ? " deleted" : "");
}

int setOf(const std::string& stream) {
    try {
        // stoi stops at the space after the number: "delta 0007 cdsRecord" gives 7, and a name
        // with no number gives 0.
        return std::stoi(stream.substr(std::char_traits<char>::length(deltaPrefix)));
    } catch (const std::exception&) {
        return 0;
    }
}

} // namespace

std::optional<ChangeStamps> readStamps(Storage& catalogue) {
    if (!catalogue.hasStream(stampsStream)) return std::nullopt;
    // "table=stamp;" for each table
    const std::string text = catalogue.openStream(stampsStream, readOnly)->readAll();
    ChangeStamps stamps;
    std::size_t at = 0;
    while (at < text.size()) {
        const auto end = text.find(';', at);
        const auto equals = text.find('=', at);
        // Any malformed entry discards all the stamps, e.g. trailing text without ';' or "a;b=1;",
        // where the '=' found lies past the first ';'. An empty stream gives an empty map, not
        // nothing.
        if (end == std::string::npos || equals == std::string::npos || equals > end) return std::nullopt;
        try {
            stamps[text.substr(at, equals - at)] = std::stoll(text.substr(equals + 1, end - equals - 1));
        } catch (const std::exception&) {
            return std::nullopt;
        }
        at = end + 1;
    }
    return stamps;
}

void writeStamps(Storage& catalogue, const ChangeStamps& stamps) {
    std::string text;
    // The map yields the entries in table-name order, and the stream is made anew on each write.
    for (const auto& [table, stamp] : stamps)
        text += table + "=" + std::to_string(stamp) + ";";
    catalogue.openStream(stampsStream, created)->writeAll(text);
}

int deltaCount(Storage& catalogue) {
    int sets = 0;
    for (const auto& stream : catalogue.streamNames())
        if (startsWith(stream, deltaPrefix)) sets = std::max(sets, setOf(stream));
    return sets;
}

std::int64_t journalBytes(Storage& catalogue) {
    std::int64_t bytes = 0;
    for (const auto& stream : catalogue.streamNames())
        if (startsWith(stream, deltaPrefix) || startsWith(stream, pendingPrefix))
            bytes += static_cast<std::int64_t>(catalogue.streamSize(stream));
    return bytes;
}

std::int64_t appendDeltas(Storage& catalogue, const std::vector<TableDelta>& deltas) {
    // With an empty list nothing is written, so the next call uses the same set number.
    const int set = deltaCount(catalogue) + 1;
    std::int64_t bytes = 0;
    for (const auto& delta : deltas) {
        const std::string deleted = encodeKeyList(delta.deleted);
        catalogue.openStream(deltaName(set, delta.table, false), created)->writeAll(delta.packet);
        // The deleted-key stream is written for every table in the set, so replay can open it
        // beside each rows stream it finds.
        catalogue.openStream(deltaName(set, delta.table, true), created)->writeAll(deleted);
        bytes += static_cast<std::int64_t>(delta.packet.size() + deleted.size());
    }
    return bytes;
}

std::int64_t writePending(Storage& catalogue, const std::string& table, const std::string& pendingPacket) {
    catalogue.openStream(pendingPrefix + table, created)->writeAll(pendingPacket);
    return static_cast<std::int64_t>(pendingPacket.size());
}

std::size_t pendingRows(Storage& catalogue) {
    std::size_t rows = 0;
    for (const auto& stream : catalogue.streamNames())
        if (startsWith(stream, pendingPrefix))
            rows += inspectPacket(catalogue.openStream(stream, readOnly)->readAll()).pending;
    return rows;
}

void dropPending(Storage& catalogue) {
    for (const auto& stream : catalogue.streamNames())
        if (startsWith(stream, pendingPrefix)) catalogue.deleteElement(stream);
}

void replay(Storage& catalogue, Dataset& table, const std::string& tableName, const char* keyField) {
    const auto streams = catalogue.streamNames();
    const int sets = deltaCount(catalogue);
    for (int set = 1; set <= sets; ++set) {
        const std::string rows = deltaName(set, tableName, false);
        // Sets that did not touch this table are skipped; the stream list is taken once, before
        // the loop.
        if (std::find(streams.begin(), streams.end(), rows) == streams.end()) continue;
        mergePacket(table, catalogue.openStream(rows, readOnly)->readAll(),
                    decodeKeyList(catalogue.openStream(deltaName(set, tableName, true), readOnly)->readAll()),
                    keyField);
    }
    // The pending changes go after every delta, so they are made on top of the server's latest
    // rows.
    const std::string pending = pendingPrefix + tableName;
    if (std::find(streams.begin(), streams.end(), pending) != streams.end())
        replayChanges(table, catalogue.openStream(pending, readOnly)->readAll(), keyField);
}

} // namespace kivo::catalogue_journal
