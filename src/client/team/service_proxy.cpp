#include "client/team/service_proxy.h"

#include "client/app/kivo_exceptions.h"

namespace kivo {

ServiceProxy::ServiceProxy(Transport& transport, WireOptions options)
    : transport_(transport), options_(options) {}

WireResponse ServiceProxy::call(const std::string& operation, std::vector<WireParam> params) {
    WireRequest request{nextRequest_++, library, service, operation, std::move(params)};
    WireResponse response;
    try {
        response =
            decodeResponse(transport_.roundTrip(encodeRequest(request, options_)), options_.maxBodySize);
    } catch (const WireError& e) {
        throw EKTCError(operation + ": " + e.what());
    }
    if (response.requestId != request.requestId)
        throw EKTCError(operation + ": the answer belongs to another call");
    if (!response.ok)
        throw EKTCError(response.errorMessage.empty() ? operation + " failed" : response.errorMessage);
    return response;
}

std::int64_t ServiceProxy::number(const WireResponse& r, const char* name) {
    const WireValue* v = r.find(name);
    if (!v || (v->type != WireType::Integer && v->type != WireType::Int64))
        throw EKTCError(std::string("The server's answer has no number '") + name + "'");
    return v->number;
}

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
    return static_cast<std::int32_t>(number(r, "Success"));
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

std::int32_t ServiceProxy::kdbInUse(std::int64_t kdb) noexcept {
    try {
        return static_cast<std::int32_t>(
            number(call("KDBInUse", {{"KDB_ID", WireValue::int64(kdb)}}), "Result"));
    } catch (...) {
        return 0;
    }
}

std::int32_t ServiceProxy::kdbIsDeletable() noexcept {
    try {
        return static_cast<std::int32_t>(number(call("KdbIsDeletable", {}), "Result"));
    } catch (...) {
        return 0;
    }
}

std::int32_t ServiceProxy::dbConnected() {
    return static_cast<std::int32_t>(number(call("DBConnected", {}), "Result"));
}

std::int32_t ServiceProxy::treeState() noexcept {
    try {
        return static_cast<std::int32_t>(number(call("TreeState", {}), "Result"));
    } catch (...) {
        return -3;
    }
}

std::int64_t ServiceProxy::version() noexcept {
    try {
        return number(call("Version", {}), "Result");
    } catch (...) {
        return 0;
    }
}

RightsList ServiceProxy::getAllPrivilegs() {
    return parseRightsList(text(call("GetAllPrivilegs", {}), "Result"));
}
std::int32_t ServiceProxy::sessionId() {
    return static_cast<std::int32_t>(number(call("SessionID", {}), "Result"));
}

std::int32_t ServiceProxy::getPrivilegs(std::int64_t kdb) {
    return static_cast<std::int32_t>(
        number(call("GetPrivilegs", {{"KDBNr", WireValue::int64(kdb)}}), "Privilegs"));
}

std::int32_t ServiceProxy::keepAlive() {
    return static_cast<std::int32_t>(number(call("KeepAlive", {}), "Result"));
}
void ServiceProxy::setOnline() {
    call("SetOnline", {});
}

std::string ServiceProxy::getRecords(const std::string& provider) {
    return text(call("GetRecords", {{"Provider", WireValue::string(provider)}}), "Result");
}

ApplyResult ServiceProxy::applyUpdates(const std::string& provider, const std::string& delta,
                                       std::int32_t maxErrors) {
    const auto r = call("ApplyUpdates", {{"Provider", WireValue::string(provider)},
                                         {"Delta", WireValue::binary(delta)},
                                         {"MaxErrors", WireValue::integer(maxErrors)}});
    ApplyResult result;
    result.failed = static_cast<std::int32_t>(number(r, "Result"));
    result.refused = decodeRefusedRows(text(r, "Errors"));
    return result;
}

std::string ServiceProxy::encodeRefusedRows(const std::vector<RefusedRow>& rows) {
    WireResponse carrier;
    for (const auto& row : rows) {
        carrier.results.push_back({"Row", WireValue::integer(row.row)});
        carrier.results.push_back({"Code", WireValue::integer(row.code)});
        carrier.results.push_back({"Message", WireValue::string(row.message)});
    }
    return encodeResponse(carrier);
}

std::vector<RefusedRow> ServiceProxy::decodeRefusedRows(const std::string& bytes) {
    std::vector<RefusedRow> rows;
    if (bytes.empty()) return rows;
    WireResponse carrier;
    try {
        carrier = decodeResponse(bytes);
    } catch (const WireError& e) {
        throw EKTCError(std::string("ApplyUpdates: ") + e.what());
    }
    const auto& r = carrier.results;
    if (r.size() % 3 != 0) throw EKTCError("ApplyUpdates: the refused rows are incomplete");
    for (std::size_t i = 0; i < r.size(); i += 3) {
        if (r[i].name != "Row" || r[i + 1].name != "Code" || r[i + 2].name != "Message")
            throw EKTCError("ApplyUpdates: the refused rows are malformed");
        rows.push_back({static_cast<std::int32_t>(r[i].value.number),
                        static_cast<std::int32_t>(r[i + 1].value.number), r[i + 2].value.bytes});
    }
    return rows;
}

} // namespace kivo
