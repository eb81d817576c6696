#pragma once

#include "server/storage/server_storage.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;

namespace kivo {
class StatementCache;
}

namespace kivo {

// The server's storage in one SQLite file (write-ahead log): the catalogue tables, and the server's own
// tables (users' password hashes, rights, the session journal, offline holds, stored apply answers,
// settings). All statements take their values as parameters.
class SqliteStore : public ServerStorage {
public:
    static constexpr int schemaVersion = 5;

    explicit SqliteStore(const std::string& file); // made when missing
    ~SqliteStore() override;
    SqliteStore(const SqliteStore&) = delete;
    SqliteStore& operator=(const SqliteStore&) = delete;

    // Creates every table that is missing and records the schema version; safe to run on an existing
    // database. A database of a newer schema is refused.
    void createSchema();

    // Adds the rows of the dataset's view to the table, in one transaction.
    void insertRows(const ServerTable& table, const Dataset& rows);
    long long count(std::string_view table, std::optional<int> kdb = std::nullopt);
    // This transaction's change number, drawn on first use; whatever deletes catalogue rows draws it
    // first, as deletions are remembered under the counter's current number.
    std::int64_t changeNumber();
    // A consistent copy of the whole database into a new file, taken while the server may be running.
    void backupTo(const std::string& file);

    void begin() override;
    void commit() override;
    void rollback() override;
    void savepoint() override;
    void releaseSavepoint() override;
    void rollbackToSavepoint() override;

    void loadRows(const ServerTable& table, Dataset& target, const std::vector<int>* kdbs = nullptr,
                  std::optional<std::int64_t> changedSince = std::nullopt) override;
    ChangeStamp changeStamp() override;
    std::vector<std::int64_t> deletedKeys(const ServerTable& table, const std::vector<int>* kdbs,
                                          std::int64_t since) override;
    void forgetDeletionsBefore(std::int64_t unixSeconds) override;
    std::optional<StoredRow> findRow(const ServerTable& table, const Value& key) override;
    void insertRow(const ServerTable& table, const StoredRow& row) override;
    void updateRow(const ServerTable& table, const Value& key,
                   const std::vector<std::pair<int, Value>>& changes) override;
    void deleteRow(const ServerTable& table, const Value& key) override;
    bool anyRowWith(const ServerTable& table, std::string_view field, const Value& value) override;
    void deleteCatalogue(int kdb) override;
    void stampCatalogue(int kdb, std::int64_t lastAccess) override;
    void pruneRecordLog(std::int64_t recordId, int keep) override;
    void deleteRecordLogOfSession(std::int32_t sessionId) override;
    void refreshRecordLogSummary(std::int64_t recordId) override;
    void loadRecordLogSummary(Dataset& target, const std::vector<int>& kdbs,
                              std::optional<std::int64_t> changedSince) override;
    std::vector<std::int64_t> recordLogLeftSummary(const std::vector<int>& kdbs, std::int64_t since) override;
    void loadRecordVersions(Dataset& target, const std::vector<std::int64_t>& recordIds,
                            const std::vector<int>& kdbs) override;
    // Marks the summary of every record anew, as after rows were written around the store.
    void rebuildRecordLogSummary();

    std::optional<std::string> setting(std::string_view name) override;
    void setSetting(std::string_view name, std::string_view value) override;
    std::int32_t nextSessionId(int userId, std::int64_t startedAt) override;
    std::optional<SessionEntry> sessionEntry(std::int32_t sessionId) override;
    void addOfflineHold(const OfflineHold& hold, std::int64_t since) override;
    std::vector<OfflineHold> offlineHolds() override;
    void releaseOfflineHolds(int userId) override;
    bool releaseOfflineHold(std::int32_t sessionId, int userId) override;
    std::optional<StoredAnswer> storedAnswer(std::string_view clientKey, std::uint64_t requestId) override;
    void storeAnswer(std::string_view clientKey, std::uint64_t requestId, std::string_view digest,
                     std::string_view answer, std::int64_t storedAt) override;

    sqlite3* handle() { return db_; }

private:
    void exec(const std::string& sql);
    void run(const std::string& sql); // one statement, prepared once for the store's life
    bool columnMissing(const std::string& table, const std::string& column); // of a table that exists
    void createChangeTracking();
    struct LogVersion {
        std::int64_t logId;
        std::int64_t session;
        bool inSummary;
    };
    void markSummary(const std::vector<LogVersion>& versionsOfOneRecord); // newest first
    void markEverySummary();
    std::int64_t transactionChange_ = 0;
    sqlite3* db_ = nullptr;
    std::unique_ptr<StatementCache> statements_;
};

} // namespace kivo
