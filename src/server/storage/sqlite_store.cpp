#include "server/storage/sqlite_store.h"

#include "common/catalogue_schema.h"
#include "common/dataset.h"

#include <algorithm>
#include <memory>
#include <sqlite3.h>

namespace kivo {
namespace {

const char* sqlType(FieldType t) {
    switch (t) {
    case FieldType::String:
        return "TEXT";
    case FieldType::Blob:
        return "BLOB";
    case FieldType::Float:
        return "REAL";
    default:
        return "INTEGER";
    }
}

// The fields a server table stores: the data fields of its catalogue table (no client-only, calculated or
// lookup fields).
std::vector<const FieldDef*> storedFields(const TableDef& def) {
    std::vector<const FieldDef*> out;
    for (const auto& f : def.fields)
        if (f.kind == FieldKind::Data) out.push_back(&f);
    return out;
}

struct Statement {
    sqlite3_stmt* s = nullptr;
    Statement(sqlite3* db, const std::string& sql) {
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK)
            throw StorageError(std::string("Storage statement failed: ") + sqlite3_errmsg(db));
    }
    ~Statement() { sqlite3_finalize(s); }
};

} // namespace

const std::vector<ServerTable>& serverTables() {
    using namespace catalogue;
    static const std::vector<ServerTable> tables = {
        {"RECORDS", &recordTable(), "dspRecord"},
        {"TREE", &treeTable(), "dspTree"},
        {"ATTACHMENT_DIC", &attachmentTable(), "dspAttachment"},
        {"ATTACH", &linkTable(), "dspAttach"},
        {"STATUS", &statusTable(), "dspStatus"},
        {"CATTABLE", &catTable(), "dspCatTable"},
        {"USERS", &userTable(), "dspUser"},
        {"RECORDLOG", &recordLogTable(), "dspRecordLog"},
    };
    return tables;
}

const ServerTable* serverTableForProvider(std::string_view provider) {
    for (const auto& t : serverTables())
        if (t.provider == provider) return &t;
    return nullptr;
}

SqliteStore::SqliteStore(const std::string& file) {
    if (sqlite3_open_v2(file.c_str(), &db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        const std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        throw StorageError("The database '" + file + "' cannot be opened: " + message);
    }
    sqlite3_busy_timeout(db_, 5000);
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA foreign_keys=ON");
}

SqliteStore::~SqliteStore() {
    sqlite3_close(db_);
}

void SqliteStore::exec(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error ? error : "unknown error";
        sqlite3_free(error);
        throw StorageError("Storage statement failed: " + message);
    }
}

void SqliteStore::begin() {
    exec("BEGIN IMMEDIATE");
}
void SqliteStore::commit() {
    exec("COMMIT");
}
void SqliteStore::rollback() {
    exec("ROLLBACK");
}

void SqliteStore::createSchema() {
    begin();
    try {
        for (const auto& t : serverTables()) {
            std::string sql = "CREATE TABLE IF NOT EXISTS " + t.name + " (";
            bool first = true;
            for (const FieldDef* f : storedFields(*t.def)) {
                sql += (first ? "" : ", ") + f->name + " " + sqlType(f->type);
                if (f->required) sql += " NOT NULL";
                first = false;
            }
            if (t.name == "RECORDLOG") {
                sql += ", PRIMARY KEY (LOG_ID))";
            } else {
                sql += ", PRIMARY KEY (ID))";
            }
            exec(sql);
        }
        exec("CREATE UNIQUE INDEX IF NOT EXISTS ATTACH_PAIR ON ATTACH (RECORD_ID, ATTACHMENT_ID)");
        exec("CREATE INDEX IF NOT EXISTS RECORDS_KDB ON RECORDS (KDB_ID, ID_NR)");
        exec("CREATE INDEX IF NOT EXISTS TREE_KDB ON TREE (KDB_ID, ID_NR)");
        exec("CREATE INDEX IF NOT EXISTS ATTACHMENT_KDB ON ATTACHMENT_DIC (KDB_ID, ID_NR)");
        exec("CREATE INDEX IF NOT EXISTS ATTACH_KDB ON ATTACH (KDB_ID)");
        exec("CREATE INDEX IF NOT EXISTS STATUS_KDB ON STATUS (KDB_ID)");
        exec("CREATE UNIQUE INDEX IF NOT EXISTS USERS_NAME ON USERS (USERNAME COLLATE NOCASE)");
        // The server's own tables.
        exec("CREATE TABLE IF NOT EXISTS USER_SECRETS (USER_ID INTEGER PRIMARY KEY REFERENCES USERS(ID) ON "
             "DELETE "
             "CASCADE, PASSWORD_HASH TEXT NOT NULL)");
        exec("CREATE TABLE IF NOT EXISTS RIGHTS (USER_ID INTEGER NOT NULL REFERENCES USERS(ID) ON DELETE "
             "CASCADE, "
             "KDB_ID INTEGER NOT NULL, RIGHTS INTEGER NOT NULL CHECK (RIGHTS BETWEEN -1 AND 4), PRIMARY KEY "
             "(USER_ID, "
             "KDB_ID))");
        exec("CREATE TABLE IF NOT EXISTS SERVER_SETTINGS (NAME TEXT PRIMARY KEY, VALUE TEXT)");
        exec("INSERT OR IGNORE INTO SERVER_SETTINGS (NAME, VALUE) VALUES ('SchemaVersion', '1')");
        commit();
    } catch (...) {
        rollback();
        throw;
    }
}

