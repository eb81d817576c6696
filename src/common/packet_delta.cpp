#include "common/packet_delta.h"

#include "common/dataset.h"
#include "common/engine_error.h"
#include "common/packet.h"

#include <map>
#include <set>

namespace kivo {

void mergePacket(Dataset& ds, std::string_view changedRows, const std::vector<std::int64_t>& deletedKeys,
                 std::string_view keyField) {
    if (ds.changeCount() > 0)
        throw EngineError("Dataset '" + ds.name() + "' holds pending changes; a delta would drop them");
    const int key = ds.fieldIndex(keyField);
    // The packet is read apart first: bad bytes leave the dataset as it was.
    Dataset changed("delta");
    for (int f = 0; f < ds.fieldCount(); ++f)
        changed.addField(ds.schema()[f].def);
    readPacket(changed, changedRows);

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

} // namespace kivo
