/*
 * SqliteStore keeps the server's catalogue tables and its own state in one SQLite file, through
 * cached prepared statements. createSchema() builds the tables from the catalogue definitions,
 * along with the change counter, DELETED_ROWS and the triggers that number every write. The
 * methods that write rows stamp each one with changeNumber(), so clients can fetch deltas with
 * loadRows(), deletedKeys() and the record log summary calls. transactionChange_ holds the number
 * of the open transaction; begin, commit and rollback clear it. Methods that open their own
 * StorageTransaction must be called outside a transaction, because a nested BEGIN fails.
 */
#include "server/storage/sqlite_store.h"

#include "common/catalogue_schema.h"
#include "common/dataset.h"
#include "server/storage/record_log_summary.h"
#include "server/storage/sqlite_statement.h"

#include <algorithm>
#include <memory>
#include <sqlite3.h>

namespace kivo {
namespace {

// Any field type not listed here, including every non-string and non-float kind, is stored as
// INTEGER.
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

// Names come in the order given and are joined with commas; an empty list gives an empty string.
std::string columnList(const std::vector<const FieldDef*>& fields) {
    std::string out;
    for (std::size_t i = 0; i < fields.size(); ++i)
        out += (i ? ", " : "") + fields[i]->name;
    return out;
}

// Only stored (data) fields count, so calculated or lookup fields of that name do not.
bool hasField(const TableDef& def, std::string_view name) {
    const auto fields = storedFields(def);
    return std::any_of(fields.begin(), fields.end(), [&](const FieldDef* f) { return f->name == name; });
}

} // namespace

// Keeps the order of def.fields, and storedIndex() counts the same way.
std::vector<const FieldDef*> storedFields(const TableDef& def) {
    std::vector<const FieldDef*> out;
    for (const auto& f : def.fields)
        if (f.kind == FieldKind::Data) out.push_back(&f);
    return out;
}

// Only data fields advance the index. With fields A (data), B (calculated) and C (data), "C" gets
// 1, which is its place in storedFields().
int storedIndex(const ServerTable& table, std::string_view field) {
    int index = 0;
    for (const auto& f : table.def->fields) {
        if (f.kind != FieldKind::Data) continue;
        if (f.name == field) return index;
        ++index;
    }
    return -1;
}

const std::vector<ServerTable>& serverTables() {
    using namespace catalogue;
    // Built once on the first call and never changed, so the pointers and references handed out by
    // the lookups below stay valid.
    static const std::vector<ServerTable> tables = {
        {"RECORDS", &recordTable(), "dspRecord", "ID"},
        {"TREE", &treeTable(), "dspTree", "ID"},
        {"ATTACHMENT_DIC", &attachmentTable(), "dspAttachment", "ID"},
        {"ATTACH", &linkTable(), "dspAttach", "ID"},
        {"STATUS", &statusTable(), "dspStatus", "ID"},
        {"CATTABLE", &catTable(), "dspCatTable", "ID"},
        {"USERS", &userTable(), "dspUser", "ID"},
        {"RECORDLOG", &recordLogTable(), "dspRecordLog", "LOG_ID"},
    };
    return tables;
}

const ServerTable* serverTableForProvider(std::string_view provider) {
    for (const auto& t : serverTables())
        if (t.provider == provider) return &t;
    return nullptr;
}

const ServerTable& serverTable(std::string_view name) {
    for (const auto& t : serverTables())
        if (t.name == name) return t;
    // An unknown name throws; serverTableForProvider() returns null instead.
    throw StorageError("No table " + std::string(name));
}

SqliteStore::SqliteStore(const std::string& file) {
    // FULLMUTEX makes SQLite serialize use of the one connection across threads. A failed open can
    // still leave a handle, so the handle is closed before throwing.
    if (sqlite3_open_v2(file.c_str(), &db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        const std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        throw StorageError("The database '" + file + "' cannot be opened: " + message);
    }
    // For up to 5000 ms, a statement waits for another connection's lock before failing as busy.
    sqlite3_busy_timeout(db_, 5000);
    statements_ = std::make_unique<StatementCache>(db_);
    try {
        // In WAL mode, readers go on while one writer holds the lock.
        exec("PRAGMA journal_mode=WAL");
        exec("PRAGMA synchronous=NORMAL");
        // A large apply stays in memory until its commit instead of spilling pages to the log midway.
        exec("PRAGMA cache_size=-65536");
        // Foreign keys are needed for the ON DELETE CASCADE of USER_SECRETS and RIGHTS when a user
        // is deleted.
        exec("PRAGMA foreign_keys=ON");
    } catch (...) {
        sqlite3_close(db_);
        throw;
    }
}

SqliteStore::~SqliteStore() {
    // The cached statements are finalized first, because SQLite does not close a connection that
    // still has unfinalized statements.
    statements_.reset();
    sqlite3_close(db_);
}

// Runs SQL text directly, without the cache. It is used for schema statements and transaction
// control, where the text may hold several statements.
void SqliteStore::exec(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error ? error : "unknown error";
        sqlite3_free(error);
        throw StorageError("Storage statement failed: " + message);
    }
}

// Steps a cached statement once; any result rows are ignored.
void SqliteStore::run(const std::string& sql) {
    Statement st(*statements_, sql);
    st.row();
}

void SqliteStore::begin() {
    // IMMEDIATE takes the write lock at once, so a busy database fails here rather than at a later
    // write. Clearing transactionChange_ makes the first write draw a fresh number.
    exec("BEGIN IMMEDIATE");
    transactionChange_ = 0;
}
void SqliteStore::commit() {
    exec("COMMIT");
    transactionChange_ = 0;
}
void SqliteStore::rollback() {
    transactionChange_ = 0;
    // ROLLBACK is issued only while a transaction is still open, so calling this when SQLite has
    // already ended the transaction does no harm.
    if (!sqlite3_get_autocommit(db_)) exec("ROLLBACK");
}
void SqliteStore::savepoint() {
    // Outside a transaction, a savepoint starts one itself; releaseSavepoint() takes that case
    // into account.
    run("SAVEPOINT row_change");
}
void SqliteStore::releaseSavepoint() {
    run("RELEASE row_change");
    if (sqlite3_get_autocommit(db_)) transactionChange_ = 0; // the save point was the transaction
}
void SqliteStore::rollbackToSavepoint() {
    // ROLLBACK TO leaves the savepoint open, so RELEASE follows to remove it.
    run("ROLLBACK TO row_change");
    run("RELEASE row_change");
    transactionChange_ = 0; // the counter's step may have been undone with the row: draw again
}

// The rows one transaction writes share one change number, drawn when the first is written: the rows a
// client read before the transaction are all numbered lower, those after it no higher than the counter.
std::int64_t SqliteStore::changeNumber() {
    // Outside a transaction each statement is one: it draws a number of its own.
    const bool inTransaction = !sqlite3_get_autocommit(db_);
    // Later writes in a transaction reuse its number. For example, with the counter at 41, the
    // first write moves it to 42 and stores 42, and every later write in that transaction returns
    // 42 without touching the counter.
    if (inTransaction && transactionChange_ != 0) return transactionChange_;
    run("UPDATE CHANGE_COUNTER SET SEQ = SEQ + 1");
    // The number is read back through changeStamp(), so it always comes from the counter itself.
    // Since the counter starts at 0 and grows first, the number is never 0.
    const std::int64_t number = changeStamp().current;
    transactionChange_ = inTransaction ? number : 0;
    return number;
}

bool SqliteStore::columnMissing(const std::string& table, const std::string& column) {
    Statement st(*statements_, "SELECT COUNT(*), SUM(name = ?) FROM pragma_table_info(?)");
    st.bindText(1, column).bindText(2, table);
    st.row();
    return st.integer(0) > 0 && st.integer(1) == 0;
}

// Every catalogue table's rows carry the number of their last change (CHANGE_SEQ), and deleted rows are
// remembered in DELETED_ROWS. The store's own inserts and updates write the number with the row; triggers
// number what any other statement inserts or updates (so that no way of writing can miss it) and
// remember deletions under the counter's current number: whatever deletes catalogue rows draws the
// transaction's number first (changeNumber()). Numbers come from the one counter in CHANGE_COUNTER and
// only grow.
void SqliteStore::createChangeTracking() {
    // The CHECK allows only one row, the one with ONLY_ROW = 1.
    exec("CREATE TABLE IF NOT EXISTS CHANGE_COUNTER (ONLY_ROW INTEGER PRIMARY KEY CHECK (ONLY_ROW = 1), "
         "SEQ INTEGER NOT NULL, FORGOTTEN_UP_TO INTEGER NOT NULL)");
    // OR IGNORE keeps the counter's current values when the database is opened again.
    exec("INSERT OR IGNORE INTO CHANGE_COUNTER (ONLY_ROW, SEQ, FORGOTTEN_UP_TO) VALUES (1, 0, 0)");
    // Rights decide which rows a user sees: a copy older than their last change is sent whole.
    if (columnMissing("CHANGE_COUNTER", "RIGHTS_CHANGED_AT"))
        exec("ALTER TABLE CHANGE_COUNTER ADD COLUMN RIGHTS_CHANGED_AT INTEGER NOT NULL DEFAULT 0");
    // Every change to RIGHTS moves the counter on and records the new number. In an UPDATE, SEQ +
    // 1 reads the old SEQ, so for example SEQ 10 gives SEQ 11 and RIGHTS_CHANGED_AT 11.
    // changeStamp()'s deltaBase then rises to 11, so every older copy is sent whole.
    for (const char* event : {"INSERT", "UPDATE", "DELETE"}) {
        // Triggers are dropped and made again at each start, so their text always follows the
        // table list and keys above.
        exec(std::string("DROP TRIGGER IF EXISTS RIGHTS_") + event);
        exec(std::string("CREATE TRIGGER RIGHTS_") + event + " AFTER " + event +
             " ON RIGHTS BEGIN UPDATE CHANGE_COUNTER SET SEQ = SEQ + 1, RIGHTS_CHANGED_AT = SEQ + 1; END");
    }
    // KDB_ID stays NULL for rows of no catalogue (users), and deletedKeys() sends those rows to
    // every catalogue filter.
    exec("CREATE TABLE IF NOT EXISTS DELETED_ROWS (TABLE_NAME TEXT NOT NULL, ROW_KEY INTEGER NOT NULL, "
         "KDB_ID INTEGER, SEQ INTEGER NOT NULL, DELETED_AT INTEGER NOT NULL)");
    exec("CREATE INDEX IF NOT EXISTS DELETED_ROWS_SEQ ON DELETED_ROWS (TABLE_NAME, SEQ)");
    exec("DROP INDEX IF EXISTS DELETED_ROWS_AGE"); // forgetting scans once an hour; writes stay cheap
    for (const auto& t : serverTables()) {
        // Older databases get the column with 0, so their existing rows count as changed before
        // any delta base.
        if (columnMissing(t.name, "CHANGE_SEQ"))
            exec("ALTER TABLE " + t.name + " ADD COLUMN CHANGE_SEQ INTEGER NOT NULL DEFAULT 0");
        exec("CREATE INDEX IF NOT EXISTS " + t.name + "_CHANGES ON " + t.name + " (CHANGE_SEQ)");
        // The catalogue a deleted row belonged to: its KDB_ID, a settings row's own ID, none for users.
        const std::string catalogueOf = hasField(*t.def, "KDB_ID") ? "OLD.KDB_ID"
                                        : t.name == "CATTABLE"     ? "OLD.ID"
                                                                   : "NULL";
        const std::string next = "UPDATE CHANGE_COUNTER SET SEQ = SEQ + 1;";
        const std::string current = "(SELECT SEQ FROM CHANGE_COUNTER)";
        const std::string stamp =
            "UPDATE " + t.name + " SET CHANGE_SEQ = " + current + " WHERE rowid = NEW.rowid;";
        exec("DROP TRIGGER IF EXISTS " + t.name + "_INSERTED");
        // The store's own inserts bind a nonzero CHANGE_SEQ and so skip this trigger. Any other
        // insert leaves the default 0, and the trigger then draws a new number and stamps the row
        // with it.
        exec("CREATE TRIGGER " + t.name + "_INSERTED AFTER INSERT ON " + t.name +
             " WHEN NEW.CHANGE_SEQ = 0 BEGIN " + next + stamp + " END");
        exec("DROP TRIGGER IF EXISTS " + t.name + "_CHANGED");
        // The trigger fires only when the update left CHANGE_SEQ as it was. Its own stamp sets a
        // higher number, so it does not meet its WHEN again.
        exec("CREATE TRIGGER " + t.name + "_CHANGED AFTER UPDATE ON " + t.name +
             " WHEN NEW.CHANGE_SEQ = OLD.CHANGE_SEQ BEGIN " + next + stamp + " END");
        exec("DROP TRIGGER IF EXISTS " + t.name + "_DELETED");
        // The deletion is recorded under the counter's current number, not a new one. DELETED_AT
        // is in seconds since 1970, the same unit that forgetDeletionsBefore() compares.
        exec("CREATE TRIGGER " + t.name + "_DELETED AFTER DELETE ON " + t.name + " BEGIN " +
             "INSERT INTO DELETED_ROWS (TABLE_NAME, ROW_KEY, KDB_ID, SEQ, DELETED_AT) VALUES ('" + t.name +
             "', OLD." + t.key + ", " + catalogueOf + ", " + current +
             ", CAST(strftime('%s', 'now') AS INTEGER)); END");
    }
}

ChangeStamp SqliteStore::changeStamp() {
    // deltaBase is the larger of the last forgotten deletion and the last rights change. For
    // example, FORGOTTEN_UP_TO 30 and RIGHTS_CHANGED_AT 45 give 45.
    Statement st(*statements_, "SELECT SEQ, MAX(FORGOTTEN_UP_TO, RIGHTS_CHANGED_AT) FROM CHANGE_COUNTER "
                               "WHERE ONLY_ROW = 1");
    if (!st.row()) return {};
    return {st.integer(0), st.integer(1)};
}

std::vector<std::int64_t> SqliteStore::deletedKeys(const ServerTable& table, const std::vector<int>* kdbs,
                                                   std::int64_t since) {
    // DISTINCT because a key can be deleted, inserted again and deleted again, which leaves two
    // DELETED_ROWS entries.
    std::string sql = "SELECT DISTINCT ROW_KEY FROM DELETED_ROWS WHERE TABLE_NAME = ? AND SEQ > ?";
    if (kdbs) {
        // Rows with no catalogue pass every catalogue filter; the catalogue parameters start at 3.
        sql += " AND (KDB_ID IS NULL OR KDB_ID IN (";
        for (std::size_t i = 0; i < kdbs->size(); ++i)
            sql += i ? ", ?" : "?";
        sql += "))";
    }
    Statement st(*statements_, sql);
    st.bindText(1, table.name);
    st.bind(2, since);
    if (kdbs)
        for (std::size_t i = 0; i < kdbs->size(); ++i)
            st.bind(static_cast<int>(i) + 3, std::int64_t{(*kdbs)[i]});
    std::vector<std::int64_t> keys;
    while (st.row())
        keys.push_back(st.integer(0));
    return keys;
}

void SqliteStore::forgetDeletionsBefore(std::int64_t unixSeconds) {
    StorageTransaction transaction(*this);
    {
        // FORGOTTEN_UP_TO rises to the highest number among the deletions about to be dropped, so
        // a copy older than that is sent whole instead of missing a deletion. MAX keeps it from
        // going down, and COALESCE gives 0 when nothing is old enough.
        Statement forgotten(*statements_,
                            "UPDATE CHANGE_COUNTER SET FORGOTTEN_UP_TO = MAX(FORGOTTEN_UP_TO, "
                            "COALESCE((SELECT MAX(SEQ) FROM DELETED_ROWS WHERE DELETED_AT < ?), 0))");
        forgotten.bind(1, unixSeconds);
        forgotten.row();
        // The inner block resets both statements and returns them to the cache before the commit.
        Statement drop(*statements_, "DELETE FROM DELETED_ROWS WHERE DELETED_AT < ?");
        drop.bind(1, unixSeconds);
        drop.row();
    }
    transaction.commit();
}

void SqliteStore::createSchema() {
    // The whole schema is made in one transaction, so a failure leaves no half-made schema; in
    // SQLite, CREATE and ALTER roll back too.
    StorageTransaction transaction(*this);
    exec("CREATE TABLE IF NOT EXISTS SERVER_SETTINGS (NAME TEXT PRIMARY KEY, VALUE TEXT)");
    {
        Statement st(*statements_, "SELECT VALUE FROM SERVER_SETTINGS WHERE NAME = 'SchemaVersion'");
        // A database made by a newer server is refused before anything is changed.
        if (st.row() && std::stoi(st.text(0)) > schemaVersion)
            throw StorageError("The database was made by a newer server (schema " + st.text(0) + ")");
    }
    // Each table gets one column per stored field, with the table key as its primary key.
    for (const auto& t : serverTables()) {
        std::string sql = "CREATE TABLE IF NOT EXISTS " + t.name + " (";
        bool first = true;
        for (const FieldDef* f : storedFields(*t.def)) {
            sql += (first ? "" : ", ") + f->name + " " + sqlType(f->type);
            if (f->required) sql += " NOT NULL";
            first = false;
        }
        sql += ", PRIMARY KEY (" + t.key + "))";
        exec(sql);
    }
    // A record links to a given attachment at most once.
    exec("CREATE UNIQUE INDEX IF NOT EXISTS ATTACH_PAIR ON ATTACH (RECORD_ID, ATTACHMENT_ID)");
    exec("CREATE INDEX IF NOT EXISTS ATTACH_ATTACHMENT ON ATTACH (ATTACHMENT_ID)");
    exec("CREATE INDEX IF NOT EXISTS RECORDS_KDB ON RECORDS (KDB_ID, ID_NR)");
    exec("CREATE INDEX IF NOT EXISTS RECORDS_STATUS ON RECORDS (STATUS)");
    exec("CREATE INDEX IF NOT EXISTS TREE_KDB ON TREE (KDB_ID, ID_NR)");
    exec("CREATE INDEX IF NOT EXISTS TREE_DATASET ON TREE (DATASET)");
    exec("CREATE INDEX IF NOT EXISTS ATTACHMENT_KDB ON ATTACHMENT_DIC (KDB_ID, ID_NR)");
    exec("CREATE INDEX IF NOT EXISTS ATTACH_KDB ON ATTACH (KDB_ID)");
    exec("CREATE INDEX IF NOT EXISTS STATUS_KDB ON STATUS (KDB_ID)");
    exec("CREATE INDEX IF NOT EXISTS RECORDLOG_RECORD ON RECORDLOG (ID)");
    exec("CREATE INDEX IF NOT EXISTS RECORDLOG_KDB ON RECORDLOG (KDB_ID)");
    exec("CREATE INDEX IF NOT EXISTS RECORDLOG_SESSION ON RECORDLOG (SESSION_ID)");
    // The answer is taken before the ALTER: when the column is new, every version has IN_SUMMARY
    // 0, and markEverySummary() below sets the right ones.
    const bool summaryMissing = columnMissing("RECORDLOG", "IN_SUMMARY");
    if (summaryMissing) exec("ALTER TABLE RECORDLOG ADD COLUMN IN_SUMMARY INTEGER NOT NULL DEFAULT 0");
    // The summary is read from the index alone: the versions' rows are large with their memos.
    exec("CREATE INDEX IF NOT EXISTS RECORDLOG_SUMMARY ON RECORDLOG (KDB_ID, IN_SUMMARY, LOG_ID, ID, ID_NR, "
         "SESSION_ID, SAVED_AT, PARENT_SESSION_ID)");
    // NOCASE makes two user names that differ only in letter case clash.
    exec("CREATE UNIQUE INDEX IF NOT EXISTS USERS_NAME ON USERS (USERNAME COLLATE NOCASE)");
    // The server's own tables.
    exec("CREATE TABLE IF NOT EXISTS USER_SECRETS (USER_ID INTEGER PRIMARY KEY REFERENCES USERS(ID) "
         "ON DELETE CASCADE, PASSWORD_HASH TEXT NOT NULL)");
    exec("CREATE TABLE IF NOT EXISTS RIGHTS (USER_ID INTEGER NOT NULL REFERENCES USERS(ID) ON DELETE "
         "CASCADE, KDB_ID INTEGER NOT NULL, RIGHTS INTEGER NOT NULL CHECK (RIGHTS BETWEEN -1 AND 4), "
         "PRIMARY KEY (USER_ID, KDB_ID))");
    exec("CREATE TABLE IF NOT EXISTS SESSIONS (SESSION_ID INTEGER PRIMARY KEY, USER_ID INTEGER NOT NULL, "
         "STARTED_AT INTEGER NOT NULL)");
    exec("CREATE TABLE IF NOT EXISTS OFFLINE_HOLDS (SESSION_ID INTEGER PRIMARY KEY, USER_ID INTEGER NOT "
         "NULL, CATALOGUES TEXT NOT NULL, SINCE INTEGER NOT NULL)");
    // Answers stored by a schema-2 server carry no digest of their request: they are a day's retries
    // at most, so they are dropped rather than answered unchecked.
    if (columnMissing("APPLY_ANSWERS", "DIGEST")) exec("DROP TABLE IF EXISTS APPLY_ANSWERS");
    exec("CREATE TABLE IF NOT EXISTS APPLY_ANSWERS (CLIENT_KEY TEXT NOT NULL, REQUEST_ID INTEGER NOT "
         "NULL, DIGEST BLOB NOT NULL, ANSWER BLOB NOT NULL, STORED_AT INTEGER NOT NULL, "
         "PRIMARY KEY (CLIENT_KEY, REQUEST_ID))");
    exec("CREATE INDEX IF NOT EXISTS APPLY_ANSWERS_AGE ON APPLY_ANSWERS (STORED_AT)");
    // Change tracking needs the tables above, because it alters them and puts triggers on them.
    createChangeTracking();
    // This runs after createChangeTracking() because markSummary() draws change numbers from
    // CHANGE_COUNTER.
    if (summaryMissing) markEverySummary();
    // The schema version is written last, inside the same transaction as the rest.
    Statement version(*statements_, "INSERT INTO SERVER_SETTINGS (NAME, VALUE) VALUES ('SchemaVersion', ?) "
                                    "ON CONFLICT (NAME) DO UPDATE SET VALUE = excluded.VALUE");
    version.bindText(1, std::to_string(schemaVersion));
    version.row();
    transaction.commit();
}

void SqliteStore::insertRows(const ServerTable& table, const Dataset& rows) {
    // columns[i] is the column of rows that holds stored field i, looked up by name.
    const auto fields = storedFields(*table.def);
    std::vector<int> columns;
    std::string values;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        values += i ? ", ?" : "?";
        columns.push_back(rows.fieldIndex(fields[i]->name));
    }
    // All the rows are written in one transaction under one change number; a refused row rolls
    // back every row before it.
    StorageTransaction transaction(*this);
    Statement st(*statements_, "INSERT INTO " + table.name + " (" + columnList(fields) +
                                   ", CHANGE_SEQ) VALUES (" + values + ", ?)");
    const std::int64_t change = changeNumber();
    for (int r = 0; r < rows.recordCount(); ++r) {
        const RowRef row = rows.rowAt(r);
        for (std::size_t i = 0; i < fields.size(); ++i)
            st.bind(static_cast<int>(i) + 1, row.stored(columns[i]), fields[i]->type == FieldType::Blob);
        st.bind(static_cast<int>(fields.size()) + 1, change);
        try {
            st.row();
        } catch (const StorageError& e) {
            // The row number is counted from 1, so the first row is "Row 1".
            throw StorageError("Row " + std::to_string(r + 1) + " of " + table.name +
                               " refused: " + e.what());
        }
        // The reset lets the same statement run again with the next row's bindings.
        st.reset();
    }
    transaction.commit();
}

