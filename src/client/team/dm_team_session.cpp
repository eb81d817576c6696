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
#include "common/privilege.h"
#include "common/scope_exit.h"
#include "common/value.h"

#include <filesystem>

namespace kivo {

namespace {} // namespace

// One KdbStates is created on the first call and shared by every caller in the process, so
// catalogue rights and open flags do not belong to any single DmTeam.
KdbStates& kdbStates() {
    static KdbStates states;
    return states;
}

// The session starts as online only when the stored online state is 1. It also takes the last
// session ID from settings and a timer for its watchdog.
DmTeam::DmTeam(SettingsStore& settings, TimerFactory& timers, TeamConnection::TransportFactory transports)
    : settings_(settings), connection_(std::move(transports)),
      session_(team_settings::onlineState(settings) == 1, team_settings::lastSessionId(settings),
               timers.makeTimer()) {
    session_.watchdog().onTick = [this] { watchdogTick(); };
    bindTableEvents();
    // Deleting a record row first forgets its attachments, which is why removeDuplicatesAll
    // detaches this handler while it deletes.
    tables_.cdsRecord->beforeDelete = [this](Dataset&) { forgetRecordAttachments(); };
    // In the catalogue list a record stands for a catalogue: a new title renames the catalogue.
    auto renameOnTopic = [this](Dataset& table, int column) {
        // Renaming happens only while the catalogue list, catalogue 0, is current. The catalogue
        // number comes from integer division of the row ID by firstRecordId: an ID of 3 ×
        // firstRecordId + 7 names catalogue 3.
        if (column < 0 || table.schema()[column].def.name != "TOPIC" || currentCatalogue() != 0) return;
        renameCatalogue(static_cast<int>(table.value("ID").toInt() / firstRecordId),
                        table.value("TOPIC").toString());
    };
    tables_.cdsRecord->onFieldChange = renameOnTopic;
    tables_.cdsRecordLog->onFieldChange = renameOnTopic;
    tables_.cdsRecord->onReconcileError = [this](Dataset& t, ReconcileError& e) {
        return teamReconcileError(t, e);
    };
    // Every other table sends its reconcile errors to the same handler as cdsRecord.
    for (Dataset* t : {tables_.cdsTree.get(), tables_.cdsAttachment.get(), tables_.cdsAttach.get(),
                       tables_.cdsStatus.get(), tables_.cdsCatTable.get(), tables_.cdsRecordLog.get()})
        t->onReconcileError = [this](Dataset& table, ReconcileError& e) {
            return teamReconcileError(table, e);
        };
}

// The shutdown state is stored first. The cache saves its identity and commits only when that
// store reports success. The server module is ended next, and the table events are unbound last,
// even if either earlier step threw.
DmTeam::~DmTeam() {
    try {
        const ShutdownState shutdown{session().sessionStarted,  session().online,        session().wantOnline,
                                     session().lastStartFailed, session().lastSessionId, session().userName};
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
    // If the existence check fails, the error is ignored and the file counts as absent. The cache
    // is reported as newly made only when it started and no file was there before.
    const bool existed =
        std::filesystem::exists(KivoCache::cacheFolder(settings_) + "/" + KivoCache::fileBaseName, ignored);
    cache_ = KivoCache::start(settings_, tables_, *this);
    session_.cacheWasMade(cache_ && !existed);
    return cache_ != nullptr;
}

void DmTeam::applySettings() {
    connection_.applySettings(settings_, secrets_);
}

ServiceProxy& DmTeam::proxy() {
    // Throws instead of handing out a null proxy, so the try blocks of the session methods catch a
    // missing connection.
    if (!connection_.proxy()) throw EKTCConnect(tr(Msg::strrstrLoginFailure));
    return *connection_.proxy();
}

int DmTeam::currentCatalogue() const {
    // Moves cdsUserData's cursor to its first row as a side effect. userId reads from the same
    // row.
    tables_.cdsUserData->first();
    return static_cast<int>(tables_.cdsUserData->value("KDBNr").toInt());
}

int DmTeam::userId() const {
    tables_.cdsUserData->first();
    return static_cast<int>(tables_.cdsUserData->value("UserID").toInt());
}

void DmTeam::tryLogin() {
    // The password is never written to the trace, only a mask.
    trace(formatMessage(std::string("Trying login for user: %s pwd: %s "), session().userName,
                        std::string("*******")));
    ServiceProxy& p = connection_.open();
    stamps_.clear(); // another session may see other rows
    logAside_.reset();
    // Counts as coming from offline only when the user did not want to be online, the session is
    // not online and no reconnect is running. In that case, or with a fresh cache, the server is
    // told the client is online.
    const bool fromOffline = !session().wantOnline && !session().online && session().reconnectCount == 0;
    if (fromOffline || session().freshCache) p.setOnline();
    p.logIn(session().userName, session().password, "KIVOUSER");
    session_.loginAnswered(p.dbConnected());
    if (session().lastResult < 0) {
        disconnect();
        // A refusal is recorded in the session only when the login did not come from offline. A
        // refusal still throws in either case.
        if (!fromOffline) session_.loginRefused();
        throw EKTCConnect(formatMessage(tr(Msg::strrstrLoginDeniedCode), session().lastResult));
    }
}

// The reconnect version of tryLogin never throws on a refusal: it closes the connection, and the
// session records whether a connection is left.
void DmTeam::reLogin() {
    ServiceProxy& p = connection_.open();
    stamps_.clear();
    logAside_.reset();
    p.logIn(session().userName, session().password, "kivouser");
    session_.loginAnswered(p.dbConnected());
    if (session().lastResult < 0) {
        connection_.close();
        session_.loginRefused();
    }
    session_.connectionFound(connection_.isOpen());
}

int DmTeam::selectUser(int kdb) {
    openOrRefresh(*tables_.cdsUser);
    Dataset& users = *tables_.cdsUser;
    // An unknown user name throws before anything is written to the identity.
    if (!users.locate("USERNAME", {Value(session().userName)}, LocateOptions{true, false}))
        throw EKivoError(tr(Msg::strrstrUnkownKIVOUser));
    const auto user = users.value("ID");
    // The identity row gets the catalogue, the user, this client and the last session ID. It is
    // posted and passed to the server, and the rights reported for it are returned.
    Dataset& identity = editIdentity();
    identity.setValue("KDBNr", kdb);
    identity.setValue("UserID", user);
    identity.setValue("ClientID", catalogue::clientIdOfThisProgram());
    identity.setValue("LastSessionID", session().lastSessionId);
    identity.post();
    passIdentity();
    return proxy().dbConnected();
}

bool DmTeam::startOnline() {
    session_.startBegins();
    try {
        // A reconnect logs in again and reattaches the current view. If reattaching fails, the
        // result becomes reopenFailed. A fresh start logs in only if no connection is open, resets
        // all rights to -1 and selects the user on catalogue 0.
        if (session().reconnectCount > 0) {
            reLogin();
            if (!reattachAfterReconnect()) session_.loginAnswered(login_result::reopenFailed);
        } else {
            if (!connection_.isOpen()) tryLogin();
            if (cache_) cache_->checkIdentity();
            // Rights of an offline period (or of the last session) are not the server's: they are
            // asked again.
            kdbStates().setAllRights(-1);
            session_.loginAnswered(selectUser(0));
            trace(formatMessage(std::string("Privilegs for catalogue: %d"), session().lastResult));
        }
        // Any result below readOnly fails the start. A result below reopenFailed is reported as
        // missing catalogue rights, and one from reopenFailed up to readOnly is reported as a
        // denied login. Both end in an exception.
        if (session().lastResult < privilege::readOnly) {
            if (session().lastResult < login_result::reopenFailed) {
                trace(formatMessage(std::string(">>> Failure in StartOnline. OpenRemote result: %d"),
                                    session().lastResult));
                trace(">>> Insufficient rights for catalogue");
                const std::string text = formatMessage(tr(Msg::strrstrUnSuffisionRightsForKDB), 0);
                errorBox(text);
                throw EKivoError(text);
            }
            trace(">>> Failure while trying to re-login!");
            const std::string denied = formatMessage(tr(Msg::strrstrLoginDenied), session().lastResult);
            trace(denied);
            errorBox(denied);
            throw EKivoError(tr(Msg::strrstrLoginFailure));
        }
        trace(
            formatMessage(std::string("Login for user#%d - privilegs: %d"), userId(), session().lastResult));
        // After a reconnect the login result is no right (the reopened view has set its rights), and the
        // view stays; a login shows the catalogue list alone.
        if (session().reconnectCount == 0) {
            kdbStates().setRights(0, session().lastResult);
            kdbStates().clearOpenAndModified();
            kdbStates().setOpen(0, true);
            openOrRefresh(*tables_.cdsKDB_0);
            openOrRefresh(*tables_.cdsCatTable);
            refreshFromCacheOrServer();
        }
        // The session ID is read from the server before the session is marked as started. The
        // settings are then stored and the watchdog started, in that order.
        const int sessionId = proxy().sessionId();
        setDefaultOrder();
        session_.startSucceeded(sessionId);
        storeSessionSettings();
        session_.startWatchdog();
        return true;
    } catch (const std::exception& e) {
        // After a socket error the server module is not asked to end, since the server is not
        // reachable. The exception is rethrown, and switchOnline turns it into a lost connection.
        const bool socket = dynamic_cast<const EKTCSocketError*>(&e) != nullptr;
        if (!socket && connection_.isOpen()) connection_.proxy()->destroyDataModule();
        connection_.close();
        session_.startFailed(socket);
        // A reconnect that fails ends in one notice of the lost server; the transport's text goes to the
        // trace.
        if (reconnecting_ && socket)
            trace(">>> Reconnect failed: " + std::string(e.what()));
        else
            reportLoginResult(session().lastResult, e.what());
        throw;
    }
}

void DmTeam::storeSessionSettings() {
    // Written as 1 here. goOffline and forceOffline write 0, so the next start reads back the last
    // mode.
    settings_.writeNumber(team_settings::section, "OnlineState", 1);
    settings_.writeNumber(team_settings::section, "LastSessionID", session().lastSessionId);
    settings_.writeText(team_settings::section, team_settings::lastUserNameKey, session().userName);
}

void DmTeam::switchOnline(bool want) {
    // Does nothing when the session is already in the wanted mode. Going offline saves the cache
    // identity before the offline start.
    if (want == session().online) return;
    if (want) {
        try {
            session_.connectionFound(startOnline());
        } catch (const std::exception&) {
            session_.connectionFound(false);
        }
    } else {
        if (cache_) cache_->saveIdentity();
        session_.connectionFound(!startOffline());
    }
}

void DmTeam::setOnlineState(bool want) {
    if (want) {
        switchOnline(true);
    } else {
        // Going offline ends the server module before the switch. Afterwards the user's wish is
        // set to the state actually reached, and the watchdog follows it.
        if (connection_.isOpen()) connection_.proxy()->destroyDataModule();
        switchOnline(false);
    }
    session_.wish(session().online);
    session_.watchdogFollowsState();
}

bool DmTeam::startOffline() {
    disconnect();
    setCurrentCatalogue(0);
    // Succeeds only with a cache, a loaded identity and a load of catalogue 0 that returns 1.
    const bool ok = cache_ && cache_->loadIdentity() && cache_->loadOrFetchCatalogue(0) == 1;
    session_.cacheStarted(ok);
    setDefaultOrder();
    return ok;
}

void DmTeam::goOffline(const std::string& rightsList) {
    // Acts only while online by choice. The rights list replaces all stored rights before the
    // server is told.
    if (!session().online || !session().wantOnline) return;
    setRightsFromList(rightsList, true);
    try {
        proxy().setOffline(rightsList);
    } catch (const std::exception&) {
        // An unreachable server only raises a warning. The client still goes offline, stores the
        // offline date and keeps the password in the cache.
        statusWarning(tr(Msg::strrstrSwitchingOfflineServerUnavailable));
    }
    setOnlineState(false);
    settings_.writeNumber(team_settings::section, "OnlineState", 0);
    team_settings::writeOfflineDate(settings_, datetime::now());
    if (cache_) cache_->storeOfflinePassword(session().password);
}

void DmTeam::forceOffline() {
    // The connection is dropped first, without telling the server. The rights list then holds only
    // the catalogues the cache has, each with its current rights, and it is applied to the stored
    // rights before they are reloaded.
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
    // Unlike disconnect, this never asks the server to end the module. It fits a server that is
    // already lost.
    connection_.close();
    session_.connectionDropped();
}

void DmTeam::disconnect() {
    // The server module is ended before the connection closes, and the session is then marked as
    // having no connection.
    if (connection_.isOpen()) connection_.proxy()->destroyDataModule();
    connection_.close();
    session_.connectionFound(false);
}

void DmTeam::loadRights(bool forceServer) {
    // Rights are loaded only while the catalogue list, catalogue 0, is current.
    if (currentCatalogue() != 0) return;
    Dataset& list = *tables_.cdsKDB_0;
    if (!session().online) {
        for (int r = 0; r < list.rowCount(); ++r) {
            const int kdb = static_cast<int>(list.rowAt(r).value("ID_NR").toInt());
            int rights = kdbStates().rightsOf(kdb);
            // Offline, a catalogue is shown only when cached, and never with more than ReadWrite.
            if (rights < privilege::login || !cache_ || !cache_->isCached(kdb)) rights = privilege::deny;
            kdbStates().setRights(kdb, std::min<int>(rights, privilege::readWrite));
        }
        list.first();
        return;
    }
    // The server is asked for all rights when forced, or when fewer than two catalogues have
    // rights, as after startOnline reset them and set only catalogue 0. Negative catalogue numbers
    // in the answer are skipped.
    if (forceServer || kdbStates().countWithRights() < 2) {
        for (const auto& [kdb, rights] : proxy().getAllPrivilegs())
            if (kdb >= 0) kdbStates().setRights(kdb, rights);
        statusInfo(tr(Msg::strrstrPrivilegesFetched));
    }
}

void DmTeam::setRightsFromList(const std::string& rightsList, bool reset) {
    // With reset, catalogues missing from the list end with rights -1 rather than keeping old
    // ones. Negative catalogue numbers in the list are skipped.
    if (reset) kdbStates().setAllRights(-1);
    for (const auto& [kdb, rights] : parseRightsList(rightsList))
        if (kdb >= 0) kdbStates().setRights(kdb, rights);
}

int DmTeam::queryRights(int kdb) {
    return proxy().getPrivilegs(kdb);
}

void DmTeam::changePassword(const std::string& newPassword) {
    // The session takes the new password only when the server answers 0.
    if (proxy().changePwd(session().password, newPassword) == 0) session_.setPassword(newPassword);
}

bool DmTeam::reattachAfterReconnect() {
    const int kdb = currentCatalogue();
    // With no unsaved edits and at most one open catalogue, the current catalogue is simply opened
    // online again.
    if (!hasPendingChanges() && kdbStates().countOpen() <= 1) return openCatalogueOnline(kdb);
    // Unsaved edits and a combined view stay in the tables as they are: the new session is only told
    // which catalogues are in view, and the rights are checked again.
    if (!session().online || !connection_.isOpen()) return false;
    passIdentity();
    // The rights of the current catalogue and of each other open one are asked again, and the view
    // keeps their minimum.
    int rights = proxy().dbConnected();
    kdbStates().setRights(kdb, rights);
    for (int other = 0; other < kdbStates().count(); ++other) {
        if (other == kdb || !kdbStates().isOpen(other)) continue;
        proxy().assoKdb(other);
        const int r = proxy().dbConnected();
        kdbStates().setRights(other, r);
        rights = std::min(rights, r);
    }
    if (rights < privilege::readOnly) {
        errorBox(formatMessage(tr(Msg::strrstrUnSuffisionRightsForKDB), kdb));
        return false;
    }
    return true;
}

void DmTeam::watchdogTick() {
    // The watchdog is stopped first, so a slow keep-alive or reconnect cannot overlap a second
    // tick. It is restarted at the end only if the session is still online and wanted.
    session_.stopWatchdog();
    if (!(session().online && session().wantOnline)) return;
    if (inSave_) {
        // A save (and the reconcile dialog inside it) points into the tables: no reconnect under it.
        session_.startWatchdog();
        return;
    }
    if (connection_.isOpen()) {
        try {
            // A negative keep-alive answer, an exception or a missing connection each lead to a
            // reconnect.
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
    if (session().online && session().wantOnline) session_.startWatchdog();
}

bool DmTeam::reconnect() {
    std::string lost = tr(Msg::strrstrConnectionLost);
    // Each CR LF in the message becomes one space: "lost\r\nserver" becomes "lost server".
    for (auto at = lost.find("\r\n"); at != std::string::npos; at = lost.find("\r\n"))
        lost.replace(at, 2, " ");
    statusWarning(lost);
    dropConnection();
    session_.reconnectBegins();
    reconnecting_ = true;
    // reconnecting_ is reset on every exit, exceptions included. While it is set, startOnline only
    // traces socket failures instead of reporting them.
    const ScopeExit done([this] { reconnecting_ = false; });
    setOnlineState(true);
    // Success means the session is back online and wanted. Otherwise the server module is ended
    // and the connection closed.
    if (session().online && session().wantOnline) {
        session_.reconnectEnded(true);
        statusInfo(tr(Msg::strrstrReconnectSuccessful));
    } else {
        disconnect();
        statusInfo(tr(Msg::strrstrReconnectNotSuccessful));
        session_.reconnectEnded(false);
    }
    return session().online && session().wantOnline;
}

} // namespace kivo
