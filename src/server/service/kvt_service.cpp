/*
 * Answers the remote calls of one server. handle checks the library, service and client identity,
 * then, holding one mutex, expires idle sessions, finds or makes the session kept under the client
 * identity and passes the request down through dispatch (calls allowed before a login), openState
 * (calls about the session) and catalogueOperation. logIn runs most of its work outside that mutex
 * and takes it again only to set up the session. Sessions, their rights, current and associated
 * catalogues, and the tree locks live in memory. Rights are read again from the user store before
 * each decision that needs them, and the settings are read once from storage when the service is
 * built.
 */
#include "server/service/kvt_service.h"

#include "common/catalogue_schema.h"
#include "common/composite_id.h"
#include "common/dataset.h"
#include "common/packet.h"
#include "common/privilege.h"
#include "server/service/security_log.h"
#include "server/service/service_support.h"
#include "version.h"

#include <algorithm>
#include <cctype>
#include <sodium.h>
#include <thread>

namespace kivo {

using namespace service;

namespace {

// A missing setting gives the fallback. A value std::stoll cannot read throws StorageError, which
// stops the service from being built; trailing text after leading digits is ignored, so "30s"
// reads as 30.
long long numberSetting(ServerStorage& storage, const char* name, long long fallback) {
    const auto v = storage.setting(name);
    if (!v) return fallback;
    try {
        return std::stoll(*v);
    } catch (const std::exception&) {
        throw StorageError(std::string("The server setting ") + name + " is not a number: " + *v);
    }
}

// The identity of the server's data: drawn once, kept in the database, so that a client's cache can tell
// whether it was filled from this server.
std::int64_t dataIdentity(ServerStorage& storage) {
    // Only the first start draws an identity; every later start reads the stored one.
    if (const auto stored = storage.setting("DataIdentity")) return std::stoll(*stored);
    if (sodium_init() < 0) throw StorageError("The random source cannot start");
    std::int64_t id = 0;
    while (id <= 0) {
        std::uint64_t bits = 0;
        randombytes_buf(&bits, sizeof bits);
        // Shifting out two bits leaves 62, so the value is never negative; the loop draws again
        // only when it comes out 0.
        id = static_cast<std::int64_t>(bits >> 2);
    }
    storage.setSetting("DataIdentity", std::to_string(id));
    return id;
}
PasswordGate::Settings gateSettings(const ServiceSettings& s) {
    PasswordGate::Settings gate;
    gate.failureDelay = s.failedLoginDelay;
    gate.concurrentChecks =
        s.concurrentPasswordChecks > 0 ? s.concurrentPasswordChecks : defaultConcurrentPasswordChecks();
    return gate;
}
} // namespace

// Each setting falls back to the value built into ServiceSettings when storage has none.
ServiceSettings ServiceSettings::readFrom(ServerStorage& storage) {
    ServiceSettings s;
    s.sessionIdle = std::chrono::seconds(numberSetting(storage, "SessionIdleSeconds", s.sessionIdle.count()));
    s.failedLoginDelay =
        std::chrono::milliseconds(numberSetting(storage, "FailedLoginDelayMs", s.failedLoginDelay.count()));
    s.concurrentPasswordChecks =
        static_cast<int>(numberSetting(storage, "ConcurrentPasswordChecks", s.concurrentPasswordChecks));
    s.minClientVersion = static_cast<int>(numberSetting(storage, "MinClientVersion", s.minClientVersion));
    s.deletionMemoryDays =
        static_cast<int>(numberSetting(storage, "DeletionMemoryDays", s.deletionMemoryDays));
    // Clamped to one day, so the forgetting cutoff always lies at least a day in the past.
    if (s.deletionMemoryDays < 1) s.deletionMemoryDays = 1;
    s.limits.maxRows = static_cast<int>(numberSetting(storage, "MaxRowsPerApply", s.limits.maxRows));
    s.limits.maxMemoBytes = static_cast<std::size_t>(
        numberSetting(storage, "MaxMemoBytes", static_cast<long long>(s.limits.maxMemoBytes)));
    s.limits.recordLogKeep =
        static_cast<int>(numberSetting(storage, "RecordLogKeep", s.limits.recordLogKeep));
    // At least one version per record is kept; for example, RecordLogKeep 0 becomes 1.
    if (s.limits.recordLogKeep < 1) s.limits.recordLogKeep = 1;
    return s;
}

KvtService::KvtService(SqliteStore& store) : KvtService(store, ServiceSettings::readFrom(store)) {}

// dataIdentity may write to storage on the very first start. The prune in the body always runs
// here, because the last-run time is still the default.
KvtService::KvtService(SqliteStore& store, ServiceSettings settings)
    : store_(store), users_(store), settings_(settings), dataIdentity_(dataIdentity(store)),
      passwords_(gateSettings(settings)) {
    forgetOldDeletions();
}

// Deletions are remembered for GetChanges for a while; once an hour the older ones are forgotten (a copy
// from before them is then sent whole).
void KvtService::forgetOldDeletions() {
    const auto now = Clock::now();
    // For example, after a run at 10:00, a call at 10:40 returns at once and one at 11:00 prunes.
    // The steady clock times the interval; the wall clock sets the cutoff.
    if (deletionsForgotten_ != Clock::time_point{} && now - deletionsForgotten_ < std::chrono::hours(1))
        return;
    deletionsForgotten_ = now;
    const auto unixNow =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    // The cutoff is in unix seconds; 30 days is 30 × 86400 = 2,592,000 seconds before now.
    store_.forgetDeletionsBefore(unixNow.count() - std::int64_t{settings_.deletionMemoryDays} * 86400);
}

WireResponse KvtService::handle(const WireRequest& request, const std::string& source) {
    WireResponse response;
    const std::string& op = request.operation;
    try {
        if (request.library != "roKVTApplServerLibrary" || request.service != "rodmKVTApplServer")
            return failure(-1, "Unknown service " + request.library + "." + request.service);
        // Refused before any session is made, so every key in sessions_ has at least 16
        // characters.
        if (request.clientId.size() < 16) return failure(-1, "The call names no client identity");
        if (op == "LogIn") {
            // LogIn is handled outside the mutex; logIn takes it itself around the parts that
            // touch sessions.
            response = logIn(request, source);
        } else {
            std::lock_guard<std::mutex> guard(lock_);
            // Expiring comes first, so a client idle past the limit finds a new, empty session.
            expireSessions();
            // An unknown client gets a fresh session, not logged in, through operator[].
            Session& session = sessions_[request.clientId];
            session.lastSeen = Clock::now();
            response = dispatch(request, op, session, source);
        }
    } catch (const Refused& e) {
        response = failure(-1, e.what());
    } catch (const std::exception& e) {
        // Refused messages go out as they are; any other error is prefixed with the operation
        // name.
        response = failure(-1, op + ": " + e.what());
    }
    // ServerTime is added only to successful answers, while every answer carries the request
    // number.
    if (response.ok) response.results.push_back({"ServerTime", WireValue::int64(serverNow())});
    response.requestId = request.requestId;
    return response;
}

WireResponse KvtService::logIn(const WireRequest& request, const std::string& source) {
    const std::string userName = text(request, "UserName");
    const std::string password = text(request, "Password");
    std::optional<std::pair<ServerUser, std::string>> found;
    {
        std::lock_guard<std::mutex> guard(lock_);
        try {
            found = users_.credentials(userName);
        } catch (const StorageError&) {
            Session& session = sessions_[request.clientId];
            session.lastSeen = Clock::now();
            session.lastResult = databaseLoginFailed;
            return {};
        }
    }
    // The slow part, waiting for the name's turn and hashing the password, holds no other session up.
    const auto verdict = passwords_.judge(userName, [&] {
        // An unknown name is still hashed, against unknownUserHash, and the trailing test on found
        // then makes the verdict false.
        return verifyPassword(found ? found->second : unknownUserHash(), password) && found;
    });
    // When too many checks are running, no session is touched and the client is asked to retry.
    if (verdict == PasswordGate::Verdict::Busy) {
        SecurityLog::server().write("limit",
                                    {{"what", "password-checks"}, {"user", userName}, {"source", source}});
        throw Refused("The server is checking too many logins at once; please try again in a moment.");
    }
    const bool right = verdict == PasswordGate::Verdict::Right;
    if (!right)
        SecurityLog::server().write("login-refused",
                                    {{"user", userName},
                                     {"source", source},
                                     {"failures", std::to_string(passwords_.failures(userName))}});

    std::lock_guard<std::mutex> guard(lock_);
    expireSessions();
    Session& session = sessions_[request.clientId];
    session.lastSeen = Clock::now();
    // Ending the old session drops its tree locks, while the SetOnline announcement is carried
    // over to the new session.
    if (session.loggedIn) {
        // A new login on the same connection ends the session it had.
        const bool announced = session.announcedOnline;
        endSession(request.clientId);
        sessions_[request.clientId].announcedOnline = announced;
    }
    Session& fresh = sessions_[request.clientId];
    fresh.lastSeen = Clock::now();
    if (!right) {
        // A refused login leaves the session unverified, so RelOfflineSession is refused as well.
        fresh.verified.reset();
        fresh.lastResult = refusedLogin;
        return {};
    }
    const ServerUser user = found->first;
    fresh.verified = user;
    try {
        // Another live, logged-in session of the same user stops the login. The session stays
        // verified but not logged in, which is the case RelOfflineSession serves.
        for (const auto& [client, other] : sessions_)
            if (client != request.clientId && other.loggedIn && other.verified->id == user.id &&
                live(other)) {
                fresh.lastResult = alreadyLoggedIn;
                return {};
            }
        bool held = false;
        for (const auto& hold : store_.offlineHolds())
            held = held || hold.userId == user.id;
        // An offline hold of this user blocks the login unless the client announced it is online;
        // in that case the holds are released in the same transaction that numbers the new
        // session.
        if (held && !fresh.announcedOnline) {
            fresh.lastResult = offlineInUse;
            return {};
        }
        StorageTransaction transaction(store_);
        if (held) store_.releaseOfflineHolds(user.id);
        fresh.id = store_.nextSessionId(user.id, serverNow());
        transaction.commit();
        fresh.loggedIn = true;
        fresh.lastResult = fresh.id;
        // The new session id is the login result DBConnected reports; rights are loaded only after
        // the transaction commits.
        loadRights(fresh);
    } catch (const StorageError&) {
        // Any storage error leaves the session not logged in, with databaseLoginFailed as its
        // result.
        fresh.loggedIn = false;
        fresh.lastResult = databaseLoginFailed;
    }
    return {};
}

WireResponse KvtService::dispatch(const WireRequest& request, const std::string& op, Session& session,
                                  const std::string& source) {
    // What a client may ask before or without a login.
    if (op == "DBConnected") return result(WireValue::integer(session.lastResult));
    if (op == "Version") return result(WireValue::int64(dataIdentity_));
    if (op == "SetOnline") {
        session.announcedOnline = true;
        return {};
    }
    // Answers -1 when not logged in; the call also refreshes lastSeen through handle.
    if (op == "KeepAlive") return result(WireValue::integer(session.loggedIn ? session.id : -1));
    if (op == "DestroyDataModule") {
        endSession(request.clientId);
        return {};
    }
    if (op == "ApplyUpdates") {
        // A retried apply gets the answer of the first one, even when the session is gone meanwhile; a
        // different request under a number already used is refused, never answered with another's answer.
        if (const auto stored = store_.storedAnswer(clientKey(request.clientId), request.requestId)) {
            if (stored->digest != requestDigest(request))
                throw Refused("ApplyUpdates: request number " + std::to_string(request.requestId) +
                              " of this client was already used for another request");
            return decodeResponse(stored->answer);
        }
        if (!session.loggedIn) throw Refused("ApplyUpdates: not logged in");
        return applyUpdates(request, session, source);
    }
    if (op == "RelOfflineSession") {
        // Also for a user whose login was refused because that session is still open.
        if (!session.verified) throw Refused("RelOfflineSession: not logged in");
        const auto sid = number(request, "aSID");
        // A session number outside 1..INT32_MAX is ignored without an error.
        if (sid < 1 || sid > INT32_MAX) return {};
        store_.releaseOfflineHold(static_cast<std::int32_t>(sid), session.verified->id);
        // Ends this user's other sessions that carry the released session number; next is taken
        // first because endSession erases the current entry.
        for (auto it = sessions_.begin(); it != sessions_.end();) {
            const auto next = std::next(it);
            if (it->second.loggedIn && it->second.id == sid &&
                it->second.verified->id == session.verified->id && it->first != request.clientId)
                endSession(it->first);
            it = next;
        }
        return {};
    }
    // Every operation past this point needs a logged-in session.
    if (!session.loggedIn) throw Refused(op + ": not logged in");
    return openState(request, op, session);
}

WireResponse KvtService::openState(const WireRequest& request, const std::string& op, Session& session) {
    if (op == "SessionID") return result(WireValue::integer(session.id));
    if (op == "ProductVersion") return result(WireValue::string(KIVO_VERSION_STRING));
    if (op == "GetAllPrivilegs") {
        loadRights(session);
        auto catalogues = catalogue::createDataset(catalogue::catTable());
        store_.loadRows(serverTable("CATTABLE"), *catalogues);
        // The list is the union of catalogue 0, every catalogue with a settings row and every
        // catalogue with a grant. The set sorts them and drops duplicates, and each is paired with
        // rightsFor, so ungranted ones get the default.
        std::set<int> numbers{0};
        for (int r = 0; r < catalogues->recordCount(); ++r)
            numbers.insert(
                static_cast<int>(catalogues->rowAt(r).stored(catalogues->fieldIndex("ID")).toInt()));
        for (const auto& [kdb, rights] : session.rights)
            numbers.insert(kdb);
        std::vector<std::pair<int, int>> list;
        for (int kdb : numbers)
            list.emplace_back(kdb, rightsFor(session, kdb));
        return result(WireValue::string(formatRightsList(list)));
    }
    if (op == "GetPrivilegs") {
        loadRights(session);
        return outParam("Privilegs",
                        WireValue::integer(rightsFor(session, catalogueNumber(request, "KDBNr"))));
    }
    if (op == "PassUserData") {
        auto identity = catalogue::createDataset(catalogue::userDataTable());
        readPacket(*identity, binary(request, "UserData"));
        identity->first();
        if (identity->isEmpty()) throw Refused("PassUserData: the identity packet holds no row");
        // Only the catalogue, the client's version and the previous session are taken from the packet, and
        // the previous session only when it was this user's: who the user is, the session knows itself.
        const auto kdb = identity->value("KDBNr").toInt();
        // Catalogue 0 is allowed here, and is the catalogue list.
        if (kdb < 0 || kdb > maxKdb) throw Refused("PassUserData: the catalogue number is outside 0..511");
        const auto previous = identity->value("LastSessionID").toInt();
        // Cleared first, so a foreign or unknown previous session leaves none.
        session.parentSession.reset();
        if (previous > 0 && previous <= INT32_MAX)
            if (const auto entry = store_.sessionEntry(static_cast<std::int32_t>(previous));
                entry && entry->userId == session.verified->id)
                session.parentSession = entry->id;
        session.currentCatalogue = static_cast<int>(kdb);
        // A new current catalogue starts with no associated ones.
        session.associated.clear();
        loadRights(session);
        // A client version below the minimum yields clientExpired; otherwise the result is the
        // rights on the chosen catalogue.
        session.lastResult = identity->value("ClientID").toInt() < settings_.minClientVersion
                                 ? clientExpired
                                 : rightsFor(session, session.currentCatalogue);
        return {};
    }
    if (op == "ChangeKDBNr") {
        session.currentCatalogue = catalogueNumber(request, "KDBNr");
        // Removing the new current one from the associated set keeps viewOf from listing it twice.
        session.associated.erase(session.currentCatalogue);
        return {};
    }
    if (op == "AssoKDB") {
        const int kdb = catalogueNumber(request, "KDBNr");
        loadRights(session);
        // The current catalogue is not added, but the rights on kdb are still reported.
        if (kdb != session.currentCatalogue) session.associated.insert(kdb);
        session.lastResult = rightsFor(session, kdb);
        return {};
    }
    if (op == "ChangePWD") {
        const std::string newPassword = text(request, "NewPwd");
        const auto found = users_.credentials(session.verified->userName);
        // 0 means changed; 1 that the old password did not match or the user was not found; 2 that
        // the new one is empty or longer than 1024 characters.
        std::int32_t success = 1;
        if (newPassword.empty() || newPassword.size() > 1024)
            success = 2;
        else if (found && verifyPassword(found->second, text(request, "oldPwd"))) {
            users_.setPassword(session.verified->id, newPassword);
            success = 0;
        }
        return outParam("Success", WireValue::integer(success));
    }
    if (op == "SetOffline") {
        // Only catalogues the user may read are held.
        std::vector<std::pair<int, int>> held;
        for (const auto& [kdb, rights] : parseRightsList(text(request, "OfflineKDBs")))
            if (kdb >= 0 && kdb <= maxKdb && rightsFor(session, kdb) >= privilege::readOnly)
                held.emplace_back(kdb, std::min(rights, rightsFor(session, kdb)));
        store_.addOfflineHold({session.id, session.verified->id, formatRightsList(held)}, serverNow());
        return {};
    }
    if (op == "RelRecordLog") {
        const auto sid = number(request, "Value");
        // Only record logs of sessions that belong to this user are deleted.
        if (sid > 0 && sid <= INT32_MAX)
            if (const auto entry = store_.sessionEntry(static_cast<std::int32_t>(sid));
                entry && entry->userId == session.verified->id)
                store_.deleteRecordLogOfSession(entry->id);
        return {};
    }
    if (op == "DBName") return result(WireValue::string("KIVO"));
    if (op == "DBServer") return result(WireValue::string("kivo-server"));
    if (op == "DBType") return result(WireValue::string("SQLite"));
    return catalogueOperation(request, op, session);
}

void KvtService::loadRights(Session& session) {
    // The map is replaced as a whole, so a revoked grant disappears.
    session.rights.clear();
    for (const auto& [kdb, rights] : users_.rightsOf(session.verified->id))
        session.rights[kdb] = rights;
}

int KvtService::rightsFor(const Session& session, int kdb) const {
    const auto it = session.rights.find(kdb);
    // A catalogue without a grant yields 1.
    return it == session.rights.end() ? 1 : it->second; // Deny unless granted
}

std::vector<int> KvtService::viewOf(const Session& session) const {
    // The current catalogue is always listed, whatever its rights; callers check those themselves.
    // Associated ones are listed only while the user may read them.
    std::vector<int> view{session.currentCatalogue};
    for (int kdb : session.associated)
        if (rightsFor(session, kdb) >= privilege::readOnly) view.push_back(kdb);
    return view;
}

bool KvtService::live(const Session& session) const {
    return Clock::now() - session.lastSeen < settings_.sessionIdle;
}

int KvtService::usersOf(int kdb, const std::string& exceptClient) {
    int users = 0;
    std::set<std::int32_t> counted;
    for (const auto& [client, s] : sessions_) {
        // The asking client and idle or logged-out sessions are not counted.
        if (client == exceptClient || !s.loggedIn || !live(s)) continue;
        const auto view = viewOf(s);
        if (std::find(view.begin(), view.end(), kdb) != view.end()) {
            ++users;
            counted.insert(s.id);
        }
    }
    for (const auto& hold : store_.offlineHolds()) {
        // An offline hold whose session is already counted as live adds nothing, and a hold counts
        // once even if it lists the catalogue twice.
        if (counted.count(hold.sessionId)) continue;
        for (const auto& [held, rights] : parseRightsList(hold.catalogues))
            if (held == kdb) {
                ++users;
                break;
            }
    }
    return users;
}

std::optional<std::string> KvtService::treeHolder(int kdb) const {
    const auto it = treeLocks_.find(kdb);
    if (it == treeLocks_.end()) return std::nullopt;
    return it->second;
}

void KvtService::endSession(const std::string& clientId) {
    // A session's tree locks go with it, so an ended or expired client never keeps a tree held.
    for (auto it = treeLocks_.begin(); it != treeLocks_.end();)
        it = it->second == clientId ? treeLocks_.erase(it) : std::next(it);
    sessions_.erase(clientId);
}

void KvtService::expireSessions() {
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        // next is taken before endSession erases the current entry.
        const auto next = std::next(it);
        if (!live(it->second)) endSession(it->first);
        it = next;
    }
}

} // namespace kivo