namespace {

// The stored fields of the table the target has (the catalogue list takes a part of the record fields),
// with the target's column of each.
struct TargetFields {
    // The stored fields to read, in the order the SELECT lists them.
    std::vector<const FieldDef*> fields;
    // columns[i] is the target's column for fields[i].
    std::vector<int> columns;
};

// Keeps only the stored fields that the target has and, with only, that appear in that list. An
// empty result throws, since a SELECT needs at least one column.
TargetFields targetFields(const ServerTable& table, const Dataset& target,
                          const std::vector<std::string_view>* only = nullptr) {
    TargetFields out;
    for (const FieldDef* f : storedFields(*table.def)) {
        const int column = target.findField(f->name);
        if (column < 0) continue;
        if (only && std::find(only->begin(), only->end(), f->name) == only->end()) continue;
        out.fields.push_back(f);
        out.columns.push_back(column);
    }
    if (out.fields.empty()) throw StorageError("The target of " + table.name + " has none of its fields");
    return out;
}

// A count of 0 gives an empty string.
std::string placeholders(std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i)
        out += i ? ", ?" : "?";
    return out;
}

// Result column i goes into the target column wanted.columns[i]; the target's other columns keep
// newValues() defaults. Rows are added as Unmodified and appended, which lets loadRecordVersions()
// gather several chunks.
void collectRows(Statement& st, const TargetFields& wanted, const Dataset& target,
                 std::vector<TableData::LoadedRow>& loaded) {
    while (st.row()) {
        auto values = target.table()->newValues();
        for (std::size_t i = 0; i < wanted.fields.size(); ++i)
            values[wanted.columns[i]] = st.column(static_cast<int>(i));
        loaded.push_back({RowState::Unmodified, std::move(values), nullptr, 0});
    }
}

