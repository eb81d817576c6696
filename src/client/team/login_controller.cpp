/*
 * Runs the login dialog's logic. activate reads the session's wantOnline and online flags and
 * chooses one of three paths: wait for a password and go online, end Ok at once, or start offline
 * from the cache and wait for the cached password. goOnline makes the connection attempt, sends
 * trace lines to the login log, and turns each kind of failure into a step text, a box and either
 * a final outcome or a chance to retry. The outcome leaves Open only once, through finish. After
 * that, passwordEntered, logIn and idleUpdate do nothing. Each step and log line is also passed to
 * the view.
 */
#include "client/team/login_controller.h"

#include "client/app/exception_monitor.h"
#include "client/app/format.h"
#include "client/app/kivo_exceptions.h"
#include "client/app/language.h"
#include "client/app/platform.h"
#include "client/app/settings_store.h"
#include "client/team/client_config.h"
#include "client/team/dm_team.h"
#include "client/team/login_result.h"
#include "client/team/ping_host.h"
#include "common/text.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace kivo {
namespace {

// Tries the effective user's passwd entry first, then USER, then LOGNAME, and returns an empty
// name when none is set.
std::string osLoginName() {
    if (const passwd* entry = ::getpwuid(::geteuid()); entry && entry->pw_name && *entry->pw_name)
        return entry->pw_name;
    for (const char* variable : {"USER", "LOGNAME"})
        if (const char* value = std::getenv(variable); value && *value) return value;
    return {};
}

// The class name the login log gives for an error.
std::string errorKind(const std::exception& e) {
    // The first cast that matches decides, so a type listed earlier wins over any of its bases
    // listed later; an unlisted type reports "Exception".
    if (dynamic_cast<const EKTCHostPing*>(&e)) return "EKTCHostPing";
    if (dynamic_cast<const EKTCConnect*>(&e)) return "EKTCConnect";
    if (dynamic_cast<const EKTCSocketError*>(&e)) return "EKTCSocketError";
    if (dynamic_cast<const EKTCError*>(&e)) return "EKTCError";
    if (dynamic_cast<const EKTCException*>(&e)) return "EKTCException";
    if (dynamic_cast<const EFieldWarning*>(&e)) return "EFieldWarning";
    if (dynamic_cast<const EKivoWarning*>(&e)) return "EKivoWarning";
    if (dynamic_cast<const EKivoError*>(&e)) return "EKivoError";
    if (dynamic_cast<const EKivoException*>(&e)) return "EKivoException";
    return "Exception";
}

// Writes through a volatile pointer so the zero stores are kept, then empties the string.
void wipe(std::string& secret) {
    volatile char* p = secret.data();
    for (std::size_t i = 0; i < secret.size(); ++i)
        p[i] = '\0';
    secret.clear();
}

// Turns the wait cursor on for one scope and off again on every exit, exceptions included.
class BusyCursor {
public:
    explicit BusyCursor(LoginView& view) : view_(view) { view_.setBusy(true); }
    ~BusyCursor() { view_.setBusy(false); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

private:
    LoginView& view_;
};

// Sends the program's trace lines to the login log while a login runs; whoever listened before still
// hears them.
class TraceToLoginLog {
public:
    TraceToLoginLog() = default;
    // Puts back the earlier listener, but only when start found a monitor to change.
    ~TraceToLoginLog() {
        if (monitor_) monitor_->messageListener = std::move(previous_);
    }
    TraceToLoginLog(const TraceToLoginLog&) = delete;
    TraceToLoginLog& operator=(const TraceToLoginLog&) = delete;

