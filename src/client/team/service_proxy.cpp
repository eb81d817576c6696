/*
 * Wraps each remote service operation as a method that builds named parameters, sends them through
 * call(), and reads named fields from the answer. call() numbers each request from the counter,
 * encodes it once, sends the same frame with retries, then decodes and checks the answer and
 * records the server time. Wire errors become EKTCError, and transport errors left after the
 * retries become EKTCSocketError. Several query methods are noexcept and return a fixed value on
 * any failure. The client id is passed to secrets::remember on construction and to secrets::forget
 * on destruction.
 */
#include "client/team/service_proxy.h"

#include "client/app/exception_monitor.h"
#include "client/app/kivo_exceptions.h"
#include "common/key_list.h"

#include <random>

namespace kivo {

// Four 32-bit words from std::random_device, each written as 8 hex digits lowest nibble first,
// give a 32-character lowercase hex id.
std::string ServiceProxy::newClientId() {
    std::random_device random;
    std::string id;
    static const char digits[] = "0123456789abcdef";
    for (int i = 0; i < 4; ++i) {
        std::uint32_t word = random();
        for (int k = 0; k < 8; ++k, word >>= 4)
            id.push_back(digits[word & 0xF]);
    }
    return id;
}

// The requests counter is tested as a bool; when empty, a fresh counter comes from
// newRequestCounter.
ServiceProxy::ServiceProxy(Transport& transport, WireOptions options, std::string clientId,
                           RequestCounter requests)
    : transport_(transport), options_(options), clientId_(std::move(clientId)),
      nextRequest_(requests ? std::move(requests) : newRequestCounter()) {
    secrets::remember(clientId_);
}

ServiceProxy::~ServiceProxy() {
    secrets::forget(clientId_);
}

WireResponse ServiceProxy::call(const std::string& operation, std::vector<WireParam> params, int retries) {
    // The number is taken and the counter advanced before encoding, so a request that fails to
    // encode still uses up a number.
    WireRequest request{(*nextRequest_)++, clientId_, library, service, operation, std::move(params)};
    WireResponse response;
    std::string frame, answer;
    try {
        frame = encodeRequest(request, options_);
    } catch (const WireError& e) {
        throw EKTCError(operation + ": " + e.what());
    }
    // Retries resend the already encoded frame, so each attempt carries the same request number.
    // With retries 2 there are up to three roundTrips, and with 0 just one.
    for (int attempt = 0;; ++attempt) {
        try {
            answer = transport_.roundTrip(frame);
            break;
        } catch (const EKTCError& e) {
            if (attempt < retries) continue; // the same frame, under the same number
            // After the last attempt the error surfaces as EKTCSocketError: rethrown as is when it
            // already is one, otherwise rebuilt from its message. Exceptions not derived from
            // EKTCError pass through without retry.
            if (dynamic_cast<const EKTCSocketError*>(&e)) throw;
            throw EKTCSocketError(e.what());
        }
    }
    try {
        response = decodeResponse(answer, options_.maxBodySize);
    } catch (const WireError& e) {
        throw EKTCError(operation + ": " + e.what());
    }
    // An answer carrying another request number is refused, so a stale answer is not taken as this
    // call's result.
    if (response.requestId != request.requestId)
        throw EKTCError(operation + ": the answer belongs to another call");
    // The server's own message is preferred; an empty one gives "<operation> failed".
    if (!response.ok)
        throw EKTCError(response.errorMessage.empty() ? operation + " failed" : response.errorMessage);
    // ServerTime is optional; when it is absent, lastServerTime_ keeps its previous value.
    if (const WireValue* time = response.find("ServerTime")) lastServerTime_ = time->number;
    return response;
}

// Either integer wire type is accepted; a missing field or any other type is an error, not zero.
std::int64_t ServiceProxy::number(const WireResponse& r, const char* name) {
    const WireValue* v = r.find(name);
    if (!v || (v->type != WireType::Integer && v->type != WireType::Int64))
        throw EKTCError(std::string("The server's answer has no number '") + name + "'");
    return v->number;
}

// Narrows only after a range check, so 2^31 raises an error instead of wrapping.
std::int32_t ServiceProxy::int32(const WireResponse& r, const char* name) {
    const std::int64_t v = number(r, name);
    if (v < INT32_MIN || v > INT32_MAX)
        throw EKTCError(std::string("The server's '") + name + "' is beyond 32 bits");
    return static_cast<std::int32_t>(v);
}

// String and binary fields are both accepted, and their bytes are returned as they are.
std::string ServiceProxy::text(const WireResponse& r, const char* name) {
    const WireValue* v = r.find(name);
    if (!v || (v->type != WireType::String && v->type != WireType::Binary))
        throw EKTCError(std::string("The server's answer has no text '") + name + "'");
    return v->bytes;
}

void ServiceProxy::logIn(const std::string& userName, const std::string& password, const std::string& role) {
    call("LogIn", {{"UserName", WireValue::string(userName)},
                   {"Password", WireValue::string(password)},
                   {"Role", WireValue::string(role)}});
}

// Every error is swallowed, so the caller gets no sign of whether the server received the call.
void ServiceProxy::destroyDataModule() noexcept {
    try {
        call("DestroyDataModule", {});
    } catch (...) {
    }
}

void ServiceProxy::passUserData(const std::string& packet) {
    call("PassUserData", {{"UserData", WireValue::binary(packet)}});
}
void ServiceProxy::commit() {
    call("commit", {});
}
void ServiceProxy::lockTree() {
    call("LockTree", {});
}

void ServiceProxy::createKdb(std::int64_t kdb, std::int64_t originator, const std::string& name) {
    call("CreateKDB", {{"KDBNr", WireValue::int64(kdb)},
                       {"Originator", WireValue::int64(originator)},
                       {"Name", WireValue::string(name)}});
}

void ServiceProxy::deleteKdb(std::int64_t kdb) {
    call("DeleteKDB", {{"KDBNr", WireValue::int64(kdb)}});
}
void ServiceProxy::assoKdb(std::int64_t kdb) {
    call("AssoKDB", {{"KDBNr", WireValue::int64(kdb)}});
}
void ServiceProxy::changeKdbNr(std::int64_t kdb) {
    call("ChangeKDBNr", {{"KDBNr", WireValue::int64(kdb)}});
}

std::int32_t ServiceProxy::changePwd(const std::string& oldPassword, const std::string& newPassword) {
    const auto r = call("ChangePWD", {{"oldPwd", WireValue::string(oldPassword)},
                                      {"NewPwd", WireValue::string(newPassword)}});
    return int32(r, "Success");
}

void ServiceProxy::setOffline(const std::string& kdbs) {
    call("SetOffline", {{"OfflineKDBs", WireValue::string(kdbs)}});
}
void ServiceProxy::relOfflineSession(std::int64_t sid) {
    call("RelOfflineSession", {{"aSID", WireValue::int64(sid)}});
}
void ServiceProxy::relRecordLog(std::int64_t sid) {
    call("RelRecordLog", {{"Value", WireValue::int64(sid)}});
}

// Any failure, including a transport error, reads as 0.
std::int32_t ServiceProxy::catalogueInUse(std::int64_t kdb) noexcept {
    try {
        return int32(call("KDBInUse", {{"KDB_ID", WireValue::int64(kdb)}}), "Result");
    } catch (...) {
        return 0;
    }
}

// Without a catalogue number, the KDB_ID parameter is left out of the call altogether.
std::int32_t ServiceProxy::kdbIsDeletable(std::optional<std::int64_t> kdb) noexcept {
    try {
        std::vector<WireParam> params;
        if (kdb) params.push_back({"KDB_ID", WireValue::int64(*kdb)});
        return int32(call("KdbIsDeletable", params), "Result");
    } catch (...) {
        return 1; // unanswered is never "deletable"
    }
}

std::int32_t ServiceProxy::dbConnected() {
    return int32(call("DBConnected", {}), "Result");
}

// Any failure gives -3.
std::int32_t ServiceProxy::treeState() noexcept {
    try {
        return int32(call("TreeState", {}), "Result");
    } catch (...) {
        return -3;
    }
}

// Any failure gives 0; the result is read as 64-bit, without int32's range check.
std::int64_t ServiceProxy::version() noexcept {
    try {
        return number(call("Version", {}), "Result");
    } catch (...) {
        return 0;
    }
}

std::string ServiceProxy::productVersion() {
    return text(call("ProductVersion", {}), "Result");
}

// The text goes through parseRightsList, so an unreadable item shortens the list instead of
// raising an error.
RightsList ServiceProxy::getAllPrivilegs() {
    return parseRightsList(text(call("GetAllPrivilegs", {}), "Result"));
}
std::int32_t ServiceProxy::sessionId() {
    return int32(call("SessionID", {}), "Result");
}

std::int32_t ServiceProxy::getPrivilegs(std::int64_t kdb) {
    return int32(call("GetPrivilegs", {{"KDBNr", WireValue::int64(kdb)}}), "Privilegs");
}

std::int32_t ServiceProxy::keepAlive() {
    return int32(call("KeepAlive", {}), "Result");
}
void ServiceProxy::setOnline() {
    call("SetOnline", {});
}

std::string ServiceProxy::getRecords(const std::string& provider) {
    const auto r = call("GetRecords", {{"Provider", WireValue::string(provider)}});
    // Stamp is optional here and 0 when absent, unlike in getChanges, where a missing Stamp raises
    // EKTCError.
    lastRecordsStamp_ = r.find("Stamp") ? number(r, "Stamp") : 0;
    return text(r, "Result");
}

// Result, Deleted, Stamp and Complete must all be present; a malformed Deleted list is reported as
// an EKTCError prefixed "GetChanges". Any non-zero Complete counts as complete.
ServiceProxy::Changes ServiceProxy::getChanges(const std::string& provider, std::int64_t since) {
    const auto r =
        call("GetChanges", {{"Provider", WireValue::string(provider)}, {"Since", WireValue::int64(since)}});
    Changes changes;
    changes.packet = text(r, "Result");
    try {
        changes.deleted = decodeKeyList(text(r, "Deleted"));
    } catch (const WireError& e) {
        throw EKTCError(std::string("GetChanges: ") + e.what());
    }
    changes.stamp = number(r, "Stamp");
    changes.complete = int32(r, "Complete") != 0;
    return changes;
}

// The record ids travel as one binary key list rather than as separate parameters.
std::string ServiceProxy::getRecordVersions(const std::vector<std::int64_t>& recordIds) {
    return text(call("GetRecordVersions", {{"Records", WireValue::binary(encodeKeyList(recordIds))}}),
                "Result");
}

ApplyResult ServiceProxy::applyUpdates(const std::string& provider, const std::string& delta,
                                       std::int32_t maxErrors) {
    // Whether the server applied a call whose answer was lost is not known; the same request sent again
    // tells: the server answers a request it applied from its store, and applies one it never got.
    const auto r = call("ApplyUpdates",
                        {{"Provider", WireValue::string(provider)},
                         {"Delta", WireValue::binary(delta)},
                         {"MaxErrors", WireValue::integer(maxErrors)}},
                        applyRetries);
    // failed is the server's Result count, narrowed to 32 bits.
    ApplyResult result;
    result.failed = int32(r, "Result");
    try {
        result.refused = decodeRefusedRows(text(r, "Errors"));
    } catch (const WireError& e) {
        throw EKTCError(std::string("ApplyUpdates: ") + e.what());
    }
    // RolledBack is optional: absent means false, and any non-zero number means true.
    const WireValue* rolledBack = r.find("RolledBack");
    result.rolledBack = rolledBack && rolledBack->number != 0;
    return result;
}

} // namespace kivo