// Every row is read before the target is emptied, so a failing read throws and leaves the target
// as it was.
void readInto(Statement& st, const TargetFields& wanted, Dataset& target) {
    std::vector<TableData::LoadedRow> loaded;
    collectRows(st, wanted, target, loaded);
    target.emptyDataset();
    target.table()->replaceAll(std::move(loaded));
}

} // namespace

void SqliteStore::loadRows(const ServerTable& table, Dataset& target, const std::vector<int>* kdbs,
                           std::optional<std::int64_t> changedSince) {
    // The target decides which fields are read, so a target with only some of a table's fields
    // gets only those.
    const TargetFields wanted = targetFields(table, target);
    // A delta is found through the change numbers: the catalogue's index would read every row of it.
    std::string sql = "SELECT " + columnList(wanted.fields) + " FROM " + table.name +
                      (changedSince ? " INDEXED BY " + table.name + "_CHANGES" : "");
    // With kdbs, tables with KDB_ID filter on it and CATTABLE filters on its ID. Any other table,
    // such as USERS, ignores kdbs and gives every row.
    const bool byCatalogue = kdbs && hasField(*table.def, "KDB_ID");
    const bool byId = kdbs && table.name == "CATTABLE";
    if (byCatalogue || byId)
        sql += (byCatalogue ? " WHERE KDB_ID IN (" : " WHERE ID IN (") + placeholders(kdbs->size()) + ")";
    // For example, TREE with two catalogues and a delta gives: SELECT … FROM TREE INDEXED BY
    // TREE_CHANGES WHERE KDB_ID IN (?, ?) AND CHANGE_SEQ > ? ORDER BY ID.
    if (changedSince) sql += byCatalogue || byId ? " AND CHANGE_SEQ > ?" : " WHERE CHANGE_SEQ > ?";
    sql += " ORDER BY " + table.key;
    Statement st(*statements_, sql);
    int parameter = 1;
    if (byCatalogue || byId)
        for (int kdb : *kdbs)
            st.bind(parameter++, std::int64_t{kdb});
    if (changedSince) st.bind(parameter, *changedSince);
    readInto(st, wanted, target);
}

