/*
 * Writes catalogue rows into the server tables. writeNewCatalogue checks the number and name,
 * refuses a catalogue that already has a CATTABLE row or any TREE row, then writes an entry record
 * in catalogue 0, the CATTABLE row and the tree's root node, and stamps catalogue 0.
 * storeGeneratedTables bulk-inserts a generated set of six tables.
 */
#include "server/storage/catalogue_rows.h"

#include "common/catalogue_generator.h"
#include "common/composite_id.h"
#include "common/dataset.h"
#include "server/storage/sqlite_store.h"

namespace kivo {

namespace {
StoredRow makeRow(const ServerTable& table, std::initializer_list<std::pair<const char*, Value>> values) {
    // The row gets every stored field of the table; fields not named stay default-constructed
    // Values.
    StoredRow row(storedFields(*table.def).size());
    for (const auto& [name, value] : values)
        row[static_cast<std::size_t>(storedIndex(table, name))] = value;
    return row;
}
Value n(std::int64_t v) {
    return Value(v);
}
} // namespace

void writeNewCatalogue(ServerStorage& storage, int kdb, int user, const std::string& name, std::int64_t now) {
    // Catalogue 0 is refused here: it holds the entry records of all the others, like the one
    // written below.
    if (kdb < 1 || kdb > maxKdb)
        throw StorageError("Catalogue numbers are 1..511, not " + std::to_string(kdb));
    if (name.size() > 120) throw StorageError("A catalogue name takes at most 120 bytes");
    const ServerTable& records = serverTable("RECORDS");
    const ServerTable& catalogues = serverTable("CATTABLE");
    const ServerTable& tree = serverTable("TREE");
    // All checks come before any write, so a refused call leaves the tables as they were.
    if (storage.findRow(catalogues, n(kdb)) || storage.anyRowWith(tree, "KDB_ID", n(kdb)))
        throw StorageError("The catalogue #" + std::to_string(kdb) + " exists already");
    const Value entryId = n(composeId(0, user, kdb));
    // Any leftover record under this composed id is removed first, so the insert cannot collide
    // with it.
    storage.deleteRow(records, entryId);
    storage.insertRow(records, makeRow(records, {{"ID", entryId},
                                                 {"KDB_ID", n(0)},
                                                 {"ORIG_ID", n(user)},
                                                 {"ID_NR", n(kdb)},
                                                 {"TOPIC", Value(name)},
                                                 {"CREATIONDATE", n(now)},
                                                 {"STATUS", n(0)},
                                                 {"USEDUEDATE", n(0)}}));
    storage.insertRow(
        catalogues,
        makeRow(catalogues,
                {{"ID", n(kdb)}, {"NAME", Value(name)}, {"VERSION", n(0)}, {"LASTACCESS", n(now)}}));
    // The root node sits at level 0 with parent 0, and its DATASET ties it to the catalogue and
    // user.
    storage.insertRow(tree, makeRow(tree, {{"ID", n(composeTreeRowId(kdb, user, 0))},
                                           {"KDB_ID", n(kdb)},
                                           {"ORIG_ID", n(user)},
                                           {"ID_NR", n(0)},
                                           {"NAME", Value(name)},
                                           {"TREE_LEVEL", n(0)},
                                           {"SORT_NR", n(0)},
                                           {"LEAF", n(0)},
                                           {"PARENT", n(0)},
                                           {"DATASET", n(categoryValue(kdb, user))},
                                           {"FLAGS", n(0)}}));
    // The entry record was written to catalogue 0, so that catalogue is the one stamped.
    storage.stampCatalogue(0, now);
}

void storeGeneratedTables(SqliteStore& store, const GeneratedTables& tables) {
    // Inserted in this order; each of the six tables must be set, since the pointer is
    // dereferenced unchecked.
    for (auto [table, rows] : {std::pair{"RECORDS", tables.records.get()},
                               {"TREE", tables.tree.get()},
                               {"ATTACHMENT_DIC", tables.attachments.get()},
                               {"ATTACH", tables.links.get()},
                               {"STATUS", tables.statuses.get()},
                               {"CATTABLE", tables.catTable.get()}})
        store.insertRows(serverTable(table), *rows);
}

} // namespace kivo
