#pragma once

#include "common/apply_result.h"
#include "server/storage/server_storage.h"

#include <cstdint>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace kivo {

class Dataset;
struct DeltaRow;

struct ApplyLimits {
    int maxRows = 100'000;                            // rows of one change packet
    std::size_t maxMemoBytes = std::size_t{16} << 20; // one large-object value
    int recordLogKeep = 20;                           // logged versions kept per record
};

// Who applies, as the session knows it; nothing of it is taken from the packet.
struct ApplyIdentity {
    int userId = 0;
    std::int32_t sessionId = 0;
    std::optional<std::int32_t> parentSession; // the session an offline period started from
    std::int64_t now = 0;                      // the server's clock
};

// What the session allows: rights per catalogue, and whether another session holds a catalogue's tree.
class ApplyPolicy {
public:
    virtual ~ApplyPolicy() = default;
    virtual int rightsFor(int kdb) = 0;
    virtual bool treeHeldByOther(int kdb) = 0;
};

// Writes the pending changes of a change packet into one server table, row by row, inside the caller's
// transaction. Each row is checked (rights, identities, limits, links between the tables, and for a
// modification that every changed field still has the value the change started from) and written with
// its own save point, so that a refused row leaves nothing behind. Changed records get a new version in
// the record log, and every catalogue touched gets its LASTACCESS stamped with the server's clock.
class ChangeApplier {
public:
    ChangeApplier(ServerStorage& storage, const ServerTable& table, ApplyIdentity identity,
                  ApplyPolicy& policy, ApplyLimits limits = {});

    // maxErrors -1: every row on its own; n >= 0: more than n refused rows stop the apply, and the result
    // says rolledBack (the caller rolls the transaction back).
    ApplyResult apply(const Dataset& delta, int maxErrors);

private:
    struct Refusal;
    void applyRow(const Dataset& delta, const DeltaRow& change);
    void insertRow(const StoredRow& row);
    void modifyRow(const Dataset& delta, const DeltaRow& change, const StoredRow& original,
                   const StoredRow& wanted);
    void deleteRow(const Dataset& delta, const StoredRow& original);
    void checkRights(int kdb, int needed) const;
    bool leafFollowsRecordTitle(const StoredRow& stored,
                                const std::vector<std::pair<int, Value>>& changes) const;
    void checkLimits(const StoredRow& row) const;
    void checkNewIdentity(const StoredRow& row) const;
    void logRecordVersion(const StoredRow& record);
    int catalogueOf(const StoredRow& row) const;
    const Value& field(const StoredRow& row, std::string_view name) const;
    std::string currentRowPacket(const StoredRow& row) const;

    ServerStorage& storage_;
    const ServerTable& table_;
    ApplyIdentity identity_;
    ApplyPolicy& policy_;
    ApplyLimits limits_;
    std::vector<const FieldDef*> fields_;
    std::set<int> touched_;
};

} // namespace kivo
