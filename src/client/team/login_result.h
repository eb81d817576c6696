#pragma once

#include <string>

namespace kivo {

// The login results DBConnected gives, and the two the client sets itself.
namespace login_result {
inline constexpr int databaseLogin = -1;
inline constexpr int alreadyLoggedIn = -2;
inline constexpr int clientExpired = -3;
inline constexpr int wrongNameOrPassword = -4;
inline constexpr int offlineInUse = -7;
inline constexpr int reopenFailed = -8; // the catalogue could not be opened again after a reconnect
inline constexpr int socketError = -10;
} // namespace login_result

// Reports a refused login as the result table says: the trace line and, for all but -1, the error box.
// socketMessage is the error's text for -10.
void reportLoginResult(int result, const std::string& socketMessage = {});

} // namespace kivo
