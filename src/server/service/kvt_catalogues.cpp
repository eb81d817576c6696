// The service's catalogue operations: delivering rows, applying change packets, the tree lock, and
// making and deleting catalogues.
#include "common/catalogue_schema.h"
#include "common/composite_id.h"
#include "common/dataset.h"
#include "common/key_list.h"
#include "common/packet.h"
#include "common/privilege.h"
#include "server/service/kvt_service.h"
#include "server/service/security_log.h"
#include "server/service/service_support.h"
#include "server/storage/catalogue_rows.h"

#include <algorithm>
#include <map>

namespace kivo {

using namespace service;

namespace {

// Every packet sent to a client leaves out client-only fields and the change log, so answers carry
// only the stored columns of the rows.
PacketOptions wirePacket() {
    PacketOptions o;
    o.includeClientOnly = false;
    o.includeChangeLog = false;
    return o;
}
} // namespace

// Lets one ChangeApplier run ask about the session. Rights come from the session's loaded rights
// map, and a tree counts as held by another only when a lock exists and names a different client
// identity, so the client's own LockTree never blocks its own writes.
class KvtService::SessionPolicy : public ApplyPolicy {
public:
    SessionPolicy(KvtService& service, Session& session, const std::string& clientId)
        : service_(service), session_(session), clientId_(clientId) {}
    int rightsFor(int kdb) override { return service_.rightsFor(session_, kdb); }
    bool treeHeldByOther(int kdb) override {
        const auto holder = service_.treeHolder(kdb);
        return holder && *holder != clientId_;
    }

private:
    KvtService& service_;
    Session& session_;
    // Kept as a reference: the policy must not outlive the request whose client identity it points
    // to. applyUpdates makes it on the stack for one apply only.
    const std::string& clientId_;
};

// Reached from openState only after the login check, so session.verified is set here. Operations
// that decide on rights call loadRights first, so a grant or revocation made elsewhere counts at
// once. A name not handled below ends in Refused.
WireResponse KvtService::catalogueOperation(const WireRequest& request, const std::string& op,
                                            Session& session) {
    const int current = session.currentCatalogue;
    if (op == "GetRecords" || op == "GetChanges") {
        const bool changes = op == "GetChanges";
        // Since is read only for GetChanges. records may still drop a Since it cannot serve, and
        // the Complete flag then tells the client the packet is whole.
        const ProviderRows rows = records(text(request, "Provider"), session,
                                          changes ? std::optional(number(request, "Since")) : std::nullopt);
        WireResponse answer = result(WireValue::binary(rows.packet));
        if (changes) answer.results.push_back({"Deleted", WireValue::binary(encodeKeyList(rows.deleted))});
        // The stamp is the one to send as Since on the next GetChanges.
        answer.results.push_back({"Stamp", WireValue::int64(rows.stamp)});
        if (changes) answer.results.push_back({"Complete", WireValue::integer(rows.complete ? 1 : 0)});
        return answer;
    }
    if (op == "GetRecordVersions") {
        // Every logged version, values included, of the records asked for that lie in the session's view.
        loadRights(session);
        if (rightsFor(session, current) < privilege::readOnly)
            throw Refused("Insufficient rights to open the DB #" + std::to_string(current));
        auto rows = catalogue::createDataset(catalogue::recordLogTable());
        // Versions are filtered by viewOf: the current catalogue plus the associated ones the user
        // may read.
        store_.loadRecordVersions(*rows, decodeKeyList(binary(request, "Records")), viewOf(session));
        return result(WireValue::binary(writePacket(*rows, wirePacket())));
    }
    if (op == "TreeState") {
        loadRights(session);
        // Writers learn whether the tree is being changed too: their records' leaves follow the titles
        // they change, and they save while nobody else holds the tree.
        if (rightsFor(session, current) < privilege::readWrite)
            return result(WireValue::integer(tree_lock::noRights));
        const auto holder = treeHolder(current);
        if (!holder) return result(WireValue::integer(tree_lock::free));
        return result(
            WireValue::integer(*holder == request.clientId ? tree_lock::heldHere : tree_lock::heldElsewhere));
    }
    if (op == "LockTree") {
        loadRights(session);
        if (rightsFor(session, current) < privilege::readWriteStructure)
            throw Refused("Insufficient rights to change the tree of catalogue #" + std::to_string(current));
        const auto holder = treeHolder(current);
        // A second LockTree from the holding client passes and simply renews the lock.
        if (holder && *holder != request.clientId) {
            const auto it = sessions_.find(*holder);
            // The holder's name comes from its verified session, and is "?" when that session is
            // gone or unverified.
            const std::string who =
                it != sessions_.end() && it->second.verified ? it->second.verified->userName : "?";
            throw Refused("The tree of catalogue #" + std::to_string(current) + " is being changed by " +
                          who);
        }
        // One holder per catalogue. Resetting the count means the two commits that end the change
        // are counted from this lock on.
        treeLocks_[current] = request.clientId;
        session.commitsSinceLock = 0;
        return {};
    }
    if (op == "commit") {
        // Applies are written when they are answered; a commit pair encloses them. The second commit
        // after LockTree ends the tree change.
        bool holds = false;
        // Commits count only for a client that holds at least one tree lock.
        for (const auto& [kdb, holder] : treeLocks_)
            holds = holds || holder == request.clientId;
        // For example, LockTree leaves the count at 0; the first commit makes it 1 and keeps the
        // lock; the second makes it 2 and releases every lock this client holds.
        if (holds && ++session.commitsSinceLock >= 2) {
            for (auto it = treeLocks_.begin(); it != treeLocks_.end();)
                it = it->second == request.clientId ? treeLocks_.erase(it) : std::next(it);
            session.commitsSinceLock = 0;
        }
        return {};
    }
    if (op == "KDBInUse")
        return result(WireValue::integer(usersOf(catalogueNumber(request, "KDB_ID"), request.clientId)));
    if (op == "KdbIsDeletable") {
        loadRights(session);
        // Deleting happens from the catalogue list, where the session's own catalogue is 0: the client
        // names the catalogue it means. Without a name the question is about the current one.
        const bool named = std::any_of(request.params.begin(), request.params.end(),
                                       [](const WireParam& p) { return p.name == "KDB_ID"; });
        // For example, from the catalogue list (current 0) with KDB_ID 7, the question is about
        // catalogue 7; without KDB_ID it is about 0, which is never deletable.
        const int asked = named ? catalogueNumber(request, "KDB_ID") : current;
        const bool deletable = asked != 0 && rightsFor(session, asked) >= privilege::readWriteStructure &&
                               usersOf(asked, request.clientId) == 0;
        // The answer is inverted: 0 means the catalogue may be deleted, 1 that it may not.
        return result(WireValue::integer(deletable ? 0 : 1));
    }
    if (op == "CreateKDB") {
        createCatalogue(session, number(request, "KDBNr"), text(request, "Name"));
        return {};
    }
    if (op == "DeleteKDB") {
        deleteCatalogue(session, number(request, "KDBNr"));
        return {};
    }
    if (op == "MemoStencil") {
        // The stencil is read from the catalogue's settings row. The answer is an empty string
        // when that row is missing or the user may not read the catalogue.
        const auto row = store_.findRow(serverTable("CATTABLE"), Value(std::int64_t{current}));
        const int at = storedIndex(serverTable("CATTABLE"), "MEMOSTENCIL");
        return result(WireValue::string(row && rightsFor(session, current) >= privilege::readOnly
                                            ? std::string((*row)[static_cast<std::size_t>(at)].rawText())
                                            : std::string()));
    }
    throw Refused("The operation " + op + " is not available on this server");
}

KvtService::ProviderRows KvtService::records(const std::string& provider, Session& session,
                                             std::optional<std::int64_t> since) {
    loadRights(session);
    // Rows and their stamp are read under the service's lock: no change comes between them.
    ProviderRows out;
    // The stamp is read before the rows are loaded, so the client's next delta starts no later
    // than what this answer holds.
    const ChangeStamp stamp = store_.changeStamp();
    out.stamp = stamp.current;
    // A copy without a stamp (rows a server stored before it numbered changes carry 0), from before what
    // a delta can tell, or from another database is sent again whole.
    if (since && (*since <= 0 || *since < stamp.deltaBase || *since > stamp.current)) since.reset();
    // Complete tells the client to replace its copy rather than merge a delta into it.
    out.complete = !since;
    // Deleted settings rows are told whoever could see them: a deleted catalogue takes its rights along.
    const auto load = [&](const ServerTable& table, Dataset& rows, const std::vector<int>* kdbs) {
        store_.loadRows(table, rows, kdbs, since);
        if (since)
            out.deleted = store_.deletedKeys(table, provider == "dspCatTable" ? nullptr : kdbs, *since);
    };
    if (provider == "dspKDB_0") {
        if (rightsFor(session, 0) < privilege::readOnly)
            throw Refused("Insufficient rights for the catalogue list");
        auto rows = catalogue::createDataset(catalogue::kdb0Table());
        const std::vector<int> list{0};
        // The catalogue list is the RECORDS rows of catalogue 0, shaped by the list's own table
        // definition.
        load(serverTable("RECORDS"), *rows, &list);
        out.packet = writePacket(*rows, wirePacket());
        return out;
    }
    const ServerTable* table = serverTableForProvider(provider);
    if (!table) throw Refused("There is no provider " + provider);
    auto rows = catalogue::createDataset(*table->def);
    if (provider == "dspUser") {
        // The user table is loaded without any catalogue filter.
        load(*table, *rows, nullptr);
    } else if (provider == "dspCatTable") {
        // The settings rows of the catalogues the user may read.
        std::vector<int> readable;
        for (const auto& [kdb, rights] : session.rights)
            if (rights >= privilege::readOnly) readable.push_back(kdb);
        load(*table, *rows, &readable);
    } else {
        // Every other provider needs read rights on the current catalogue; associated catalogues
        // are filtered in viewOf.
        if (rightsFor(session, session.currentCatalogue) < privilege::readOnly)
            throw Refused("Insufficient rights to open the DB #" + std::to_string(session.currentCatalogue));
        const auto view = viewOf(session);
        if (provider == "dspRecordLog") {
            // The log travels as its summary; versions that left it are deletions to the copy.
            store_.loadRecordLogSummary(*rows, view, since);
            if (since) {
                out.deleted = store_.deletedKeys(*table, &view, *since);
                // Summary entries that dropped out of the log since the stamp are added after the
                // table's own deletions.
                const auto left = store_.recordLogLeftSummary(view, *since);
                out.deleted.insert(out.deleted.end(), left.begin(), left.end());
            }
        } else {
            load(*table, *rows, &view);
        }
    }
    out.packet = writePacket(*rows, wirePacket());
    return out;
}

namespace {
// Rows refused for rights, identities or a read-only table: a client that sends them is not the program
// (or was tampered with); conflicts and links are part of working together and are not logged.
void logSuspiciousRefusals(const ApplyResult& applied, const std::string& provider, const std::string& user,
                           const std::string& source) {
    // Only the Rights, Invalid and ReadOnly codes are counted. The map keeps codes in ascending
    // order, so two refusals with code c and one with code d give "cx2,dx1".
    std::map<std::int32_t, int> counts;
    for (const auto& row : applied.refused)
        if (row.code == static_cast<std::int32_t>(RefusalCode::Rights) ||
            row.code == static_cast<std::int32_t>(RefusalCode::Invalid) ||
            row.code == static_cast<std::int32_t>(RefusalCode::ReadOnly))
            ++counts[row.code];
    // Nothing is logged when no refusal of those kinds occurred.
    if (counts.empty()) return;
    std::string codes;
    for (const auto& [code, n] : counts)
        codes += (codes.empty() ? "" : ",") + std::to_string(code) + "x" + std::to_string(n);
    SecurityLog::server().write(
        "rows-refused", {{"provider", provider}, {"user", user}, {"source", source}, {"codes", codes}});
}
} // namespace

// The provider and MaxErrors are checked before the packet is read. The rows and the stored answer
// are written in one transaction, so a retry replayed by dispatch always matches what was
// committed.
WireResponse KvtService::applyUpdates(const WireRequest& request, Session& session,
                                      const std::string& source) {
    const std::string provider = text(request, "Provider");
    const ServerTable* table = serverTableForProvider(provider);
    // The catalogue list is delivered only, never applied to.
    if (!table || provider == "dspKDB_0") throw Refused("There is no provider " + provider + " to apply to");
    const auto maxErrors = number(request, "MaxErrors");
    // The range -1..INT32_MAX keeps the cast to int below exact.
    if (maxErrors < -1 || maxErrors > INT32_MAX) throw Refused("MaxErrors must be -1 or more");
    auto delta = catalogue::createDataset(*table->def);
    readPacket(*delta, binary(request, "Delta"));
    loadRights(session);
    SessionPolicy policy(*this, session, request.clientId);
    // Who applies comes from the session alone; dispatch has already checked loggedIn, so verified
    // is set.
    const ApplyIdentity identity{session.verified->id, session.id, session.parentSession, serverNow()};
    StorageTransaction transaction(store_);
    ChangeApplier applier(store_, *table, identity, policy, settings_.limits);
    const ApplyResult applied = applier.apply(*delta, static_cast<int>(maxErrors));
    logSuspiciousRefusals(applied, provider, session.verified->userName, source);
    // The main result is the number of refused rows; the refused rows themselves follow as Errors.
    WireResponse answer = result(WireValue::integer(applied.failed));
    answer.results.push_back({"Errors", WireValue::binary(encodeRefusedRows(applied.refused))});
    answer.results.push_back({"RolledBack", WireValue::integer(applied.rolledBack ? 1 : 0)});
    // A rolled-back apply stores no answer, so a retry of it runs again instead of being replayed.
    if (applied.rolledBack) {
        transaction.rollback();
        return answer;
    }
    answer.requestId = request.requestId;
    // The answer is stored under the client, request number and digest inside the same transaction
    // as the rows, which is what the retry check in dispatch reads.
    store_.storeAnswer(clientKey(request.clientId), request.requestId, requestDigest(request),
                       encodeResponse(answer), identity.now);
    transaction.commit();
    // Runs after the commit, and at most once an hour.
    forgetOldDeletions();
    return answer;
}

void KvtService::createCatalogue(Session& session, std::int64_t number, std::string name) {
    loadRights(session);
    // Creating needs structure rights on catalogue 0, the catalogue list.
    if (rightsFor(session, 0) < privilege::readWriteStructure)
        throw Refused("Insufficient rights to create catalogues");
    if (number < 1 || number > maxKdb)
        throw Refused("Catalogue numbers are 1..511, not " + std::to_string(number));
    const int kdb = static_cast<int>(number);
    // For example, catalogue 12 without a name is called "KIVO! TeamDB # 12".
    if (name.empty()) name = "KIVO! TeamDB # " + std::to_string(kdb);
    const int user = session.verified->id;
    StorageTransaction transaction(store_);
    writeNewCatalogue(store_, kdb, user, name, serverNow());
    // The creator is granted full structure rights in the same transaction that writes the
    // catalogue, and rights are reloaded after the commit so the session sees them.
    users_.setRights(user, kdb, privilege::readWriteStructure);
    transaction.commit();
    loadRights(session);
}

void KvtService::deleteCatalogue(Session& session, std::int64_t number) {
    loadRights(session);
    if (number < 1 || number > maxKdb)
        throw Refused("Catalogue numbers are 1..511, not " + std::to_string(number));
    const int kdb = static_cast<int>(number);
    const bool exists = store_.findRow(serverTable("CATTABLE"), Value(std::int64_t{kdb})).has_value();
    // An existing catalogue needs structure rights on itself; a number with no settings row needs
    // them on catalogue 0.
    if (rightsFor(session, exists ? kdb : 0) < privilege::readWriteStructure)
        throw Refused("Insufficient rights to delete the catalogue #" + std::to_string(kdb));
    if (const auto holder = treeHolder(kdb); holder && &sessions_[*holder] != &session)
        throw Refused("The catalogue #" + std::to_string(kdb) + " is being changed by another session");
    // Any other logged-in, live session whose view includes the catalogue blocks the delete.
    for (const auto& [client, s] : sessions_)
        if (&s != &session && s.loggedIn && live(s)) {
            const auto view = viewOf(s);
            if (std::find(view.begin(), view.end(), kdb) != view.end())
                throw Refused("The catalogue #" + std::to_string(kdb) + " is open in another session");
        }
    StorageTransaction transaction(store_);
    store_.deleteCatalogue(kdb);
    // The catalogue list is stamped with the server's time, since one of its entries went away.
    store_.stampCatalogue(0, serverNow());
    transaction.commit();
    // The tree lock is dropped only after the commit succeeds.
    treeLocks_.erase(kdb);
    loadRights(session);
}

} // namespace kivo
