#pragma once

#include "client/app/settings_store.h"

#include <memory>
#include <string>

namespace kivo {

class Timer;

// The session state of the team client.
struct TeamSessionState {
    bool online = false;
    bool wantOnline = false;
    bool lastStartFailed = false;
    bool sessionStarted = false; // a login, online or from the cache, happened in this run
    int lastResult = -1;
    std::string userName;
    std::string password;
    int lastSessionId = -1;
    int reconnectCount = 0;
    bool reconnectFailed = false;
    bool freshCache = false;
    int treeStateValue = 0;
};

// The session part of the team data module: whether the client is online and wants to be, the credentials,
// the outcome of the last login and reconnect, and the watchdog timer. Everybody reads its state; it changes
// only through the steps named here, so that each change says what happened.
class TeamSession {
public:
    static constexpr std::string_view refusedUserName = team_settings::placeholderUserName;
    static constexpr int watchdogIntervalMs = 20000;

    TeamSession(bool wantOnline, int lastSessionId, std::unique_ptr<Timer> watchdog);
    ~TeamSession();
    TeamSession(const TeamSession&) = delete;
    TeamSession& operator=(const TeamSession&) = delete;

    const TeamSessionState& state() const { return s_; }
    Timer& watchdog() { return *watchdog_; }

    // ---- what the dialogs and the window say
    void setCredentials(std::string userName, std::string password);
    void setPassword(std::string password) { s_.password = std::move(password); }
    void setUserName(std::string userName) { s_.userName = std::move(userName); }
    void startFromOfflinePeriod() { s_.wantOnline = false; }
    void forgetLastResult() { s_.lastResult = -1; }
    void acknowledgeFailedReconnect() { s_.reconnectFailed = false; }

    // ---- what the module's steps report
    void loginAnswered(int result) { s_.lastResult = result; }
    void loginRefused() { s_.userName = refusedUserName; }
    void startBegins() { s_.lastStartFailed = false; }
    void startSucceeded(int sessionId);
    void startFailed(bool socketError); // the connection is closed
    void connectionFound(bool open) { s_.online = open; }
    void wish(bool wantOnline) { s_.wantOnline = wantOnline; }
    void cacheStarted(bool ok) { s_.sessionStarted = s_.sessionStarted || ok; }
    void cacheWasMade(bool fresh) { s_.freshCache = fresh; }
    void connectionDropped(); // online and the wish to be dropped, no reconnect under way
    void reconnectBegins() { ++s_.reconnectCount; }
    void reconnectEnded(bool ok);
    void treeStateRead(int value) { s_.treeStateValue = value; }

    // The watchdog runs exactly when the client is online and wants to be.
    void startWatchdog();
    void stopWatchdog();
    void watchdogFollowsState();

private:
    TeamSessionState s_;
    std::unique_ptr<Timer> watchdog_;
};

} // namespace kivo