// ---- the record log's summary (record_log_summary.h): IN_SUMMARY marks the versions it holds

void SqliteStore::markSummary(const std::vector<LogVersion>& versionsOfOneRecord) {
    // The versions must be newest first, as summaryOf() expects. Only versions whose flag changes
    // are written, each with the change number, so delta clients see it enter the summary or leave
    // it.
    std::vector<std::int64_t> sessions;
    for (const auto& v : versionsOfOneRecord)
        sessions.push_back(v.session);
    const auto held = record_log::summaryOf(sessions);
    for (std::size_t i = 0; i < held.size(); ++i) {
        if (held[i] == versionsOfOneRecord[i].inSummary) continue;
        Statement st(*statements_, "UPDATE RECORDLOG SET IN_SUMMARY = ?, CHANGE_SEQ = ? WHERE LOG_ID = ?");
        st.bind(1, std::int64_t{held[i] ? 1 : 0})
            .bind(2, changeNumber())
            .bind(3, versionsOfOneRecord[i].logId);
        st.row();
    }
}

void SqliteStore::refreshRecordLogSummary(std::int64_t recordId) {
    // Reading newest first by LOG_ID matches summaryOf()'s order. A record with no versions left
    // writes nothing.
    std::vector<LogVersion> versions;
    {
        Statement st(*statements_, "SELECT LOG_ID, SESSION_ID, IN_SUMMARY FROM RECORDLOG WHERE ID = ? "
                                   "ORDER BY LOG_ID DESC");
        st.bind(1, recordId);
        while (st.row())
            versions.push_back({st.integer(0), st.integer(1), st.integer(2) != 0});
    }
    markSummary(versions);
}

