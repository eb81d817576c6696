#include "server/service/kvt_service.h"

#include "common/catalogue_schema.h"
#include "common/dataset.h"
#include "common/packet.h"

#include <string_view>

namespace kivo {
namespace {

WireResponse failure(std::int32_t code, std::string message) {
    WireResponse r;
    r.ok = false;
    r.errorCode = code;
    r.errorClass = "EKTCError";
    r.errorMessage = std::move(message);
    return r;
}

WireResponse result(WireValue value) {
    WireResponse r;
    r.results = {{"Result", std::move(value)}};
    return r;
}

const WireParam* param(const WireRequest& request, std::string_view name) {
    for (const auto& p : request.params)
        if (p.name == name) return &p;
    return nullptr;
}

std::string textParam(const WireRequest& request, std::string_view name) {
    const WireParam* p = param(request, name);
    if (!p || p->value.type != WireType::String)
        throw std::invalid_argument("parameter " + std::string(name) + " missing");
    return p->value.bytes;
}

} // namespace

KvtService::KvtService(SqliteStore& store) : store_(store), users_(store) {}

WireResponse KvtService::handle(const WireRequest& request) {
    WireResponse response;
    try {
        if (request.library != "roKVTApplServerLibrary" || request.service != "rodmKVTApplServer")
            return failure(-1, "Unknown service " + request.library + "." + request.service);
        if (request.clientId.size() < 16) return failure(-1, "The call names no client identity");
        std::lock_guard<std::mutex> guard(lock_);
        Session& session = sessions_[request.clientId];
        response = dispatch(request, session);
    } catch (const std::exception& e) {
        response = failure(-1, request.operation + ": " + e.what());
    }
    response.requestId = request.requestId;
    return response;
}

WireResponse KvtService::dispatch(const WireRequest& request, Session& session) {
    const std::string& op = request.operation;
    if (op == "LogIn") {
        // The password is checked here and forgotten; the session remembers only who logged in.
        session.user = users_.checkPassword(textParam(request, "UserName"), textParam(request, "Password"));
        if (session.user) {
            session.id = nextSession_++;
            session.lastResult = session.id;
        } else {
            session.lastResult = refusedLogin;
        }
        return WireResponse{};
    }
    if (op == "DBConnected") return result(WireValue::integer(session.lastResult));
    if (op == "Version") return result(WireValue::int64(serverVersion));
    if (op == "DestroyDataModule") {
        sessions_.erase(request.clientId); // `session` is gone from here on
        return WireResponse{};
    }
    // Everything else needs a logged-in session.
    if (!session.user) return failure(-1, op + ": not logged in");
    if (op == "SessionID") return result(WireValue::integer(session.id));
    if (op == "KeepAlive") return result(WireValue::integer(session.id));
    if (op == "GetAllPrivilegs") {
        std::string list;
        for (const auto& [kdb, rights] : users_.rightsOf(session.user->id))
            list += (list.empty() ? "" : ";") + std::to_string(kdb) + ";" + std::to_string(rights);
        return result(WireValue::string(list));
    }
    if (op == "GetPrivilegs") {
        const WireParam* kdb = param(request, "KDBNr");
        if (!kdb || kdb->value.type != WireType::Int64)
            throw std::invalid_argument("parameter KDBNr missing");
        WireResponse w;
        w.results = {
            {"Privilegs", WireValue::integer(rightsFor(session, static_cast<int>(kdb->value.number)))}};
        return w;
    }
    if (op == "PassUserData") {
        const WireParam* p = param(request, "UserData");
        if (!p || p->value.type != WireType::Binary)
            throw std::invalid_argument("parameter UserData missing");
        auto identity = catalogue::createDataset(catalogue::userDataTable());
        readPacket(*identity, p->value.bytes);
        identity->first();
        if (identity->isEmpty()) throw std::invalid_argument("the identity packet holds no row");
        // Only the catalogue is taken from the packet: who the user is, the session knows itself.
        const auto kdb = identity->value("KDBNr").toInt();
        if (kdb < 0 || kdb > 511) throw std::invalid_argument("catalogue number out of range");
        session.currentKdb = static_cast<int>(kdb);
        session.lastResult = rightsFor(session, session.currentKdb);
        return WireResponse{};
    }
    if (op == "GetRecords")
        return result(WireValue::binary(records(textParam(request, "Provider"), session)));
    return failure(-1, "The operation " + op + " is not available on this server yet");
}

int KvtService::rightsFor(const Session& session, int kdb) {
    for (const auto& [k, r] : users_.rightsOf(session.user->id))
        if (k == kdb) return r;
    return 1; // Deny unless granted
}

std::string KvtService::records(const std::string& provider, Session& session) {
    constexpr int readOnly = 2;
    PacketOptions wire;
    wire.includeClientOnly = false;
    wire.includeChangeLog = false;
    if (provider == "dspKDB_0") {
        if (rightsFor(session, 0) < readOnly)
            throw std::runtime_error("Insufficient rights for the catalogue list");
        auto rows = catalogue::createDataset(catalogue::kdb0Table());
        store_.loadRows(*serverTableForProvider("dspRecord"), *rows, 0);
        return writePacket(*rows, wire);
    }
    const ServerTable* table = serverTableForProvider(provider);
    if (!table) throw std::invalid_argument("no provider " + provider);
    auto rows = catalogue::createDataset(*table->def);
    if (provider == "dspUser" || provider == "dspCatTable") {
        store_.loadRows(*table, *rows); // shared by every session
    } else {
        if (rightsFor(session, session.currentKdb) < readOnly)
            throw std::runtime_error("Insufficient rights to open the DB #" +
                                     std::to_string(session.currentKdb));
        store_.loadRows(*table, *rows, session.currentKdb);
    }
    return writePacket(*rows, wire);
}

} // namespace kivo
