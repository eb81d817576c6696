#pragma once

#include "common/wire_message.h"
#include "server/storage/sqlite_store.h"
#include "server/storage/user_store.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace kivo {

// The service "rodmKVTApplServer": one session per client identity; answers each request.
class KvtService {
public:
    static constexpr std::int64_t serverVersion = 20201;
    static constexpr std::int32_t refusedLogin = -4; // a wrong user name or password

    explicit KvtService(SqliteStore& store);

    // Safe to call from several connections at once.
    WireResponse handle(const WireRequest& request);

private:
    struct Session {
        std::int32_t id = 0;
        std::optional<ServerUser> user;
        std::int32_t lastResult = 0;
        int currentKdb = 0;
    };

    WireResponse dispatch(const WireRequest& request, Session& session);
    int rightsFor(const Session& session, int kdb);
    std::string records(const std::string& provider, Session& session);

    SqliteStore& store_;
    UserStore users_;
    std::mutex lock_;
    std::map<std::string, Session> sessions_;
    std::int32_t nextSession_ = 1;
};

} // namespace kivo