void SqliteStore::rebuildRecordLogSummary() {
    // Opens its own transaction, so it runs outside one.
    StorageTransaction transaction(*this);
    markEverySummary();
    transaction.commit();
}

void SqliteStore::markEverySummary() {
    std::vector<std::vector<LogVersion>> records;
    {
        // The versions are ordered by record, so each change of ID starts a new group. The empty()
        // check also starts the first group when the first ID happens to be 0. Every version is
        // held in memory before any is marked.
        Statement st(*statements_, "SELECT ID, LOG_ID, SESSION_ID, IN_SUMMARY FROM RECORDLOG "
                                   "ORDER BY ID, LOG_ID DESC");
        std::int64_t current = 0;
        while (st.row()) {
            if (records.empty() || st.integer(0) != current) {
                records.emplace_back();
                current = st.integer(0);
            }
            records.back().push_back({st.integer(1), st.integer(2), st.integer(3) != 0});
        }
    }
    for (const auto& versions : records)
        markSummary(versions);
}

void SqliteStore::loadRecordLogSummary(Dataset& target, const std::vector<int>& kdbs,
                                       std::optional<std::int64_t> changedSince) {
    // Only the summary's fields that the target has are read; the other fields stay at their
    // defaults.
    const std::vector<std::string_view> only(std::begin(record_log::summaryFields),
                                             std::end(record_log::summaryFields));
    const TargetFields wanted = targetFields(serverTable("RECORDLOG"), target, &only);
    std::string sql = "SELECT " + columnList(wanted.fields) + " FROM RECORDLOG" +
                      (changedSince ? " INDEXED BY RECORDLOG_CHANGES" : "") + " WHERE KDB_ID IN (" +
                      placeholders(kdbs.size()) + ") AND IN_SUMMARY = 1";
    if (changedSince) sql += " AND CHANGE_SEQ > ?";
    // The catalogue parameters come first and the change number last, in the order of their
    // placeholders.
    Statement st(*statements_, sql + " ORDER BY LOG_ID");
    int parameter = 1;
    for (int kdb : kdbs)
        st.bind(parameter++, std::int64_t{kdb});
    if (changedSince) st.bind(parameter, *changedSince);
    readInto(st, wanted, target);
}

