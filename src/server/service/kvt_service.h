#pragma once

#include "common/wire_message.h"
#include "server/service/change_applier.h"
#include "server/service/password_gate.h"
#include "server/storage/sqlite_store.h"
#include "server/storage/user_store.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace kivo {

// How the service behaves; read from the database's SERVER_SETTINGS (names in parentheses), set with
// "kivo-admin set".
struct ServiceSettings {
    std::chrono::seconds sessionIdle{120};           // (SessionIdleSeconds) a silent session ends
    std::chrono::milliseconds failedLoginDelay{250}; // (FailedLoginDelayMs) per recent failure, up to 10
    int concurrentPasswordChecks = 0; // (ConcurrentPasswordChecks) Argon2id hashes at once; 0: one per core
    int minClientVersion = 0;         // (MinClientVersion) older clients get -3
    int deletionMemoryDays = 30;      // (DeletionMemoryDays) deleted rows are told to GetChanges this long
    ApplyLimits limits;               // (MaxRowsPerApply, MaxMemoBytes, RecordLogKeep)

    static ServiceSettings readFrom(ServerStorage& storage);
};

// The service "rodmKVTApplServer": one session per client identity, answering each request. Sessions
// live in memory: a restarted server knows none, and KeepAlive tells the client so.
class KvtService {
public:
    // The login results DBConnected gives besides a session number.
    static constexpr std::int32_t databaseLoginFailed = -1;
    static constexpr std::int32_t alreadyLoggedIn = -2;
    static constexpr std::int32_t clientExpired = -3;
    static constexpr std::int32_t refusedLogin = -4; // a wrong user name or password
    static constexpr std::int32_t offlineInUse = -7;

    explicit KvtService(SqliteStore& store);
    KvtService(SqliteStore& store, ServiceSettings settings);

    // Safe to call from several connections at once; `source` is the peer's address, for the security log.
    WireResponse handle(const WireRequest& request, const std::string& source = "local");

private:
    using Clock = std::chrono::steady_clock;
    struct Session {
        std::optional<ServerUser> verified; // the password was right (also for a login refused with -2, -7)
        bool loggedIn = false;
        bool announcedOnline = false; // SetOnline came before the login
        std::int32_t id = 0;
        std::int32_t lastResult = -1;
        std::map<int, int> rights;
        int currentCatalogue = 0;
        std::set<int> associated;
        std::optional<std::int32_t> parentSession;
        int commitsSinceLock = 0;
        Clock::time_point lastSeen;
    };
    class SessionPolicy;

    WireResponse logIn(const WireRequest& request, const std::string& source);
    WireResponse dispatch(const WireRequest& request, const std::string& op, Session& session,
                          const std::string& source);
    WireResponse openState(const WireRequest& request, const std::string& op, Session& session);
    WireResponse catalogueOperation(const WireRequest& request, const std::string& op, Session& session);
    WireResponse applyUpdates(const WireRequest& request, Session& session, const std::string& source);
    // The rows of a provider the session sees, as of a change number: with since, only those changed after
    // it and the keys of those deleted after it, unless the copy is too old for that (then complete).
    struct ProviderRows {
        std::string packet;
        std::vector<std::int64_t> deleted;
        std::int64_t stamp = 0;
        bool complete = true;
    };
    ProviderRows records(const std::string& provider, Session& session,
                         std::optional<std::int64_t> since = std::nullopt);
    void createCatalogue(Session& session, std::int64_t number, std::string name);
    void deleteCatalogue(Session& session, std::int64_t number);

    void loadRights(Session& session);
    int rightsFor(const Session& session, int kdb) const;
    std::vector<int> viewOf(const Session& session) const;
    int usersOf(int kdb, const std::string& exceptClient);
    std::optional<std::string> treeHolder(int kdb) const;
    void endSession(const std::string& clientId);
    void expireSessions();
    void forgetOldDeletions();
    bool live(const Session& session) const;

    SqliteStore& store_;
    UserStore users_;
    ServiceSettings settings_;
    std::int64_t dataIdentity_ = 0;
    Clock::time_point deletionsForgotten_{};
    std::mutex lock_;
    std::map<std::string, Session> sessions_;
    std::map<int, std::string> treeLocks_; // catalogue -> client identity of the holder
    PasswordGate passwords_;
};

} // namespace kivo
