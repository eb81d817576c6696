#include "client/team/login_result.h"

#include "client/app/exception_monitor.h"
#include "client/app/format.h"
#include "client/app/language.h"

namespace kivo {

void reportLoginResult(int result, const std::string& socketMessage) {
    using namespace login_result;
    switch (result) {
    case databaseLogin:
        trace(">>> Invalid Databaselogin!");
        return;
    case alreadyLoggedIn:
        trace(">>> User already logged in");
        errorBox(tr(Msg::strrstrUserLoggedIn));
        return;
    case clientExpired:
        trace(">>> Client expired - please update");
        errorBox(tr(Msg::strrstrClientExpiredLong));
        return;
    case wrongNameOrPassword:
        // What to do, with the code for whoever is asked for help.
        trace(formatMessage(tr(Msg::strrstrLoginDenied), result));
        errorBox(formatMessage(tr(Msg::strrstrLoginWrongNameOrPassword), result));
        return;
    case offlineInUse:
        trace(">>> User is offline in use");
        errorBox(tr(Msg::strrstrUserOfflineInUse));
        return;
    case socketError:
        trace(">>> Server-Socket Error");
        errorBox(formatMessage(tr(Msg::strrstrServerSocketError), socketMessage));
        return;
    default: {
        const std::string text = formatMessage(tr(Msg::strrstrLoginDenied), result);
        trace(text);
        errorBox(text);
    }
    }
}

} // namespace kivo
