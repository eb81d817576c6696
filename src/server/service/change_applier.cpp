/*
 * Applies one table's delta to server storage, row by row. apply opens a savepoint for each
 * change, and applyRow hands it to insertRow, modifyRow or deleteRow; a Refusal or StorageError
 * rolls back that row alone and is recorded with its position in the delta. Each path checks the
 * catalogue, the session's rights, the tree lock, field limits and links before writing.
 * Modifications and deletes compare the client's original values with the stored row, answering a
 * conflict with the current row as a packet. Changed records get a version in RECORDLOG, and each
 * touched catalogue is stamped with the session time once all rows are done.
 */
#include "server/service/change_applier.h"

#include "common/catalogue_schema.h"
#include "common/composite_id.h"
#include "common/dataset.h"
#include "common/packet.h"
#include "common/privilege.h"

#include <algorithm>
#include <optional>

namespace kivo {

namespace {

// Puts into each stored field the value of the delta column with the same name; a field the delta
// lacks keeps a default Value, so the result is always in stored order and of stored size.
StoredRow rowFrom(const Dataset& delta, const std::vector<const FieldDef*>& fields, const Value* values) {
    StoredRow row(fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const int column = delta.findField(fields[i]->name);
        if (column >= 0) row[i] = values[column];
    }
    return row;
}

// Equal when compareValues puts them at the same place.
bool same(const Value& a, const Value& b) {
    return compareValues(a, b) == 0;
}
} // namespace

// Thrown while a row is checked and caught in apply; currentRow is filled only for conflicts, with
// the stored row as a packet.
struct ChangeApplier::Refusal {
    RefusalCode code;
    std::string message;
    std::string currentRow;
};

ChangeApplier::ChangeApplier(ServerStorage& storage, const ServerTable& table, ApplyIdentity identity,
                             ApplyPolicy& policy, ApplyLimits limits)
    : storage_(storage), table_(table), identity_(identity), policy_(policy), limits_(limits),
      fields_(storedFields(*table.def)) {}

// A column the table does not store gives one shared default Value instead of an index out of
// range.
const Value& ChangeApplier::field(const StoredRow& row, std::string_view name) const {
    static const Value none;
    const int i = storedIndex(table_, name);
    return i < 0 ? none : row[static_cast<std::size_t>(i)];
}

int ChangeApplier::catalogueOf(const StoredRow& row) const {
    // A CATTABLE row is itself a catalogue, so its own ID is the number; other rows name theirs in
    // KDB_ID. A null, negative or above-maxKdb value is refused.
    const Value& kdb = field(row, table_.name == "CATTABLE" ? "ID" : "KDB_ID");
    if (kdb.isNull() || kdb.toInt() < 0 || kdb.toInt() > maxKdb)
        throw Refusal{RefusalCode::Invalid, "The row names no valid catalogue", {}};
    return static_cast<int>(kdb.toInt());
}

void ChangeApplier::checkRights(int kdb, int needed) const {
    // Rights are an ordered number: any level at or above the needed one passes.
    const int rights = policy_.rightsFor(kdb);
    if (rights < needed)
        throw Refusal{RefusalCode::Rights,
                      "Insufficient rights for catalogue #" + std::to_string(kdb) + " (" +
                          std::to_string(rights) + ", " + std::to_string(needed) + " needed)",
                      {}};
}

void ChangeApplier::checkLimits(const StoredRow& row) const {
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        const Value& v = row[i];
        if (v.isNull()) continue;
        if (fields_[i]->type == FieldType::Blob && v.rawText().size() > limits_.maxMemoBytes)
            throw Refusal{RefusalCode::Invalid,
                          fields_[i]->name + " is larger than " + std::to_string(limits_.maxMemoBytes) +
                              " bytes",
                          {}};
        // The limit is four bytes per declared character: a field of size 50 takes up to 200 bytes
        // of raw text, and size 0 has no limit.
        if (fields_[i]->type == FieldType::String && fields_[i]->size > 0 &&
            v.rawText().size() > static_cast<std::size_t>(fields_[i]->size) * 4)
            throw Refusal{RefusalCode::Invalid, fields_[i]->name + " is longer than its field", {}};
    }
    // Required fields are checked only after every size, so a row with both faults reports the
    // size.
    for (std::size_t i = 0; i < fields_.size(); ++i)
        if (fields_[i]->required && row[i].isNull())
            throw Refusal{RefusalCode::Invalid, fields_[i]->name + " must have a value", {}};
}

