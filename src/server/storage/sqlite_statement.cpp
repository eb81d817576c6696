/*
 * Statement borrows a prepared statement from StatementCache for as long as it lives. take() hands
 * out an idle statement of the same SQL text, or prepares a new one. The destructor resets it,
 * clears its bindings and gives it back. In between, bind() turns Values into SQLite parameters
 * and column() turns result columns back into Values. A thread can hold several Statements at
 * once, and each one owns its sqlite3_stmt on its own.
 */
#include "server/storage/sqlite_statement.h"

#include "server/storage/server_storage.h"

#include <sqlite3.h>

namespace kivo {

// Erasing the idle entry makes this Statement the only holder. When none is idle, the statement is
// prepared outside the lock, so two threads may each prepare a twin of the same text.
sqlite3_stmt* StatementCache::take(const std::string& sql) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto idle = idle_.find(sql);
        if (idle != idle_.end()) {
            sqlite3_stmt* s = idle->second;
            idle_.erase(idle);
            return s;
        }
    }
    sqlite3_stmt* s = nullptr;
    // SQLITE_PREPARE_PERSISTENT tells SQLite the statement will be kept and reused. On failure it
    // is finalized before the error is thrown.
    if (sqlite3_prepare_v3(db_, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK) {
        sqlite3_finalize(s);
        throw StorageError(std::string("Storage statement failed: ") + sqlite3_errmsg(db_));
    }
    return s;
}

void StatementCache::giveBack(const std::string& sql, sqlite3_stmt* statement) {
    // Resetting and clearing here means the next take() gets a statement with no leftover
    // parameters and no half-stepped rows.
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    std::lock_guard<std::mutex> lock(mutex_);
    if (!idle_.emplace(sql, statement).second) sqlite3_finalize(statement); // a twin used at the same time
}

void StatementCache::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& [sql, s] : idle_)
        sqlite3_finalize(s);
    idle_.clear();
}

Statement::Statement(StatementCache& cache, std::string sql)
    : cache_(cache), sql_(std::move(sql)), s_(cache.take(sql_)) {}

Statement::~Statement() {
    cache_.giveBack(sql_, s_);
}

// With blob set, text is bound as a BLOB, so Blob fields keep BLOB storage. SQLITE_TRANSIENT makes
// SQLite copy the bytes, so the Value may go away before the step. Any other kind that is not
// null, text or float is bound as an integer.
Statement& Statement::bind(int i, const Value& v, bool blob) {
    if (v.isNull()) {
        sqlite3_bind_null(s_, i);
    } else if (v.isText()) {
        if (blob)
            sqlite3_bind_blob64(s_, i, v.rawText().data(), v.rawText().size(), SQLITE_TRANSIENT);
        else
            sqlite3_bind_text64(s_, i, v.rawText().data(), v.rawText().size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    } else if (v.kind() == Value::Kind::Float) {
        sqlite3_bind_double(s_, i, v.rawFloat());
    } else {
        sqlite3_bind_int64(s_, i, v.rawInt());
    }
    return *this;
}

Statement& Statement::bind(int i, std::int64_t v) {
    sqlite3_bind_int64(s_, i, v);
    return *this;
}

Statement& Statement::bindText(int i, std::string_view v) {
    sqlite3_bind_text64(s_, i, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    return *this;
}

// Returns true for each result row and false once the statement is done. On an error, the message
// is read before the reset, which could change it, and then the error is thrown.
bool Statement::row() {
    const int rc = sqlite3_step(s_);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) {
        const std::string message = sqlite3_errmsg(cache_.db());
        sqlite3_reset(s_);
        throw StorageError("Storage statement failed: " + message);
    }
    return false;
}

void Statement::reset() {
    sqlite3_reset(s_);
}

// TEXT and BLOB columns both come back as text Values. An empty blob gives a null pointer, which
// is read as empty text.
Value Statement::column(int c) const {
    switch (sqlite3_column_type(s_, c)) {
    case SQLITE_NULL:
        return {};
    case SQLITE_INTEGER:
        return Value(static_cast<std::int64_t>(sqlite3_column_int64(s_, c)));
    case SQLITE_FLOAT:
        return Value(sqlite3_column_double(s_, c));
    default: {
        const auto* data = static_cast<const char*>(sqlite3_column_blob(s_, c));
        return Value(
            std::string_view(data ? data : "", static_cast<std::size_t>(sqlite3_column_bytes(s_, c))));
    }
    }
}

std::int64_t Statement::integer(int c) const {
    return sqlite3_column_int64(s_, c);
}

// A NULL column gives an empty string.
std::string Statement::text(int c) const {
    const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s_, c));
    return t ? t : "";
}

bool Statement::isNull(int c) const {
    return sqlite3_column_type(s_, c) == SQLITE_NULL;
}

} // namespace kivo
