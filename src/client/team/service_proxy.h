#pragma once

#include "client/team/rights_list.h"
#include "common/apply_result.h"
#include "common/wire_message.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kivo {

// Sends one request frame and returns the response frame; throws EKTCError when the server cannot be
// reached or the transport fails (HTTP and TCP channels implement it).
class Transport {
public:
    virtual ~Transport() = default;
    virtual std::string roundTrip(const std::string& requestFrame) = 0;
};

// The operations of the application server's service "rodmKVTApplServer" in the library
// "roKVTApplServerLibrary", and the two data-provider calls. A call that fails raises an error (EKTCError
// carrying the server's message), except where the operation defines a value for failure.
class ServiceProxy {
public:
    static constexpr const char* library = "roKVTApplServerLibrary";
    static constexpr const char* service = "rodmKVTApplServer";
    static constexpr int applyRetries = 2;

    // Numbers the requests of one client identity. The server keeps the answers of applies by (identity,
    // number) and answers a retry from them, so a number is never used twice under one identity: every
    // proxy made for the identity shares its counter.
    using RequestCounter = std::shared_ptr<std::uint64_t>;
    static RequestCounter newRequestCounter() { return std::make_shared<std::uint64_t>(1); }

    // Each proxy has its own random client identity, which the server ties the session to, unless it is
    // given one with its counter (a connection keeps its identity for every proxy it makes).
    explicit ServiceProxy(Transport& transport, WireOptions options = {},
                          std::string clientId = newClientId(),
                          RequestCounter requests = newRequestCounter());
    static std::string newClientId(); // 128 random bits as 32 hexadecimal digits
    ~ServiceProxy();
    const std::string& clientId() const { return clientId_; }
    // The server's clock as its last answer gave it (0 before any answer).
    std::int64_t lastServerTime() const { return lastServerTime_; }

    void logIn(const std::string& userName, const std::string& password, const std::string& role);
    void destroyDataModule() noexcept; // errors are ignored
    void passUserData(const std::string& userDataPacket);
    void commit();
    void lockTree();
    void createKdb(std::int64_t kdb, std::int64_t originator, const std::string& name);
    void deleteKdb(std::int64_t kdb);
    void assoKdb(std::int64_t kdb);
    void changeKdbNr(std::int64_t kdb);
    std::int32_t changePwd(const std::string& oldPassword, const std::string& newPassword); // 0 = changed
    void setOffline(const std::string& offlineKdbs);
    void relOfflineSession(std::int64_t sessionId);
    void relRecordLog(std::int64_t sessionId);
    std::int32_t catalogueInUse(std::int64_t kdb) noexcept; // an error counts as 0 (not in use)
    // About the named catalogue, or the current one; an error counts as 0 (deletable).
    std::int32_t kdbIsDeletable(std::optional<std::int64_t> kdb = std::nullopt) noexcept;
    std::int32_t dbConnected();
    std::int32_t treeState() noexcept; // an error counts as -3
    std::int64_t version() noexcept;   // an error counts as 0
    std::string productVersion();      // the server program's version ("2.2.1.0"), logged in
    RightsList getAllPrivilegs();
    std::int32_t sessionId();
    std::int32_t getPrivilegs(std::int64_t kdb);
    std::int32_t keepAlive();
    void setOnline();

    // Data providers: all rows the session may see, and applying a change packet (maxErrors -1: apply
    // everything and report every failure; 0: stop at the first failure).
    std::string getRecords(const std::string& provider);
    // What changed in a provider's rows since a copy as of change number `since` (a Stamp the server gave
    // with rows before): the rows inserted or changed, the keys of the rows deleted, and the stamp the
    // answer is as of. complete: the server sent every row instead (the copy was too old); replace it.
    struct Changes {
        std::string packet;
        std::vector<std::int64_t> deleted;
        std::int64_t stamp = 0;
        bool complete = false;
    };
    Changes getChanges(const std::string& provider, std::int64_t since);
    // The record log delivered with a catalogue holds what tells whether others changed a record; this is
    // every logged version of the records, values included (a packet of the record log's fields).
    std::string getRecordVersions(const std::vector<std::int64_t>& recordIds);
    // The change number the rows of the last getRecords are as of (0 from a server that does not say).
    std::int64_t lastRecordsStamp() const { return lastRecordsStamp_; }
    ApplyResult applyUpdates(const std::string& provider, const std::string& deltaPacket,
                             std::int32_t maxErrors);

private:
    std::int64_t lastRecordsStamp_ = 0;
    // Sends the request; a transport failure sends the identical frame again up to retries times.
    WireResponse call(const std::string& operation, std::vector<WireParam> params, int retries = 0);
    static std::int64_t number(const WireResponse& r, const char* name);
    static std::int32_t int32(const WireResponse& r, const char* name);
    static std::string text(const WireResponse& r, const char* name);

    Transport& transport_;
    WireOptions options_;
    std::string clientId_;
    RequestCounter nextRequest_;
    std::int64_t lastServerTime_ = 0;
};

} // namespace kivo
