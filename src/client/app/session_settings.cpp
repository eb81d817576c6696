/*
 * Moves session values between the settings and the team data module; a shutdown is stored only
 * after a session started and the last attempt to go online did not fail.
 */
#include "client/app/session_settings.h"

#include "client/app/settings_store.h"
#include "common/text.h"

namespace kivo {

StartupState readStartupState(const SettingsStore& store) {
    return {team_settings::onlineState(store), team_settings::lastSessionId(store)};
}

bool storeShutdownState(SettingsStore& store, const ShutdownState& state) {
    if (!state.sessionStarted || state.lastGoOnlineFailed) return false;
    // OnlineState becomes 1 only when the client is online and also wants to be; online without
    // the wish stores 0.
    store.writeNumber(team_settings::section, "OnlineState", state.online && state.wantsOnline ? 1 : 0);
    store.writeNumber(team_settings::section, "LastSessionID", state.lastSessionId);
    if (!text::equalsNoCase(state.userName, team_settings::placeholderUserName))
        store.writeText(team_settings::section, team_settings::lastUserNameKey, state.userName);
    store.sync();
    return true;
}

} // namespace kivo