// Returns versions of the catalogues with IN_SUMMARY 0 and a number above since. These are
// versions marked out of the summary after it, and versions inserted after it that never entered.
// Deleted versions are not here; deletedKeys() reports those.
std::vector<std::int64_t> SqliteStore::recordLogLeftSummary(const std::vector<int>& kdbs,
                                                            std::int64_t since) {
    Statement st(*statements_, "SELECT LOG_ID FROM RECORDLOG INDEXED BY RECORDLOG_CHANGES WHERE KDB_ID IN (" +
                                   placeholders(kdbs.size()) + ") AND IN_SUMMARY = 0 AND CHANGE_SEQ > ?");
    int parameter = 1;
    for (int kdb : kdbs)
        st.bind(parameter++, std::int64_t{kdb});
    st.bind(parameter, since);
    std::vector<std::int64_t> keys;
    while (st.row())
        keys.push_back(st.integer(0));
    return keys;
}

void SqliteStore::loadRecordVersions(Dataset& target, const std::vector<std::int64_t>& recordIds,
                                     const std::vector<int>& kdbs) {
    const TargetFields wanted = targetFields(serverTable("RECORDLOG"), target);
    std::vector<TableData::LoadedRow> loaded;
    // Each statement binds at most 500 record ids plus the catalogues, so the parameter count
    // stays bounded. For example, 1200 ids run as 500, 500 and 200.
    constexpr std::size_t chunk = 500;
    for (std::size_t from = 0; from < recordIds.size(); from += chunk) {
        const std::size_t count = std::min(chunk, recordIds.size() - from);
        Statement st(*statements_, "SELECT " + columnList(wanted.fields) + " FROM RECORDLOG WHERE ID IN (" +
                                       placeholders(count) + ") AND KDB_ID IN (" + placeholders(kdbs.size()) +
                                       ") ORDER BY LOG_ID");
        int parameter = 1;
        for (std::size_t i = 0; i < count; ++i)
            st.bind(parameter++, recordIds[from + i]);
        for (int kdb : kdbs)
            st.bind(parameter++, std::int64_t{kdb});
        // Rows are in LOG_ID order within each chunk, not across chunks. With no ids at all, the
        // target is simply emptied.
        collectRows(st, wanted, target, loaded);
    }
    target.emptyDataset();
    target.table()->replaceAll(std::move(loaded));
}

// Values come in storedFields() order, as StoredRow expects; an absent key gives nullopt.
std::optional<StoredRow> SqliteStore::findRow(const ServerTable& table, const Value& key) {
    const auto fields = storedFields(*table.def);
    Statement st(*statements_,
                 "SELECT " + columnList(fields) + " FROM " + table.name + " WHERE " + table.key + " = ?");
    st.bind(1, key);
    if (!st.row()) return std::nullopt;
    StoredRow row(fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i)
        row[i] = st.column(static_cast<int>(i));
    return row;
}

void SqliteStore::insertRow(const ServerTable& table, const StoredRow& row) {
    const auto fields = storedFields(*table.def);
    // A row must have exactly one value per stored field.
    if (row.size() != fields.size()) throw StorageError("A row of " + table.name + " has the wrong width");
    std::string values;
    for (std::size_t i = 0; i < fields.size(); ++i)
        values += i ? ", ?" : "?";
    Statement st(*statements_, "INSERT INTO " + table.name + " (" + columnList(fields) +
                                   ", CHANGE_SEQ) VALUES (" + values + ", ?)");
    for (std::size_t i = 0; i < fields.size(); ++i)
        st.bind(static_cast<int>(i) + 1, row[i], fields[i]->type == FieldType::Blob);
    // Binding a nonzero number keeps the table's INSERTED trigger from drawing a second one.
    st.bind(static_cast<int>(fields.size()) + 1, changeNumber());
    st.row();
}

void SqliteStore::updateRow(const ServerTable& table, const Value& key,
                            const std::vector<std::pair<int, Value>>& changes) {
    // With no changes, nothing is written, not even a new change number.
    if (changes.empty()) return;
    const auto fields = storedFields(*table.def);
    std::string sql = "UPDATE " + table.name + " SET ";
    for (std::size_t i = 0; i < changes.size(); ++i)
        sql += (i ? ", " : "") + fields.at(static_cast<std::size_t>(changes[i].first))->name + " = ?";
    sql += ", CHANGE_SEQ = ? WHERE " + table.key + " = ?";
    Statement st(*statements_, sql);
    int p = 1;
    for (const auto& [index, value] : changes)
        st.bind(p++, value, fields[static_cast<std::size_t>(index)]->type == FieldType::Blob);
    // Setting CHANGE_SEQ to the transaction's number keeps the CHANGED trigger quiet while it
    // differs from the row's old number. A key with no row changes nothing and raises no error.
    st.bind(p++, changeNumber());
    st.bind(p, key);
    st.row();
}

