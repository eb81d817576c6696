#pragma once

#include "common/value.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kivo {

class Dataset;
struct FieldDef;
struct TableDef;

class StorageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A catalogue table as the server keeps it: its table and the definition of its fields.
struct ServerTable {
    std::string name;     // e.g. "RECORDS"
    const TableDef* def;  // the catalogue table it delivers
    std::string provider; // the provider that serves it, e.g. "dspRecord"
    std::string key;      // the key field: "ID", or "LOG_ID" for the record log
};
const std::vector<ServerTable>& serverTables();
const ServerTable* serverTableForProvider(std::string_view provider);
const ServerTable& serverTable(std::string_view name);

// The fields a server table stores, in storage order: the data fields of its catalogue table (no
// client-only, calculated or lookup fields). A StoredRow holds one value per stored field.
std::vector<const FieldDef*> storedFields(const TableDef& def);
using StoredRow = std::vector<Value>;
int storedIndex(const ServerTable& table, std::string_view field); // -1 when the table lacks it

// A session of the server's journal: who opened it and when.
struct SessionEntry {
    std::int32_t id = 0;
    int userId = 0;
};

// An offline hold: a session that went offline with these catalogues (a rights list text).
struct OfflineHold {
    std::int32_t sessionId = 0;
    int userId = 0;
    std::string catalogues;
};

// What the service needs of its storage. Every operation takes its values as parameters; none builds
// statements from outside text. SqliteStore is the embedded back end.
// Where the server's changes stand: every inserted or changed catalogue row carries the sequence number
// of its change, every deleted one is remembered with the number of its deletion, for a while. A client
// that holds a copy as of `current` asks later for what changed since.
struct ChangeStamp {
    std::int64_t current = 0;
    // A copy as of this number or later can be brought up to date by a delta; older ones are sent whole
    // (deletions before it are forgotten, or rights changed then).
    std::int64_t deltaBase = 0;
};

// An apply's answer as it was sent, with the digest of the request it answered.
struct StoredAnswer {
    std::string digest;
    std::string answer;
};

class ServerStorage {
public:
    virtual ~ServerStorage() = default;

    // ---- transactions; a save point undoes the writes of one row of an apply
    virtual void begin() = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;
    virtual void savepoint() = 0;
    virtual void releaseSavepoint() = 0;
    virtual void rollbackToSavepoint() = 0;

    // ---- catalogue rows
    // Replaces the target's rows with the table's rows; with kdbs, only the rows of those catalogues; with
    // changedSince, only the rows inserted or changed after that change number.
    virtual void loadRows(const ServerTable& table, Dataset& target, const std::vector<int>* kdbs = nullptr,
                          std::optional<std::int64_t> changedSince = std::nullopt) = 0;
    virtual ChangeStamp changeStamp() = 0;
    // The keys of the table's rows deleted after that change number (of those catalogues, with kdbs).
    virtual std::vector<std::int64_t> deletedKeys(const ServerTable& table, const std::vector<int>* kdbs,
                                                  std::int64_t since) = 0;
    // Forgets the deletions made before the time (seconds since 1970, UTC).
    virtual void forgetDeletionsBefore(std::int64_t unixSeconds) = 0;
    virtual std::optional<StoredRow> findRow(const ServerTable& table, const Value& key) = 0;
    virtual void insertRow(const ServerTable& table, const StoredRow& row) = 0;
    virtual void updateRow(const ServerTable& table, const Value& key,
                           const std::vector<std::pair<int, Value>>& changes) = 0; // stored index, value
    virtual void deleteRow(const ServerTable& table, const Value& key) = 0;
    virtual bool anyRowWith(const ServerTable& table, std::string_view field, const Value& value) = 0;
    // Removes every row of the catalogue from every table, its entry in catalogue 0 and its rights.
    virtual void deleteCatalogue(int kdb) = 0;
    virtual void stampCatalogue(int kdb, std::int64_t lastAccess) = 0; // CATTABLE.LASTACCESS
    // Keeps the newest `keep` logged versions of the record and drops the older ones.
    virtual void pruneRecordLog(std::int64_t recordId, int keep) = 0;
    virtual void deleteRecordLogOfSession(std::int32_t sessionId) = 0;
    // Brings the record's versions in the log's summary (record_log_summary.h) up to date, after its
    // versions changed.
    virtual void refreshRecordLogSummary(std::int64_t recordId) = 0;
    // The summary's versions of the catalogues, with the summary's fields only; with changedSince, those
    // that entered it after that change number.
    virtual void loadRecordLogSummary(Dataset& target, const std::vector<int>& kdbs,
                                      std::optional<std::int64_t> changedSince) = 0;
    // The versions of the catalogues that left the summary (or never were in it) after that change number.
    virtual std::vector<std::int64_t> recordLogLeftSummary(const std::vector<int>& kdbs,
                                                           std::int64_t since) = 0;
    // Every logged version of the records, with every field, when in one of the catalogues.
    virtual void loadRecordVersions(Dataset& target, const std::vector<std::int64_t>& recordIds,
                                    const std::vector<int>& kdbs) = 0;

    // ---- the server's own state
    virtual std::optional<std::string> setting(std::string_view name) = 0;
    virtual void setSetting(std::string_view name, std::string_view value) = 0;
    virtual std::int32_t nextSessionId(int userId, std::int64_t startedAt) = 0; // journals the session
    virtual std::optional<SessionEntry> sessionEntry(std::int32_t sessionId) = 0;
    virtual void addOfflineHold(const OfflineHold& hold, std::int64_t since) = 0;
    virtual std::vector<OfflineHold> offlineHolds() = 0;
    virtual void releaseOfflineHolds(int userId) = 0;
    virtual bool releaseOfflineHold(std::int32_t sessionId, int userId) = 0;
    // Stored answers of applies, so that a retried request gets the answer of the first one; the digest
    // of the request tells a retry from another request that reuses the number.
    virtual std::optional<StoredAnswer> storedAnswer(std::string_view clientKey, std::uint64_t requestId) = 0;
    virtual void storeAnswer(std::string_view clientKey, std::uint64_t requestId, std::string_view digest,
                             std::string_view answer, std::int64_t storedAt) = 0;
};

// One transaction of a storage: begun when made, rolled back when it ends without commit() — also when
// an error passes through.
class StorageTransaction {
public:
    explicit StorageTransaction(ServerStorage& storage) : storage_(storage) { storage_.begin(); }
    ~StorageTransaction() {
        if (!open_) return;
        try {
            storage_.rollback();
        } catch (...) { // an error is on its way already; the database drops the transaction anyway
        }
    }
    StorageTransaction(const StorageTransaction&) = delete;
    StorageTransaction& operator=(const StorageTransaction&) = delete;

    void commit() {
        storage_.commit();
        open_ = false;
    }
    void rollback() {
        open_ = false;
        storage_.rollback();
    }

private:
    ServerStorage& storage_;
    bool open_ = true;
};

} // namespace kivo