    void start(std::function<void(const std::string&)> log) {
        monitor_ = ExceptionMonitor::current();
        if (!monitor_) return;
        previous_ = monitor_->messageListener;
        // The lambda holds its own copy of the earlier listener, so each line goes to the login
        // log first and then to that listener.
        monitor_->messageListener = [log = std::move(log), previous = previous_](const std::string& line) {
            log(line);
            if (previous) previous(line);
        };
    }

private:
    ExceptionMonitor* monitor_ = nullptr;
    std::function<void(const std::string&)> previous_;
};

} // namespace

LoginController::LoginController(DmTeam& dm, SettingsStore& settings, UserFeedback& feedback, LoginView& view,
                                 SecretStore* secrets, PingFunction ping)
    : dm_(dm), settings_(settings), feedback_(feedback), view_(view), secrets_(secrets),
      ping_(std::move(ping)) {
    // With no ping function given, the check uses pingHost.
    if (!ping_)
        ping_ = [](const std::string& host, int port, int timeoutMs, const LogFunction& log) {
            pingHost(host, port, timeoutMs, log);
        };
    // Before the main window is made there is no monitor yet: boxes and trace lines go through this one.
    if (!ExceptionMonitor::current()) ownMonitor_ = std::make_unique<ExceptionMonitor>(&feedback_);
    stepText_ = tr(Msg::strrstrLoginStep);
    log_.push_back(tr(Msg::strrstrLoginLogHeader));
}

LoginController::~LoginController() {
    wipe(password_);
}

// The old password is wiped before the new one replaces it.
void LoginController::setPassword(std::string typed) {
    wipe(password_);
    password_ = std::move(typed);
}

void LoginController::step(const std::string& text) {
    // Changes the text and keeps the current colour.
    step(text, stepColour_);
}

void LoginController::step(const std::string& text, StepColour colour) {
    // An unchanged text and colour is not sent to the view again, so the idle update can call this
    // on every pass.
    if (text == stepText_ && colour == stepColour_) return;
    stepText_ = text;
    stepColour_ = colour;
    view_.showStep(stepText_, stepColour_);
}

void LoginController::log(const std::string& line) {
    log_.push_back(line);
    view_.addLogLine(line);
}

void LoginController::finish(LoginOutcome outcome) {
    // The first outcome stays: after Terminate, a later Cancel changes nothing.
    if (outcome_ == LoginOutcome::Open) outcome_ = outcome;
}

void LoginController::activate() {
    userName_ = team_settings::lastUserName(settings_, "");
    if (userName_.empty()) userName_ = osLoginName();
    setPassword({});
    const TeamSessionState& s = dm_.session();
    // The session wants to be online but is not, so the dialog waits for the password; Enter then
    // calls goOnline.
    if (s.wantOnline && !s.online) {
        passwordFocus_ = true;
        targetOnline_ = true;
    } else if (s.online && s.wantOnline) {
        finish(LoginOutcome::Ok);
    } else {
        offlineMode_ = true;
        step(tr(Msg::strrstrStepOfflineMode));
        targetOnline_ = false;
        startOffline();
    }
}

// A thrown exception is logged and counts as a failed start, which ends the dialog with Abort. On
// success it sets the last user name (or "unknown"), marks the session offline and loads rights
// with false.
void LoginController::startOffline() {
    bool started = false;
    try {
        started = dm_.startOffline();
    } catch (const std::exception& e) {
        log(e.what());
    }
    if (!started) {
        errorBox(tr(Msg::strrstrOfflineStartFailed));
        finish(LoginOutcome::Abort);
        return;
    }
    dm_.setUserName(team_settings::lastUserName(settings_, "unknown"));
    dm_.setOnlineState(false);
    offlineStartDone_ = true;
    dm_.loadRights(false);
    passwordFocus_ = true;
}

void LoginController::passwordEntered() {
    if (outcome_ != LoginOutcome::Open) return;
    if (offlineMode_) {
        // With no cache the password counts as wrong. A match does not end the dialog here;
        // idleUpdate ends it with Ok.
        offlinePasswordMatched_ = dm_.cache() && dm_.cache()->verifyOfflinePassword(password_);
        if (!offlinePasswordMatched_) {
            feedback_.beep();
            return;
        }
        // The password that went offline is the server's: going online later logs in with it.
        dm_.setCredentials(dm_.session().userName, password_);
        return;
    }
    targetOnline_ = true;
    goOnline();
}

void LoginController::logIn() {
    if (outcome_ != LoginOutcome::Open || !loginEnabled()) return;
    // Aims for the opposite of the current state, so the same command logs in or goes offline.
    targetOnline_ = !dm_.session().online;
    goOnline();
}

void LoginController::goOnline() {
    const TeamSessionState& s = dm_.session();
    // Nothing to do when the session is already in the target state.
    if (s.online == targetOnline_) return;
    BusyCursor busy(view_);
    ControlsDisabled frozen(dm_.recordTable());
    if (s.online) {
        step(tr(Msg::strrstrStepDisconnecting));
        log(tr(Msg::strrstrLogSwitchingToOffline));
        dm_.switchOnline(false);
        step(tr(Msg::strrstrStepOffline));
        return;
    }
    {
        TraceToLoginLog routing;
        try {
            dm_.applySettings();
            step(stepText_, StepColour::Yellow);
            const int maxPing = team_settings::maxPingTime(settings_);
            // The host is pinged only when a maximum ping time is set, and only until one ping in
            // this run has succeeded.
            if (maxPing > 0 && !pinged_) {
                step(tr(Msg::strrstrStepContactingHost));
                ping_(dm_.connection().serverHost(), dm_.connection().plan().port, maxPing,
                      [this](const std::string& line) { log(line); });
                pinged_ = true;
            }
            log(tr(Msg::strrstrLogStartSwitchingOnline));
            step(tr(Msg::strrstrStepConnecting));
            dm_.setCredentials(userName_, password_);
            dm_.forgetLastResult();
            dm_.resetSessionIdentity(0, 0);
            log(tr(Msg::strrstrLogSetLoginUser));
            // Routing starts only here, so only the trace lines of startOnline reach the login
            // log.
            routing.start([this](const std::string& line) { log(line); });
            dm_.startOnline();
            step(tr(Msg::strrstrStepOnline), StepColour::Green);
        } catch (const EKTCHostPing&) {
            step(tr(Msg::strrstrStepError), StepColour::Red);
            log(tr(Msg::strrstrLogHostPingFailed));
            errorBox(tr(Msg::strrstrHostPingFailure));
            finish(LoginOutcome::Terminate);
        } catch (const EKivoError& e) {
            // The message text is compared with the translated unknown-user text, so this case
            // depends on the server error carrying exactly that text.
            if (e.what() == tr(Msg::strrstrUnkownKIVOUser)) {
                // A name the server does not know is a typing error: the user may try again.
                retryableFailure("EKivoError", e.what());
            } else {
                step(tr(Msg::strrstrStepError), StepColour::Red);
                log(formatMessage(tr(Msg::strrstrLogKivoErrorStartOnline), std::string(e.what())));
                // A user already logged in is offered the chance to close the old session. Any
                // other error ends the dialog with Terminate.
                if (s.lastResult == login_result::alreadyLoggedIn) {
                    openSessionFlow();
                } else {
                    view_.hideDialog();
                    errorBox(e.what());
                    finish(LoginOutcome::Terminate);
                }
            }
        } catch (const LoginAborted&) {
            step(tr(Msg::strrstrStepAborted), StepColour::Red);
            errorBox(tr(Msg::strrstrLoginAbortedByUser));
            finish(LoginOutcome::Cancel);
        } catch (const std::exception& e) {
            // The server refuses a login with -2 only after it checked the password: the user's session
            // from an earlier run (a crash, a lost connection) is still alive. That is the one refusal the
            // user can resolve here, by closing that session. A held offline period (-7) is not: its
            // catalogues have to come back online from where they went offline.
            if (dynamic_cast<const EKTCConnect*>(&e) && s.lastResult == login_result::alreadyLoggedIn) {
                step(tr(Msg::strrstrStepError), StepColour::Red);
                log(formatMessage(tr(Msg::strrstrLogExceptionStartOnline), errorKind(e),
                                  std::string(e.what())));
                openSessionFlow();
            } else if (dynamic_cast<const EKTCConnect*>(&e) &&
                       s.lastResult == login_result::wrongNameOrPassword) {
                // Said already (reportLoginResult): the password is typed again.
                step(tr(Msg::strrstrStepError), StepColour::Red);
                log(formatMessage(tr(Msg::strrstrLogExceptionStartOnline), errorKind(e),
                                  std::string(e.what())));
                setPassword({});
                passwordFocus_ = true;
                passwordRejected_ = true;
            } else {
                // The outcome stays Open, so the user can change the input and try again.
                retryableFailure(errorKind(e), e.what());
            }
        } catch (...) {
            // Any other throw returns the session to offline and keeps the dialog open.
            log(tr(Msg::strrstrLogUnspecifiedException));
            errorBox(tr(Msg::strrstrLoginFailed));
            dm_.switchOnline(false);
            targetOnline_ = false;
        }
    }
    // s refers to the live session state, so this reads the result of the attempt. It also stops
    // when a handler has already decided the outcome.
    if (!s.online || outcome_ != LoginOutcome::Open) return;
    log(tr(Msg::strrstrLogStartOnlineSuccessful));
    // loginDone_ also lets idleUpdate end the dialog with Ok.
    loginDone_ = true;
    dm_.refreshFromCacheOrServer();
    log(tr(Msg::strrstrLogRefreshDatamoduleSuccessful));
    dm_.loadRights(true);
    finish(LoginOutcome::Ok);
}

// Shows the error without calling finish, so the dialog stays open for another try.
void LoginController::retryableFailure(const std::string& kind, const std::string& message) {
    step(tr(Msg::strrstrStepError), StepColour::Red);
    log(formatMessage(tr(Msg::strrstrLogExceptionStartOnline), kind, message));
    errorBox(tr(Msg::strrstrLoginFailed));
}

void LoginController::openSessionFlow() {
    // When the user declines, nothing changes and the dialog stays open.
    if (!view_.confirm(tr(Msg::strrstrCloseSession))) return;
    // Only a session this client left open can be closed: the stored session number is that of the user
    // who logged in here last.
    if (!text::equalsNoCase(team_settings::lastUserName(settings_, ""), userName_)) {
        errorBox(formatMessage(tr(Msg::strrstrLoginDeniedOpenSession), userName_));
        finish(LoginOutcome::Terminate);
        return;
    }
    log(tr(Msg::strrstrForcingCloseOfflineSession));
    try {
        releaseOpenSession(team_settings::lastSessionId(settings_));
    } catch (const std::exception& e) {
        log(formatMessage(tr(Msg::strrstrLogExceptionStartOnline), errorKind(e), std::string(e.what())));
        errorBox(e.what());
    }
    // Every path that gets past the name check ends offline, so the next Login starts a fresh
    // attempt.
    dm_.switchOnline(false);
    targetOnline_ = false;
}

void LoginController::releaseOpenSession(int sessionId) {
    // The refused login's server session ended with it, and the server releases a session only for one
    // whose password it has checked: log in once more (refused again, but checked) and release.
    struct Disconnect {
        DmTeam& dm;
        // Runs on every exit, including a throw from logIn or relOfflineSession. It swallows
        // std::exception so that nothing leaves a destructor during unwinding.
        ~Disconnect() {
            try {
                dm.disconnect();
            } catch (const std::exception&) {
                // The server ends the session by itself when it hears nothing more.
            }
        }
    } disconnect{dm_};
    ServiceProxy& proxy = dm_.connection().open();
    proxy.logIn(userName_, password_, "KIVOUSER");
    proxy.relOfflineSession(sessionId);
}

void LoginController::cancel() {
    finish(LoginOutcome::Cancel);
}

void LoginController::configure() {
    ClientConfig config = readClientConfig(settings_, clientConfigKey, secrets_);
    // Settings are written only when the edit ended with OK. Only SecretStoreError is caught here;
    // other exceptions pass to the caller.
    if (!view_.editServerSettings(config)) return;
    try {
        writeClientConfig(settings_, config, clientConfigKey, secrets_);
    } catch (const SecretStoreError& e) {
        errorBox(e.what());
    }
}

void LoginController::idleUpdate() {
    // A dialog that is closing is not updated any more: its last step stays in view.
    if (outcome_ != LoginOutcome::Open) return;
    const TeamSessionState& s = dm_.session();
    loginChecked_ = s.online;
    step(tr(s.online       ? Msg::strrstrStepConnected
            : offlineMode_ ? Msg::strrstrStepOfflineModeIdle
                           : Msg::strrstrStepDisconnected));
    // Online ends with Ok only after goOnline's success path set loginDone_. Offline ends with Ok
    // only after the offline start succeeded and the cached password matched, with the session
    // neither online nor wanting to be.
    if ((s.online && s.wantOnline && loginDone_) ||
        (offlineMode_ && offlineStartDone_ && !s.online && !s.wantOnline && offlinePasswordMatched_))
        finish(LoginOutcome::Ok);
}

void LoginController::closing() {
    // closed_ makes a second call do nothing.
    if (closed_) return;
    closed_ = true;
    try {
        const TeamSessionState& s = dm_.session();
        // Online: shows the catalogue message for all users when there is one. Otherwise the
        // session is switched offline. Errors are shown in a box and not passed on.
        if (s.online && s.wantOnline) {
            const std::string message = dm_.catalogueMessage();
            if (!message.empty())
                feedback_.messageBox(formatMessage(tr(Msg::strrstrMessageForAllUsers), message));
        } else {
            dm_.switchOnline(false);
        }
    } catch (const std::exception& e) {
        errorBox(e.what());
    }
}

} // namespace kivo