void SqliteStore::deleteRow(const ServerTable& table, const Value& key) {
    // The number is drawn first so the DELETED trigger records this transaction's number.
    changeNumber();
    Statement st(*statements_, "DELETE FROM " + table.name + " WHERE " + table.key + " = ?");
    st.bind(1, key);
    st.row();
}

bool SqliteStore::anyRowWith(const ServerTable& table, std::string_view field, const Value& value) {
    // The field name goes into the SQL text only after it is found among the table's stored
    // fields.
    if (storedIndex(table, field) < 0) throw StorageError(table.name + " has no field " + std::string(field));
    Statement st(*statements_,
                 "SELECT 1 FROM " + table.name + " WHERE " + std::string(field) + " = ? LIMIT 1");
    st.bind(1, value);
    return st.row();
}

void SqliteStore::deleteCatalogue(int kdb) {
    // One number is drawn before any delete, so every deletion below is recorded under it.
    changeNumber();
    for (const auto& t : serverTables()) {
        if (!hasField(*t.def, "KDB_ID")) continue;
        Statement st(*statements_, "DELETE FROM " + t.name + " WHERE KDB_ID = ?");
        st.bind(1, std::int64_t{kdb});
        st.row();
    }
    // The catalogue's entry in catalogue 0 is the RECORDS row with KDB_ID 0 and ID_NR equal to the
    // catalogue number.
    Statement entry(*statements_, "DELETE FROM RECORDS WHERE KDB_ID = 0 AND ID_NR = ?");
    entry.bind(1, std::int64_t{kdb});
    entry.row();
    Statement cat(*statements_, "DELETE FROM CATTABLE WHERE ID = ?");
    cat.bind(1, std::int64_t{kdb});
    cat.row();
    // Deleting rights fires the RIGHTS triggers, which raise deltaBase for every client.
    Statement rights(*statements_, "DELETE FROM RIGHTS WHERE KDB_ID = ?");
    rights.bind(1, std::int64_t{kdb});
    rights.row();
}

void SqliteStore::stampCatalogue(int kdb, std::int64_t lastAccess) {
    Statement st(*statements_, "UPDATE CATTABLE SET LASTACCESS = ?, CHANGE_SEQ = ? WHERE ID = ?");
    // Writing CHANGE_SEQ with the stamp stops the CHANGED trigger from drawing a number of its
    // own.
    st.bind(1, lastAccess).bind(2, changeNumber()).bind(3, std::int64_t{kdb});
    st.row();
}

void SqliteStore::pruneRecordLog(std::int64_t recordId, int keep) {
    // The number is drawn first so the pruned versions enter DELETED_ROWS under it.
    changeNumber();
    Statement st(*statements_,
                 "DELETE FROM RECORDLOG WHERE ID = ? AND LOG_ID NOT IN (SELECT LOG_ID FROM RECORDLOG "
                 "WHERE ID = ? ORDER BY LOG_ID DESC LIMIT ?)");
    st.bind(1, recordId).bind(2, recordId).bind(3, std::int64_t{keep});
    st.row();
}

void SqliteStore::deleteRecordLogOfSession(std::int32_t sessionId) {
    // Opens its own transaction, so it runs outside one.
    StorageTransaction transaction(*this);
    changeNumber();
    std::vector<std::int64_t> records;
    {
        // The affected records are collected before the delete, because afterwards their versions
        // of the session are gone.
        Statement st(*statements_, "SELECT DISTINCT ID FROM RECORDLOG WHERE SESSION_ID = ?");
        st.bind(1, std::int64_t{sessionId});
        while (st.row())
            records.push_back(st.integer(0));
    }
    {
        Statement st(*statements_, "DELETE FROM RECORDLOG WHERE SESSION_ID = ?");
        st.bind(1, std::int64_t{sessionId});
        st.row();
    }
    // Each affected record's summary is worked out again from the versions that remain.
    for (std::int64_t record : records)
        refreshRecordLogSummary(record);
    transaction.commit();
}

std::optional<std::string> SqliteStore::setting(std::string_view name) {
    Statement st(*statements_, "SELECT VALUE FROM SERVER_SETTINGS WHERE NAME = ?");
    st.bindText(1, name);
    if (!st.row()) return std::nullopt;
    // An absent name gives nullopt; a NULL value gives an empty string.
    return st.text(0);
}

void SqliteStore::setSetting(std::string_view name, std::string_view value) {
    Statement st(*statements_, "INSERT INTO SERVER_SETTINGS (NAME, VALUE) VALUES (?, ?) "
                               "ON CONFLICT (NAME) DO UPDATE SET VALUE = excluded.VALUE");
    st.bindText(1, name).bindText(2, value);
    st.row();
}

std::int32_t SqliteStore::nextSessionId(int userId, std::int64_t startedAt) {
    // The new number is the highest session number plus one, inside the same statement; the first
    // session gets 1.
    Statement st(*statements_, "INSERT INTO SESSIONS (SESSION_ID, USER_ID, STARTED_AT) VALUES ((SELECT "
                               "COALESCE(MAX(SESSION_ID), 0) + 1 FROM SESSIONS), ?, ?) RETURNING SESSION_ID");
    st.bind(1, std::int64_t{userId}).bind(2, startedAt);
    if (!st.row()) throw StorageError("No session number was given");
    const auto id = st.integer(0);
    // Numbers above INT32_MAX are refused, because a session id is 32 bits.
    if (id > INT32_MAX) throw StorageError("The session numbers are used up");
    // The remaining steps run the statement to its end.
    while (st.row()) {
    }
    return static_cast<std::int32_t>(id);
}

