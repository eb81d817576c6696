/*
 * Holds the team client's session state, changed only through named steps, and owns the watchdog
 * timer. watchdogFollowsState starts the timer when the client is both online and wanting to be,
 * and stops it otherwise.
 */
#include "client/team/team_session.h"

#include "client/app/timer.h"
#include "client/team/login_result.h"

namespace kivo {

TeamSession::TeamSession(bool wantOnline, int lastSessionId, std::unique_ptr<Timer> watchdog)
    : watchdog_(std::move(watchdog)) {
    s_.wantOnline = wantOnline;
    s_.lastSessionId = lastSessionId;
}

TeamSession::~TeamSession() = default;

void TeamSession::setCredentials(std::string userName, std::string password) {
    s_.userName = std::move(userName);
    s_.password = std::move(password);
}

void TeamSession::startSucceeded(int sessionId) {
    s_.lastSessionId = sessionId;
    s_.online = true;
    s_.wantOnline = true;
    s_.sessionStarted = true;
}

// lastResult changes only on a socket error; any other failure keeps the answer that loginAnswered
// stored.
void TeamSession::startFailed(bool socket) {
    s_.lastStartFailed = true;
    if (socket) s_.lastResult = login_result::socketError;
    s_.online = false;
}

// Resetting the count lets the next reconnectBegins count from 1 again.
void TeamSession::connectionDropped() {
    s_.wantOnline = false;
    s_.online = false;
    s_.reconnectCount = 0;
}

// A failure keeps the count and sets reconnectFailed, which stays set until
// acknowledgeFailedReconnect clears it.
void TeamSession::reconnectEnded(bool ok) {
    if (ok)
        s_.reconnectCount = 0;
    else
        s_.reconnectFailed = true;
}

void TeamSession::startWatchdog() {
    watchdog_->start(watchdogIntervalMs);
}

void TeamSession::stopWatchdog() {
    watchdog_->stop();
}

void TeamSession::watchdogFollowsState() {
    if (s_.online && s_.wantOnline)
        startWatchdog();
    else
        stopWatchdog();
}

} // namespace kivo