void SqliteStore::insertRows(const ServerTable& table, const Dataset& rows) {
    const auto fields = storedFields(*table.def);
    std::vector<int> columns;
    std::string sql = "INSERT INTO " + table.name + " (", values;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        sql += (i ? ", " : "") + fields[i]->name;
        values += i ? ", ?" : "?";
        columns.push_back(rows.fieldIndex(fields[i]->name));
    }
    sql += ") VALUES (" + values + ")";
    begin();
    try {
        Statement st(db_, sql);
        for (int r = 0; r < rows.recordCount(); ++r) {
            const RowRef row = rows.rowAt(r);
            for (std::size_t i = 0; i < fields.size(); ++i) {
                const Value& v = row.stored(columns[i]);
                const int p = static_cast<int>(i) + 1;
                if (v.isNull()) {
                    sqlite3_bind_null(st.s, p);
                } else if (fields[i]->type == FieldType::Blob) {
                    sqlite3_bind_blob64(st.s, p, v.rawText().data(), v.rawText().size(), SQLITE_TRANSIENT);
                } else if (v.isText()) {
                    sqlite3_bind_text64(st.s, p, v.rawText().data(), v.rawText().size(), SQLITE_TRANSIENT,
                                        SQLITE_UTF8);
                } else if (v.kind() == Value::Kind::Float) {
                    sqlite3_bind_double(st.s, p, v.rawFloat());
                } else {
                    sqlite3_bind_int64(st.s, p, v.rawInt());
                }
            }
            if (sqlite3_step(st.s) != SQLITE_DONE)
                throw StorageError("Row " + std::to_string(r + 1) + " of " + table.name +
                                   " refused: " + sqlite3_errmsg(db_));
            sqlite3_reset(st.s);
        }
        commit();
    } catch (...) {
        rollback();
        throw;
    }
}

void SqliteStore::loadRows(const ServerTable& table, Dataset& target, std::optional<int> kdb) {
    // The fields the target has (the catalogue list takes a part of the record fields).
    std::vector<const FieldDef*> fields;
    std::vector<int> columns;
    for (const FieldDef* f : storedFields(*table.def)) {
        const int column = target.findField(f->name);
        if (column < 0) continue;
        fields.push_back(f);
        columns.push_back(column);
    }
    if (fields.empty()) throw StorageError("The target of " + table.name + " has none of its fields");
    std::string sql = "SELECT ";
    for (std::size_t i = 0; i < fields.size(); ++i)
        sql += (i ? ", " : "") + fields[i]->name;
    sql += " FROM " + table.name;
    // The table's own fields decide whether it can be read per catalogue, whatever the target keeps.
    const auto all = storedFields(*table.def);
    const bool byCatalogue =
        kdb && std::any_of(all.begin(), all.end(), [](const FieldDef* f) { return f->name == "KDB_ID"; });
    if (byCatalogue) sql += " WHERE KDB_ID = ?";
    sql += table.name == "RECORDLOG" ? " ORDER BY LOG_ID" : " ORDER BY ID";
    Statement st(db_, sql);
    if (byCatalogue) sqlite3_bind_int(st.s, 1, *kdb);
    std::vector<std::unique_ptr<Value[]>> rows;
    int rc;
    while ((rc = sqlite3_step(st.s)) == SQLITE_ROW) {
        auto values = target.table()->newValues();
        for (std::size_t i = 0; i < fields.size(); ++i) {
            const int c = static_cast<int>(i);
            switch (sqlite3_column_type(st.s, c)) {
            case SQLITE_NULL:
                break;
            case SQLITE_INTEGER:
                values[columns[i]] = Value(static_cast<std::int64_t>(sqlite3_column_int64(st.s, c)));
                break;
            case SQLITE_FLOAT:
                values[columns[i]] = Value(sqlite3_column_double(st.s, c));
                break;
            default: {
                const auto* data = static_cast<const char*>(sqlite3_column_blob(st.s, c));
                values[columns[i]] = Value(std::string_view(
                    data ? data : "", static_cast<std::size_t>(sqlite3_column_bytes(st.s, c))));
            }
            }
        }
        rows.push_back(std::move(values));
    }
    if (rc != SQLITE_DONE)
        throw StorageError(std::string("Reading ") + table.name + " failed: " + sqlite3_errmsg(db_));
    target.emptyDataset();
    std::vector<TableData::LoadedRow> loaded;
    loaded.reserve(rows.size());
    for (auto& v : rows)
        loaded.push_back({RowState::Unmodified, std::move(v), nullptr, 0});
    target.table()->replaceAll(std::move(loaded));
}

long long SqliteStore::count(std::string_view table, std::optional<int> kdb) {
    bool known = false;
    for (const auto& t : serverTables())
        known = known || t.name == table;
    if (!known && table != "RIGHTS" && table != "USER_SECRETS")
        throw StorageError("No table " + std::string(table));
    Statement st(db_, "SELECT COUNT(*) FROM " + std::string(table) + (kdb ? " WHERE KDB_ID = ?" : ""));
    if (kdb) sqlite3_bind_int(st.s, 1, *kdb);
    if (sqlite3_step(st.s) != SQLITE_ROW) throw StorageError(sqlite3_errmsg(db_));
    return sqlite3_column_int64(st.s, 0);
}

} // namespace kivo