// A new row's key must be the one its catalogue, user and running number compose; the user is the
// session's, whatever the packet says.
namespace {
// How the rows of a table carry their identity. Every table whose rows have a catalogue, a user and a
// running number follows the rule; only the range of numbers and the way a tree row's ID wraps differ.
struct IdentityRule {
    // firstNumber and lastNumber bound ID_NR inclusively.
    int firstNumber = 0;
    int lastNumber = maxIdNr;
    bool treePosition = false; // IDs past running number 16383 wrap as composeTreeRowId makes them
};

// A table lacking any of ID, KDB_ID, ORIG_ID and ID_NR has no rule, and checkNewIdentity accepts
// its rows as they are.
std::optional<IdentityRule> identityRuleOf(const ServerTable& table) {
    for (const char* column : {"ID", "KDB_ID", "ORIG_ID", "ID_NR"})
        if (storedIndex(table, column) < 0) return std::nullopt;
    if (table.name == "TREE") return IdentityRule{0, maxTreePosition, true};
    if (table.name == "STATUS") return IdentityRule{1, maxIdNr, false}; // status numbers start at 1
    return IdentityRule{};
}
} // namespace

// Checks in order: ORIG_ID against the session user, ID_NR against the rule's range, the
// catalogue, and finally the whole ID against the one composed from these three.
void ChangeApplier::checkNewIdentity(const StoredRow& row) const {
    const auto rule = identityRuleOf(table_);
    if (!rule) return;
    const auto origId = field(row, "ORIG_ID");
    if (origId.isNull() || origId.toInt() != identity_.userId)
        throw Refusal{RefusalCode::Invalid,
                      "A new row must carry the session's user #" + std::to_string(identity_.userId) +
                          " in ORIG_ID, not " +
                          (origId.isNull() ? std::string("none") : "#" + origId.toString()),
                      {}};
    const auto idNr = field(row, "ID_NR");
    if (idNr.isNull() || idNr.toInt() < rule->firstNumber || idNr.toInt() > rule->lastNumber)
        throw Refusal{RefusalCode::Invalid,
                      "The running number " + (idNr.isNull() ? std::string("(none)") : idNr.toString()) +
                          " is outside " + std::to_string(rule->firstNumber) + ".." +
                          std::to_string(rule->lastNumber),
                      {}};
    const int kdb = catalogueOf(row);
    const int number = static_cast<int>(idNr.toInt());
    // Composed with the session's user, which ORIG_ID was just shown to equal.
    const std::int64_t expected = rule->treePosition ? composeTreeRowId(kdb, identity_.userId, number)
                                                     : composeId(kdb, identity_.userId, number);
    const auto id = field(row, "ID");
    if (id.isNull() || id.toInt() != expected)
        throw Refusal{RefusalCode::Invalid, "The row's ID does not match its catalogue, user and number", {}};
}

// The stored row as a one-row dataset with no change log and no client-only fields, so the client
// receives its values as a plain row.
std::string ChangeApplier::currentRowPacket(const StoredRow& row) const {
    auto ds = catalogue::createDataset(*table_.def);
    ds->setLogChanges(false);
    ds->append();
    for (std::size_t i = 0; i < fields_.size(); ++i)
        ds->setValue(fields_[i]->name, row[i]);
    ds->post();
    PacketOptions wire;
    wire.includeChangeLog = false;
    wire.includeClientOnly = false;
    return writePacket(*ds, wire);
}

// Writes one version of a record: eight of its columns plus the session, save time and parent
// session. It then prunes that ID's versions to recordLogKeep and refreshes its summary, after the
// insert, so both see the new version.
void ChangeApplier::logRecordVersion(const StoredRow& record) {
    const ServerTable& log = serverTable("RECORDLOG");
    StoredRow entry(storedFields(*log.def).size());
    auto set = [&](std::string_view name, Value v) {
        entry[static_cast<std::size_t>(storedIndex(log, name))] = std::move(v);
    };
    for (const char* name : {"ID", "ID_NR", "KDB_ID", "TOPIC", "MEMO", "STATUS", "DUEDATE", "NOTEDUEDATE"})
        set(name, field(record, name));
    set("SESSION_ID", Value(std::int64_t{identity_.sessionId}));
    set("SAVED_AT", Value(identity_.now));
    // Left as a default Value when the session has no parent.
    if (identity_.parentSession) set("PARENT_SESSION_ID", Value(std::int64_t{*identity_.parentSession}));
    storage_.insertRow(log, entry);
    storage_.pruneRecordLog(field(record, "ID").toInt(), limits_.recordLogKeep);
    storage_.refreshRecordLogSummary(field(record, "ID").toInt());
}