std::optional<SessionEntry> SqliteStore::sessionEntry(std::int32_t sessionId) {
    Statement st(*statements_, "SELECT SESSION_ID, USER_ID FROM SESSIONS WHERE SESSION_ID = ?");
    st.bind(1, std::int64_t{sessionId});
    if (!st.row()) return std::nullopt;
    return SessionEntry{static_cast<std::int32_t>(st.integer(0)), static_cast<int>(st.integer(1))};
}

void SqliteStore::addOfflineHold(const OfflineHold& hold, std::int64_t since) {
    // When the session already has a hold, only its catalogues are replaced; USER_ID and SINCE
    // keep their first values.
    Statement st(*statements_,
                 "INSERT INTO OFFLINE_HOLDS (SESSION_ID, USER_ID, CATALOGUES, SINCE) VALUES (?, ?, ?, ?) "
                 "ON CONFLICT (SESSION_ID) DO UPDATE SET CATALOGUES = excluded.CATALOGUES");
    st.bind(1, std::int64_t{hold.sessionId})
        .bind(2, std::int64_t{hold.userId})
        .bindText(3, hold.catalogues)
        .bind(4, since);
    st.row();
}

std::vector<OfflineHold> SqliteStore::offlineHolds() {
    Statement st(*statements_,
                 "SELECT SESSION_ID, USER_ID, CATALOGUES FROM OFFLINE_HOLDS ORDER BY SESSION_ID");
    std::vector<OfflineHold> out;
    while (st.row())
        out.push_back(
            {static_cast<std::int32_t>(st.integer(0)), static_cast<int>(st.integer(1)), st.text(2)});
    return out;
}

void SqliteStore::releaseOfflineHolds(int userId) {
    Statement st(*statements_, "DELETE FROM OFFLINE_HOLDS WHERE USER_ID = ?");
    st.bind(1, std::int64_t{userId});
    st.row();
}

bool SqliteStore::releaseOfflineHold(std::int32_t sessionId, int userId) {
    Statement st(*statements_, "DELETE FROM OFFLINE_HOLDS WHERE SESSION_ID = ? AND USER_ID = ?");
    st.bind(1, std::int64_t{sessionId}).bind(2, std::int64_t{userId});
    st.row();
    // True only when a hold matched both the session and the user.
    return sqlite3_changes(db_) > 0;
}

std::optional<StoredAnswer> SqliteStore::storedAnswer(std::string_view clientKey, std::uint64_t requestId) {
    Statement st(*statements_,
                 "SELECT DIGEST, ANSWER FROM APPLY_ANSWERS WHERE CLIENT_KEY = ? AND REQUEST_ID = ?");
    // The request id is cast to a signed 64-bit value, and storeAnswer() casts it the same way, so
    // values above INT64_MAX still match.
    st.bindText(1, clientKey).bind(2, static_cast<std::int64_t>(requestId));
    if (!st.row()) return std::nullopt;
    return StoredAnswer{std::string(st.column(0).rawText()), std::string(st.column(1).rawText())};
}

void SqliteStore::storeAnswer(std::string_view clientKey, std::uint64_t requestId, std::string_view digest,
                              std::string_view answer, std::int64_t storedAt) {
    // Answers are kept for a day: long enough for any retry.
    Statement old(*statements_, "DELETE FROM APPLY_ANSWERS WHERE STORED_AT < ?");
    // STORED_AT is in milliseconds, so 86'400'000 is one day. Old answers are dropped at each
    // store, with no separate sweep.
    old.bind(1, storedAt - std::int64_t{86'400'000});
    old.row();
    // OR REPLACE overwrites an answer stored under the same client and request id.
    Statement st(*statements_,
                 "INSERT OR REPLACE INTO APPLY_ANSWERS (CLIENT_KEY, REQUEST_ID, DIGEST, ANSWER, "
                 "STORED_AT) VALUES (?, ?, ?, ?, ?)");
    st.bindText(1, clientKey).bind(2, static_cast<std::int64_t>(requestId));
    // The digest and the answer are stored as BLOBs, byte for byte; storedAnswer() reads them back
    // as raw text.
    st.bind(3, Value(digest), true).bind(4, Value(answer), true).bind(5, storedAt);
    st.row();
}

long long SqliteStore::count(std::string_view table, std::optional<int> kdb) {
    bool known = false;
    for (const auto& t : serverTables())
        known = known || t.name == table;
    // The table name goes into the SQL text, so only the server tables and these four own tables
    // are accepted. With kdb, the table must have a KDB_ID column, or the statement fails.
    if (!known && table != "RIGHTS" && table != "USER_SECRETS" && table != "SESSIONS" &&
        table != "OFFLINE_HOLDS")
        throw StorageError("No table " + std::string(table));
    Statement st(*statements_,
                 "SELECT COUNT(*) FROM " + std::string(table) + (kdb ? " WHERE KDB_ID = ?" : ""));
    if (kdb) st.bind(1, std::int64_t{*kdb});
    st.row();
    return st.integer(0);
}

void SqliteStore::backupTo(const std::string& file) {
    sqlite3* target = nullptr;
    // sqlite3_open creates the file when it is absent. A failed open can still leave a handle,
    // which is closed here.
    if (sqlite3_open(file.c_str(), &target) != SQLITE_OK) {
        const std::string message = target ? sqlite3_errmsg(target) : "out of memory";
        sqlite3_close(target);
        throw StorageError("The backup '" + file + "' cannot be made: " + message);
    }
    sqlite3_backup* backup = sqlite3_backup_init(target, "main", db_, "main");
    // A step of -1 copies every page at once; without a backup object, the result counts as an
    // error.
    int rc = backup ? sqlite3_backup_step(backup, -1) : SQLITE_ERROR;
    sqlite3_backup_finish(backup);
    // sqlite3_backup_finish leaves any error on the target connection, so the message is read
    // there before it closes. Only SQLITE_DONE means the copy is complete.
    const std::string message = sqlite3_errmsg(target);
    sqlite3_close(target);
    if (rc != SQLITE_DONE) throw StorageError("The backup '" + file + "' failed: " + message);
}

} // namespace kivo
