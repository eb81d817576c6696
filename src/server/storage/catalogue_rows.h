#pragma once

#include "server/storage/server_storage.h"

#include <cstdint>
#include <string>

namespace kivo {

struct GeneratedTables;
class SqliteStore;

// Writes a new, empty catalogue inside the caller's transaction: its entry in catalogue 0 (replacing one
// left from an earlier catalogue of that number), its settings row and the root of its tree, all made by
// the given user. Refuses a catalogue that exists.
void writeNewCatalogue(ServerStorage& storage, int kdb, int user, const std::string& name, std::int64_t now);

// Adds generated catalogues (rows, settings rows and their entries in catalogue 0) to the database.
void storeGeneratedTables(SqliteStore& store, const GeneratedTables& tables);

} // namespace kivo
