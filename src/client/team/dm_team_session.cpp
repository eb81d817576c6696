// The team data module's session: going online and offline, rights, the watchdog and reconnecting.
#include "client/app/exception_monitor.h"
#include "client/app/format.h"
#include "client/app/kivo_exceptions.h"
#include "client/app/language.h"
#include "client/app/session_settings.h"
#include "client/app/settings_store.h"
#include "client/app/timer.h"
#include "client/team/dm_team.h"
#include "client/team/login_result.h"
#include "client/team/rights_list.h"
#include "common/catalogue_schema.h"
#include "common/composite_id.h"
#include "common/packet.h"
#include "common/value.h"

#include <filesystem>

namespace kivo {

namespace {
constexpr int readOnly = 2;
constexpr const char* refusedUserName = "unkown";

} // namespace

KdbStates& kdbStates() {
    static KdbStates states;
    return states;
}

DmTeam::DmTeam(SettingsStore& settings, TimerFactory& timers, TeamConnection::TransportFactory transports)
    : settings_(settings), connection_(std::move(transports)), watchdog_(timers.makeTimer()) {
    state_.wantOnline = team_settings::onlineState(settings_) == 1;
    state_.lastSessionId = team_settings::lastSessionId(settings_);
    watchdog_->onTick = [this] { watchdogTick(); };
    bindTableEvents();
    tables_.cdsRecord->beforeDelete = [this](Dataset&) { forgetRecordAttachments(); };
    // In the catalogue list a record stands for a catalogue: a new title renames the catalogue.
    auto renameOnTopic = [this](Dataset& table, int column) {
        if (column < 0 || table.schema()[column].def.name != "TOPIC" || currentKdb() != 0) return;
        renameKdb(static_cast<int>(table.value("ID").toInt() / firstRecordId),
                  table.value("TOPIC").toString());
    };
    tables_.cdsRecord->onFieldChange = renameOnTopic;
    tables_.cdsRecordLog->onFieldChange = renameOnTopic;
    tables_.cdsRecord->onReconcileError = [this](Dataset& t, ReconcileError& e) {
        return teamReconcileError(t, e);
    };
    for (Dataset* t : {tables_.cdsTree.get(), tables_.cdsAttachment.get(), tables_.cdsAttach.get(),
                       tables_.cdsStatus.get(), tables_.cdsCatTable.get(), tables_.cdsRecordLog.get()})
        t->onReconcileError = [this](Dataset& table, ReconcileError& e) {
            return teamReconcileError(table, e);
        };
}

DmTeam::~DmTeam() {
    try {
        const ShutdownState shutdown{state_.sessionStarted,  state_.online,        state_.wantOnline,
                                     state_.lastStartFailed, state_.lastSessionId, state_.userName};
        if (storeShutdownState(settings_, shutdown) && cache_) {
            cache_->saveIdentity();
            cache_->commit();
        }
    } catch (const std::exception&) {
        // Nothing a closing program could still do about it.
    }
    try {
        if (connection_.isOpen()) connection_.proxy()->destroyDataModule();
    } catch (const std::exception&) {
        // The server ends a session it no longer hears from by itself.
    }
    unbindTableEvents();
}

bool DmTeam::openCache() {
    std::error_code ignored;
    const bool existed =
        std::filesystem::exists(KivoCache::cacheFolder(settings_) + "/" + KivoCache::fileBaseName, ignored);
    cache_ = KivoCache::start(settings_, tables_, *this);
    state_.freshCache = cache_ && !existed;
    return cache_ != nullptr;
}

void DmTeam::applySettings() {
    connection_.applySettings(settings_, secrets_);
}

void DmTeam::setCredentials(std::string userName, std::string password) {
    state_.userName = std::move(userName);
    state_.password = std::move(password);
}

ServiceProxy& DmTeam::proxy() {
    if (!connection_.proxy()) throw EKTCConnect(tr(Msg::strrstrLoginFailure));
    return *connection_.proxy();
}

int DmTeam::currentKdb() const {
    tables_.cdsUserData->first();
    return static_cast<int>(tables_.cdsUserData->value("KDBNr").toInt());
}

int DmTeam::userId() const {
    tables_.cdsUserData->first();
    return static_cast<int>(tables_.cdsUserData->value("UserID").toInt());
}

void DmTeam::tryLogin() {
    trace(formatMessage(std::string("Trying login for user: %s pwd: %s "), state_.userName,
                        std::string("*******")));
    ServiceProxy& p = connection_.open();
    const bool fromOffline = !state_.wantOnline && !state_.online && state_.reconnectCount == 0;
    if (fromOffline || state_.freshCache) p.setOnline();
    p.logIn(state_.userName, state_.password, "KIVOUSER");
    state_.lastResult = p.dbConnected();
    if (state_.lastResult < 0) {
        disconnect();
        if (!fromOffline) state_.userName = refusedUserName;
        throw EKTCConnect(formatMessage(tr(Msg::strrstrLoginDeniedCode), state_.lastResult));
    }
}

void DmTeam::reLogin() {
    ServiceProxy& p = connection_.open();
    p.logIn(state_.userName, state_.password, "kivouser");
    state_.lastResult = p.dbConnected();
    if (state_.lastResult < 0) {
        connection_.close();
        state_.userName = refusedUserName;
    }
    state_.online = connection_.isOpen();
}

int DmTeam::selectUser(int kdb) {
    openOrRefresh(*tables_.cdsUser);
    Dataset& users = *tables_.cdsUser;
    if (!users.locate("USERNAME", {Value(state_.userName)}, LocateOptions{true, false}))
        throw EKivoError(tr(Msg::strrstrUnkownKIVOUser));
    const auto user = users.value("ID");
    Dataset& identity = editIdentity();
    identity.setValue("KDBNr", kdb);
    identity.setValue("UserID", user);
    identity.setValue("ClientID", catalogue::clientIdOfThisProgram());
    identity.setValue("LastSessionID", state_.lastSessionId);
    identity.post();
    passIdentity();
    return proxy().dbConnected();
}

bool DmTeam::startOnline() {
    state_.lastStartFailed = false;
    try {
        if (state_.reconnectCount > 0) {
            reLogin();
            if (!reattachAfterReconnect()) state_.lastResult = login_result::reopenFailed;
        } else {
            if (!connection_.isOpen()) tryLogin();
            if (cache_) cache_->checkIdentity();
            // Rights of an offline period (or of the last session) are not the server's: they are
            // asked again.
            kdbStates().setAllRights(-1);
            state_.lastResult = selectUser(0);
            trace(formatMessage(std::string("Privilegs for catalogue: %d"), state_.lastResult));
        }
        if (state_.lastResult < readOnly) {
            if (state_.lastResult < login_result::reopenFailed) {
                trace(formatMessage(std::string(">>> Failure in StartOnline. OpenRemote result: %d"),
                                    state_.lastResult));
                trace(">>> Insufficient rights for catalogue");
                const std::string text = formatMessage(tr(Msg::strrstrUnSuffisionRightsForKDB), 0);
                errorBox(text);
                throw EKivoError(text);
            }
            trace(">>> Failure while trying to re-login!");
            const std::string denied = formatMessage(tr(Msg::strrstrLoginDenied), state_.lastResult);
            trace(denied);
            errorBox(denied);
            throw EKivoError(tr(Msg::strrstrLoginFailure));
        }
        // After a reconnect the login result is no right: the reopened view has set its rights.
        if (state_.reconnectCount == 0) kdbStates().setRights(0, state_.lastResult);
        trace(formatMessage(std::string("Login for user#%d - privilegs: %d"), userId(), state_.lastResult));
        if (state_.reconnectCount == 0) {
            // A login shows the catalogue list alone.
            kdbStates().clearOpenAndModified();
            kdbStates().setOpen(0, true);
            openOrRefresh(*tables_.cdsKDB_0);
            openOrRefresh(*tables_.cdsCatTable);
            refreshFromCacheOrServer();
        }
        state_.lastSessionId = proxy().sessionId();
        setDefaultOrder();
        state_.online = true;
        state_.wantOnline = true;
        state_.sessionStarted = true;
        storeSessionSettings();
        startWatchdog();
        return true;
    } catch (const std::exception& e) {
        state_.lastStartFailed = true;
        const bool socket = dynamic_cast<const EKTCSocketError*>(&e) != nullptr;
        if (socket) {
            state_.lastResult = login_result::socketError;
        } else if (connection_.isOpen()) {
            connection_.proxy()->destroyDataModule();
        }
        connection_.close();
        state_.online = false;
        reportLoginResult(state_.lastResult, e.what());
        throw;
    }
}

void DmTeam::storeSessionSettings() {
    settings_.writeNumber(team_settings::section, "OnlineState", 1);
    settings_.writeNumber(team_settings::section, "LastSessionID", state_.lastSessionId);
    settings_.writeText(team_settings::section, "LastUserName", state_.userName);
}

void DmTeam::switchOnline(bool want) {
    if (want == state_.online) return;
    if (want) {
        try {
            state_.online = startOnline();
        } catch (const std::exception&) {
            state_.online = false;
        }
    } else {
        if (cache_) cache_->saveIdentity();
        state_.online = !startOffline();
    }
}

void DmTeam::setOnlineState(bool want) {
    if (want) {
        switchOnline(true);
    } else {
        if (connection_.isOpen()) connection_.proxy()->destroyDataModule();
        switchOnline(false);
    }
    state_.wantOnline = state_.online;
    if (state_.online)
        startWatchdog();
    else
        watchdog_->stop();
}

bool DmTeam::startOffline() {
    disconnect();
    state_.online = false;
    setCurrentKdb(0);
    const bool ok = cache_ && cache_->loadIdentity() && cache_->loadOrFetchKdb(0) == 1;
    state_.sessionStarted = state_.sessionStarted || ok;
    setDefaultOrder();
    return ok;
}

void DmTeam::goOffline(const std::string& rightsList) {
    if (!state_.online || !state_.wantOnline) return;
    setRightsFromList(rightsList, true);
    try {
        proxy().setOffline(rightsList);
    } catch (const std::exception&) {
        statusWarning(tr(Msg::strrstrSwitchingOfflineServerUnavailable));
    }
    setOnlineState(false);
    settings_.writeNumber(team_settings::section, "OnlineState", 0);
    team_settings::writeOfflineDate(settings_, datetime::now());
    if (cache_) cache_->storeOfflinePassword(state_.password);
}

void DmTeam::forceOffline() {
    dropConnection();
    setOnlineState(false);
    settings_.writeNumber(team_settings::section, "OnlineState", 0);
    team_settings::writeOfflineDate(settings_, datetime::now());
    RightsList list;
    Dataset& cats = *tables_.cdsCatTable;
    for (int r = 0; r < cats.rowCount(); ++r) {
        const int kdb = static_cast<int>(cats.rowAt(r).value("ID").toInt());
        if (cache_ && cache_->isCached(kdb)) list.emplace_back(kdb, kdbStates().rightsOf(kdb));
    }
    const std::string text = formatRightsList(list);
    goOffline(text);
    setRightsFromList(text, true);
    loadRights(false);
    if (cache_) cache_->saveIdentity();
    statusInfo(tr(Msg::strrstrForcedOfflineFinished));
}

void DmTeam::dropConnection() {
    connection_.close();
    state_.wantOnline = false;
    state_.online = false;
    state_.reconnectCount = 0;
}

void DmTeam::disconnect() {
    if (connection_.isOpen()) connection_.proxy()->destroyDataModule();
    connection_.close();
    state_.online = false;
}

void DmTeam::loadRights(bool forceServer) {
    if (currentKdb() != 0) return;
    Dataset& list = *tables_.cdsKDB_0;
    if (!state_.online) {
        for (int r = 0; r < list.rowCount(); ++r) {
            const int kdb = static_cast<int>(list.rowAt(r).value("ID_NR").toInt());
            int rights = kdbStates().rightsOf(kdb);
            if (rights < 0 || !cache_ || !cache_->isCached(kdb)) rights = 1;
            kdbStates().setRights(kdb, std::min(rights, 3));
        }
        list.first();
        return;
    }
    if (forceServer || kdbStates().countWithRights() < 2) {
        for (const auto& [kdb, rights] : proxy().getAllPrivilegs())
            if (kdb >= 0) kdbStates().setRights(kdb, rights);
        statusInfo(tr(Msg::strrstrPrivilegesFetched));
    }
}

void DmTeam::setRightsFromList(const std::string& rightsList, bool reset) {
    if (reset) kdbStates().setAllRights(-1);
    for (const auto& [kdb, rights] : parseRightsList(rightsList))
        if (kdb >= 0) kdbStates().setRights(kdb, rights);
}

int DmTeam::queryRights(int kdb) {
    return proxy().getPrivilegs(kdb);
}

void DmTeam::changePassword(const std::string& newPassword) {
    if (proxy().changePwd(state_.password, newPassword) == 0) state_.password = newPassword;
}

void DmTeam::startWatchdog() {
    watchdog_->start(watchdogIntervalMs);
}

bool DmTeam::reattachAfterReconnect() {
    const int kdb = currentKdb();
    if (!hasPendingChanges() && kdbStates().countOpen() <= 1) return openKdbOnline(kdb);
    // Unsaved edits and a combined view stay in the tables as they are: the new session is only told
    // which catalogues are in view, and the rights are checked again.
    if (!state_.online || !connection_.isOpen()) return false;
    passIdentity();
    int rights = proxy().dbConnected();
    kdbStates().setRights(kdb, rights);
    for (int other = 0; other < kdbStates().count(); ++other) {
        if (other == kdb || !kdbStates().isOpen(other)) continue;
        proxy().assoKdb(other);
        const int r = proxy().dbConnected();
        kdbStates().setRights(other, r);
        rights = std::min(rights, r);
    }
    if (rights < readOnly) {
        errorBox(formatMessage(tr(Msg::strrstrUnSuffisionRightsForKDB), kdb));
        return false;
    }
    return true;
}

void DmTeam::watchdogTick() {
    watchdog_->stop();
    if (!(state_.online && state_.wantOnline)) return;
    if (inSave_) {
        // A save (and the reconcile dialog inside it) points into the tables: no reconnect under it.
        startWatchdog();
        return;
    }
    if (connection_.isOpen()) {
        try {
            if (proxy().keepAlive() < 0) {
                trace("!!!LifeBeat failed: Server forced relogin.");
                reconnect();
            }
        } catch (const std::exception& e) {
            trace(std::string("!!!LifeBeat Exception:") + e.what());
            reconnect();
        }
    } else {
        trace("###LifeBeat abborted: no connection");
        reconnect();
    }
    if (state_.online && state_.wantOnline) startWatchdog();
}

bool DmTeam::reconnect() {
    errorBox(tr(Msg::strrstrConnectionLost));
    dropConnection();
    ++state_.reconnectCount;
    setOnlineState(true);
    if (state_.online && state_.wantOnline) {
        state_.reconnectCount = 0;
        statusInfo(tr(Msg::strrstrReconnectSuccessful));
    } else {
        disconnect();
        statusInfo(tr(Msg::strrstrReconnectNotSuccessful));
        state_.reconnectFailed = true;
    }
    return state_.online && state_.wantOnline;
}

} // namespace kivo