ApplyResult ChangeApplier::apply(const Dataset& delta, int maxErrors) {
    const auto changes = delta.delta();
    // Too many rows refuse the whole packet before any savepoint, as a StorageError to the caller
    // rather than a per-row refusal.
    if (static_cast<long long>(changes.size()) > limits_.maxRows)
        throw StorageError("The change packet holds " + std::to_string(changes.size()) + " rows; at most " +
                           std::to_string(limits_.maxRows) + " are taken at once");
    ApplyResult result;
    int position = 0;
    for (const auto& change : changes) {
        // Each row runs in its own savepoint: a refused row undoes only its own writes, including
        // its record log entry.
        storage_.savepoint();
        try {
            applyRow(delta, change);
            storage_.releaseSavepoint();
        } catch (const Refusal& r) {
            storage_.rollbackToSavepoint();
            result.refused.push_back({position, static_cast<std::int32_t>(r.code), r.message, r.currentRow});
        } catch (const StorageError& e) {
            storage_.rollbackToSavepoint();
            result.refused.push_back(
                {position, static_cast<std::int32_t>(RefusalCode::StorageFailed), e.what(), {}});
        }
        ++position;
        result.failed = static_cast<std::int32_t>(result.refused.size());
        // A negative maxErrors never stops the loop. With maxErrors 0, the first refusal returns
        // at once with rolledBack set and no catalogue stamped; this method undoes nothing further
        // itself.
        if (maxErrors >= 0 && result.failed > maxErrors) {
            result.rolledBack = true;
            return result;
        }
    }
    // Only after every row, for each catalogue a successful write touched.
    for (int kdb : touched_)
        storage_.stampCatalogue(kdb, identity_.now);
    return result;
}

// USERS takes no change; RECORDLOG takes only deletes and CATTABLE only modifications; everything
// else goes on to the method for its kind.
void ChangeApplier::applyRow(const Dataset& delta, const DeltaRow& change) {
    const std::string& t = table_.name;
    if (t == "USERS") throw Refusal{RefusalCode::ReadOnly, "Users are managed on the server", {}};
    if (change.kind == UpdateKind::Insert) {
        if (t == "RECORDLOG")
            throw Refusal{RefusalCode::ReadOnly, "The record log is written by the server", {}};
        if (t == "CATTABLE") throw Refusal{RefusalCode::ReadOnly, "Catalogues are made with CreateKDB", {}};
        insertRow(rowFrom(delta, fields_, change.current));
        return;
    }
    // Modifications and deletes find the row by the key among the client's original values.
    const StoredRow original = rowFrom(delta, fields_, change.original);
    const Value& key = field(original, table_.key);
    if (key.isNull()) throw Refusal{RefusalCode::Invalid, "The row has no key", {}};
    if (change.kind == UpdateKind::Delete) {
        if (t == "CATTABLE")
            throw Refusal{RefusalCode::ReadOnly, "Catalogues are deleted with DeleteKDB", {}};
        deleteRow(delta, original);
        return;
    }
    if (t == "RECORDLOG") throw Refusal{RefusalCode::ReadOnly, "The record log is written by the server", {}};
    modifyRow(delta, change, original, rowFrom(delta, fields_, change.current));
}

