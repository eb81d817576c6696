#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace kivo {

class Dataset;
struct TableDef;

class StorageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A catalogue table as the server keeps it: its SQL table and the definition of its fields.
struct ServerTable {
    std::string name;     // the SQL table, e.g. "RECORDS"
    const TableDef* def;  // the catalogue table it delivers
    std::string provider; // the provider that serves it, e.g. "dspRecord"
};
const std::vector<ServerTable>& serverTables();
const ServerTable* serverTableForProvider(std::string_view provider);

// The server's storage in one SQLite file: the catalogue tables, and the server's own tables (users'
// password hashes, rights, sessions, settings). All statements take their values as parameters.
class SqliteStore {
public:
    explicit SqliteStore(const std::string& file); // made when missing
    ~SqliteStore();
    SqliteStore(const SqliteStore&) = delete;
    SqliteStore& operator=(const SqliteStore&) = delete;

    // Creates every table that is missing; safe to run on an existing database.
    void createSchema();

    // Adds the rows of the dataset's view to the table, in one transaction.
    void insertRows(const ServerTable& table, const Dataset& rows);
    // Replaces the target's rows with the table's rows (of one catalogue when kdb is given).
    void loadRows(const ServerTable& table, Dataset& target, std::optional<int> kdb = std::nullopt);
    long long count(std::string_view table, std::optional<int> kdb = std::nullopt);

    void begin();
    void commit();
    void rollback();
    sqlite3* handle() { return db_; }

private:
    void exec(const std::string& sql);
    sqlite3* db_ = nullptr;
};

} // namespace kivo
