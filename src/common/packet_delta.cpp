#include "common/packet_delta.h"

#include "common/dataset.h"
#include "common/engine_error.h"
#include "common/packet.h"
#include "common/scope_exit.h"

#include <algorithm>
#include <climits>
#include <map>
#include <set>
#include <unordered_map>

namespace kivo {

namespace {

// Reads a packet into an empty dataset with the fields of another.
void readApart(Dataset& apart, const Dataset& shape, std::string_view packet) {
    for (int f = 0; f < shape.fieldCount(); ++f)
        apart.addField(shape.schema()[f].def);
    readPacket(apart, packet);
}

// A small delta changes the rows where they are instead of building the table anew (which costs as much
// as a full load): when it deletes and changes rows, and inserts only rows whose keys come after every
// key held, the rows stay in key order as a full load gives them. Answers false when it cannot.
template <typename CopyOf>
bool mergeInPlace(Dataset& ds, Dataset& changed, const std::vector<std::int64_t>& deletedKeys, int key,
                  const CopyOf& copyOf) {
    TableData& table = *ds.table();
    const auto& held = table.natural().rows();
    const auto& incoming = changed.table()->natural().rows();
    if (incoming.size() + deletedKeys.size() > std::max<std::size_t>(64, held.size() / 8)) return false;
    std::unordered_map<std::int64_t, RowData*> byKey;
    byKey.reserve(held.size());
    std::int64_t last = INT64_MIN;
    for (RowData* row : held) {
        const std::int64_t k = row->cur[key].toInt();
        if (k <= last) return false; // not in key order: only a rebuild gives the full load's order
        last = k;
        byKey.emplace(k, row);
    }
    std::vector<RowData*> inserts;
    for (RowData* row : incoming) {
        const std::int64_t k = row->cur[key].toInt();
        if (byKey.count(k)) continue;
        if (k <= last) return false;
        last = k;
        inserts.push_back(row);
    }
    ds.cancel();
    const ControlsDisabled quiet(ds); // whoever follows the dataset hears of the merge once
    const bool logging = table.logChanges();
    table.setLogChanges(false);
    const auto restore = ScopeExit([&] { table.setLogChanges(logging); });
    for (const auto k : deletedKeys)
        if (const auto found = byKey.find(k); found != byKey.end()) {
            table.deleteRow(found->second);
            byKey.erase(found);
        }
    for (RowData* row : incoming)
        if (const auto found = byKey.find(row->cur[key].toInt()); found != byKey.end()) {
            table.updateRow(found->second, copyOf(row->cur.get()));
            byKey.erase(found);
        }
    // A full load leaves the client's own fields empty on every row.
    std::vector<int> clientFields;
    for (int f = 0; f < ds.fieldCount(); ++f)
        if (ds.schema()[f].def.kind == FieldKind::ClientOnly) clientFields.push_back(f);
    for (const auto& [k, row] : byKey)
        for (const int f : clientFields)
            if (!row->cur[f].isNull()) table.setClientValue(row, f, Value());
    for (RowData* row : inserts)
        table.insertRow(copyOf(row->cur.get()));
    return true;
}

} // namespace

void mergePacket(Dataset& ds, std::string_view changedRows, const std::vector<std::int64_t>& deletedKeys,
                 std::string_view keyField) {
    if (ds.changeCount() > 0)
        throw EngineError("Dataset '" + ds.name() + "' holds pending changes; a delta would drop them");
    const int key = ds.fieldIndex(keyField);
    // The packet is read apart first: bad bytes leave the dataset as it was.
    Dataset changed("delta");
    readApart(changed, ds, changedRows);

    TableData& table = *ds.table();
    std::vector<int> packetFields; // the fields a packet carries, which a full load sets
    for (int f = 0; f < ds.fieldCount(); ++f)
        if (ds.schema()[f].def.kind == FieldKind::Data) packetFields.push_back(f);
    const auto copyOf = [&](const Value* from) {
        auto values = table.newValues();
        for (const int f : packetFields)
            values[f] = from[f];
        return values;
    };
    if (mergeInPlace(ds, changed, deletedKeys, key, copyOf)) return;
    std::map<std::int64_t, std::unique_ptr<Value[]>> byKey;
    for (RowData* row : table.natural().rows())
        byKey[row->cur[key].toInt()] = copyOf(row->cur.get());
    for (const auto k : deletedKeys)
        byKey.erase(k);
    for (RowData* row : changed.table()->natural().rows())
        byKey[row->cur[key].toInt()] = copyOf(row->cur.get());

    std::vector<TableData::LoadedRow> rows;
    rows.reserve(byKey.size());
    for (auto& [k, values] : byKey)
        rows.push_back({RowState::Unmodified, std::move(values), nullptr, 0});
    ds.cancel();
    table.replaceAll(std::move(rows));
}

void replayChanges(Dataset& ds, std::string_view pendingRows, std::string_view keyField) {
    const int key = ds.fieldIndex(keyField);
    Dataset changes("pending");
    readApart(changes, ds, pendingRows);
    TableData& table = *ds.table();
    std::unordered_map<std::int64_t, RowData*> byKey;
    for (RowData* row : table.natural().rows())
        byKey.emplace(row->cur[key].toInt(), row);
    const auto valuesOf = [&](const Value* from, const Value* base) {
        auto values = base ? table.copyValues(base) : table.newValues();
        for (int f = 0; f < ds.fieldCount(); ++f)
            if (ds.schema()[f].def.kind == FieldKind::Data) values[f] = from[f];
        return values;
    };
    ds.cancel();
    const ControlsDisabled quiet(ds);
    const bool logging = table.logChanges();
    table.setLogChanges(true);
    const auto restore = ScopeExit([&] { table.setLogChanges(logging); });
    for (const auto& change : changes.delta()) {
        const Value* keyed = change.current ? change.current : change.original;
        const auto found = byKey.find(keyed[key].toInt());
        RowData* row = found == byKey.end() ? nullptr : found->second;
        switch (change.kind) {
        case UpdateKind::Delete:
            if (row) table.deleteRow(row);
            break;
        case UpdateKind::Modify:
            // A row gone meanwhile comes back as the user left it: the edit is not lost.
            if (row)
                table.updateRow(row, valuesOf(change.current, row->cur.get()));
            else
                table.insertRow(valuesOf(change.current, nullptr));
            break;
        case UpdateKind::Insert:
            if (!row) table.insertRow(valuesOf(change.current, nullptr));
            break;
        }
    }
}

} // namespace kivo
