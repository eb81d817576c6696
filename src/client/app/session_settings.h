#pragma once

#include <string>

namespace kivo {

class SettingsStore;

// What the team data module reads from the settings when it is made.
struct StartupState {
    int wantedOnlineState = 1; // OnlineState: 1 start online, 0 start offline from the cache
    int lastSessionId = -1;    // LastSessionID
};
StartupState readStartupState(const SettingsStore& store);

// What the team data module knows at shutdown.
struct ShutdownState {
    bool sessionStarted = false; // a login (online or offline) happened in this run
    bool online = false;
    bool wantsOnline = false;
    bool lastGoOnlineFailed = false; // the most recent attempt to go online in this run failed
    int lastSessionId = -1;
    std::string userName;
};
// Stores OnlineState, LastSessionID and LastUserName, unless no session was started or the last attempt
// to go online failed;
// the placeholder user name a failed login leaves ("unkown", in any case) is not stored. Answers whether
// anything was stored (the caller then also saves the identity into the cache).
bool storeShutdownState(SettingsStore& store, const ShutdownState& state);

} // namespace kivo
