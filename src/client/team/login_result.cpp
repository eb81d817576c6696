/*
 * Turns a login result code into a trace line and, for every code but databaseLogin, an error box.
 * Most boxes carry the code itself; the socket error box carries the socket message instead.
 */
#include "client/team/login_result.h"

#include "client/app/exception_monitor.h"
#include "client/app/format.h"
#include "client/app/language.h"

namespace kivo {

void reportLoginResult(int result, const std::string& socketMessage) {
    using namespace login_result;
    switch (result) {
    // Trace only, with no box for the user.
    case databaseLogin:
        trace(">>> Invalid Databaselogin!");
        return;
    case alreadyLoggedIn:
        trace(">>> User already logged in");
        errorBox(formatMessage(tr(Msg::strrstrLoginHelpAlreadyLoggedIn), result));
        return;
    case clientExpired:
        trace(">>> Client expired - please update");
        errorBox(formatMessage(tr(Msg::strrstrLoginHelpClientExpired), result));
        return;
    case wrongNameOrPassword:
        // What to do, with the code for whoever is asked for help.
        trace(formatMessage(tr(Msg::strrstrLoginDenied), result));
        errorBox(formatMessage(tr(Msg::strrstrLoginWrongNameOrPassword), result));
        return;
    case offlineInUse:
        trace(">>> User is offline in use");
        errorBox(formatMessage(tr(Msg::strrstrLoginHelpOfflineInUse), result));
        return;
    case socketError:
        // The socket's error text replaces the numeric code in both the trace line and the box.
        trace(">>> Server-Socket Error: " + socketMessage);
        errorBox(formatMessage(tr(Msg::strrstrLoginHelpServerUnreachable), socketMessage));
        return;
    // Any code without its own case lands here, reopenFailed included, and gets the generic
    // refusal text with its number.
    default: {
        trace(formatMessage(tr(Msg::strrstrLoginDenied), result));
        errorBox(formatMessage(tr(Msg::strrstrLoginHelpRefused), result));
    }
    }
}

} // namespace kivo