// Checks run in this order: catalogue and rights, tree lock, limits, identity, duplicate key,
// links. Only then is the row written and, for RECORDS, logged.
void ChangeApplier::insertRow(const StoredRow& row) {
    const std::string& t = table_.name;
    const int kdb = catalogueOf(row);
    // A new tree row changes the structure, so it needs the structure right.
    checkRights(kdb, t == "TREE" ? privilege::readWriteStructure : privilege::readWrite);
    if (t == "TREE" && policy_.treeHeldByOther(kdb))
        throw Refusal{RefusalCode::TreeLocked,
                      "The tree of catalogue #" + std::to_string(kdb) + " is locked by another session",
                      {}};
    // Records of catalogue 0 stand for catalogues: deleteRow ties them to CATTABLE rows by ID_NR.
    if (t == "RECORDS" && kdb == 0)
        throw Refusal{RefusalCode::ReadOnly, "Catalogues are made with CreateKDB", {}};
    checkLimits(row);
    checkNewIdentity(row);
    if (storage_.findRow(table_, field(row, table_.key)))
        throw Refusal{RefusalCode::Duplicate,
                      "A row with the ID " + field(row, table_.key).toString() + " exists already",
                      {}};
    if (t == "ATTACH") {
        if (!storage_.findRow(serverTable("RECORDS"), field(row, "RECORD_ID")))
            throw Refusal{RefusalCode::StillLinked,
                          "The linked record " + field(row, "RECORD_ID").toString() + " does not exist",
                          {}};
        if (!storage_.findRow(serverTable("ATTACHMENT_DIC"), field(row, "ATTACHMENT_ID")))
            throw Refusal{RefusalCode::StillLinked,
                          "The linked attachment " + field(row, "ATTACHMENT_ID").toString() +
                              " does not exist",
                          {}};
    }
    // Only a DATASET that is a record ID must exist; other values are stored unchecked.
    if (t == "TREE" && isRecordId(field(row, "DATASET").toInt()) &&
        !storage_.findRow(serverTable("RECORDS"), field(row, "DATASET")))
        throw Refusal{RefusalCode::StillLinked,
                      "The record " + field(row, "DATASET").toString() + " of the tree row does not exist",
                      {}};
    storage_.insertRow(table_, row);
    if (t == "RECORDS") logRecordVersion(row);
    touched_.insert(kdb);
}

// The conflict rule for each changed column: refused only when the stored value differs from both
// the client's original and its wanted value. With original "A" and stored "B", wanted "B" passes
// and wanted "C" is a conflict; if stored is still "A", the change always passes.
void ChangeApplier::modifyRow(const Dataset& delta, const DeltaRow& change, const StoredRow& original,
                              const StoredRow& wanted) {
    const std::string& t = table_.name;
    const Value& key = field(original, table_.key);
    const auto stored = storage_.findRow(table_, key);
    if (!stored)
        throw Refusal{RefusalCode::Missing, "The row " + key.toString() + " was deleted by another user", {}};
    const int kdb = catalogueOf(*stored);
    std::vector<std::pair<int, Value>> changes;
    bool structural = false;
    // Only columns the client marked as changed; those the table does not store are skipped.
    for (int column : change.changedColumns) {
        const std::string& name = delta.schema()[column].def.name;
        const int i = storedIndex(table_, name);
        if (i < 0) continue;
        for (const char* fixed : {"ID", "KDB_ID", "ORIG_ID", "ID_NR"})
            if (name == fixed)
                throw Refusal{RefusalCode::Invalid, "The key field " + name + " cannot change", {}};
        // A catalogue's LASTACCESS is the server's to set (stamped below): what a client sends there is
        // neither written nor a conflict.
        if (t == "CATTABLE" && name == "LASTACCESS") continue;
        const auto at = static_cast<std::size_t>(i);
        if (!same(original[at], (*stored)[at]) && !same(wanted[at], (*stored)[at]))
            throw Refusal{RefusalCode::Conflict, "Record changed by another user (field " + name + ")",
                          currentRowPacket(*stored)};
        // Tracks a NAME or FILTER_SQL change; only CATTABLE uses it, to require the structure
        // right.
        structural = structural || name == "NAME" || name == "FILTER_SQL";
        changes.emplace_back(i, wanted[at]);
    }
    // A leaf taking its record's title needs only the plain right and ignores the tree lock.
    const bool leafTitle = t == "TREE" && leafFollowsRecordTitle(*stored, changes);
    checkRights(kdb, (t == "TREE" && !leafTitle) || (t == "CATTABLE" && structural)
                         ? privilege::readWriteStructure
                         : privilege::readWrite);
    if (t == "TREE" && !leafTitle && policy_.treeHeldByOther(kdb))
        throw Refusal{RefusalCode::TreeLocked,
                      "The tree of catalogue #" + std::to_string(kdb) + " is locked by another session",
                      {}};
    // Limits are checked on the whole resulting row, so required fields left unchanged count too.
    StoredRow updated = *stored;
    for (const auto& [i, v] : changes)
        updated[static_cast<std::size_t>(i)] = v;
    checkLimits(updated);
    // Only the changed columns are written.
    storage_.updateRow(table_, key, changes);
    if (t == "RECORDS") logRecordVersion(updated);
    touched_.insert(kdb);
}

