#pragma once

#include "common/value.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

namespace kivo {

// Prepared statements kept for reuse, by their text: an apply runs the same few statements for every
// row, and preparing them (triggers included) would cost more than running them. A statement in use is
// taken out of the cache, so threads never share one.
class StatementCache {
public:
    explicit StatementCache(sqlite3* db) : db_(db) {}
    ~StatementCache() { clear(); }
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;

    sqlite3_stmt* take(const std::string& sql);
    void giveBack(const std::string& sql, sqlite3_stmt* statement);
    void clear(); // before the connection closes
    sqlite3* db() const { return db_; }

private:
    sqlite3* db_;
    std::mutex mutex_;
    std::unordered_map<std::string, sqlite3_stmt*> idle_;
};

// One use of a statement: parameters bound, rows stepped, and back to the cache when done.
class Statement {
public:
    Statement(StatementCache& cache, std::string sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int i, const Value& v, bool blob = false);
    Statement& bind(int i, std::int64_t v);
    Statement& bindText(int i, std::string_view v);
    bool row(); // throws StorageError
    void reset();
    Value column(int c) const;
    std::int64_t integer(int c) const;
    std::string text(int c) const;
    bool isNull(int c) const;

private:
    StatementCache& cache_;
    std::string sql_;
    sqlite3_stmt* s_ = nullptr;
};

} // namespace kivo