// A record's leaves show its title. Whoever may change the record may store that title in its leaves:
// the change touches only NAME of a leaf row, and the name is the record's stored title. Nothing of the
// tree's structure changes, so neither the structure right nor the tree lock is needed for it.
bool ChangeApplier::leafFollowsRecordTitle(const StoredRow& stored,
                                           const std::vector<std::pair<int, Value>>& changes) const {
    // There must be exactly one changed column, and it must be NAME.
    if (changes.size() != 1 || changes.front().first != storedIndex(table_, "NAME")) return false;
    const Value& record = field(stored, "DATASET");
    if (record.isNull() || !isRecordId(record.toInt())) return false;
    const ServerTable& records = serverTable("RECORDS");
    const auto recordRow = storage_.findRow(records, record);
    if (!recordRow) return false;
    auto recordField = [&](std::string_view name) -> const Value& {
        return (*recordRow)[static_cast<std::size_t>(storedIndex(records, name))];
    };
    const Value& title = recordField("TOPIC");
    // The record must be in the leaf's catalogue and have a title equal to the new name.
    return compareValues(recordField("KDB_ID"), field(stored, "KDB_ID")) == 0 && !title.isNull() &&
           same(title, changes.front().second);
}

void ChangeApplier::deleteRow(const Dataset& delta, const StoredRow& original) {
    const std::string& t = table_.name;
    const Value& key = field(original, table_.key);
    const auto stored = storage_.findRow(table_, key);
    // Nothing is refused, written or stamped.
    if (!stored) return; // gone already: what the change wanted
    const int kdb = catalogueOf(*stored);
    // Rights come before the conflict check, so a session without the right never receives the
    // row's current values.
    checkRights(kdb, t == "TREE" ? privilege::readWriteStructure : privilege::readWrite);
    // A row changed since the client read it is not deleted unseen: the delete is a conflict like a
    // modification of a changed field. Columns the client did not send are not compared. A logged version
    // is never changed once written, and clients hold most of them without their values: its key is
    // enough.
    for (std::size_t i = 0; i < fields_.size() && t != "RECORDLOG"; ++i) {
        if (delta.findField(fields_[i]->name) < 0) continue;
        if (!same(original[i], (*stored)[i]))
            throw Refusal{RefusalCode::Conflict,
                          "Record changed by another user (field " + fields_[i]->name + ")",
                          currentRowPacket(*stored)};
    }
    if (t == "TREE" && policy_.treeHeldByOther(kdb))
        throw Refusal{RefusalCode::TreeLocked,
                      "The tree of catalogue #" + std::to_string(kdb) + " is locked by another session",
                      {}};
    // Refused when any row of the other table holds this key in the named column.
    auto refuseWhenUsed = [&](const char* other, const char* otherField, const std::string& what) {
        if (storage_.anyRowWith(serverTable(other), otherField, key))
            throw Refusal{RefusalCode::StillLinked, what, {}};
    };
    if (t == "RECORDS") {
        // A catalogue's record, whose ID_NR finds a CATTABLE row, stays while the catalogue
        // exists.
        if (kdb == 0 && storage_.findRow(serverTable("CATTABLE"), field(*stored, "ID_NR")))
            throw Refusal{
                RefusalCode::StillLinked, "The catalogue still exists; it is deleted with DeleteKDB", {}};
        refuseWhenUsed("ATTACH", "RECORD_ID", "The record still has attachment links");
        refuseWhenUsed("TREE", "DATASET", "The record is still in the tree");
    } else if (t == "ATTACHMENT_DIC") {
        refuseWhenUsed("ATTACH", "ATTACHMENT_ID", "The attachment is still linked to records");
    } else if (t == "STATUS") {
        refuseWhenUsed("RECORDS", "STATUS", "Records still have this status");
    }
    storage_.deleteRow(table_, key);
    // Deleting a version refreshes the summary of its record's ID.
    if (t == "RECORDLOG") storage_.refreshRecordLogSummary(field(*stored, "ID").toInt());
    touched_.insert(kdb);
}

} // namespace kivo
