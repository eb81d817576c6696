#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace kivo {

class DmTeam;
class ExceptionMonitor;
class SecretStore;
class SettingsStore;
class UserFeedback;
struct ClientConfig;

// A step of the login that the user broke off (a prompt answered with Cancel): the dialog closes with
// Cancel.
class LoginAborted : public std::runtime_error {
public:
    LoginAborted() : std::runtime_error("Operation aborted") {}
};

// How the login dialog ends. The caller ends the program on everything but Ok.
enum class LoginOutcome {
    Open,     // still open
    Ok,       // online, or offline after the cached password was confirmed
    Cancel,   // the user cancelled or broke the login off
    Abort,    // the offline start failed
    Terminate // a failure the client cannot go on after (host not reachable, a program error)
};

enum class StepColour { Normal, Yellow, Green, Red };

// What the login window does for the controller.
class LoginView {
public:
    virtual ~LoginView() = default;
    virtual void showStep(const std::string& text, StepColour colour) = 0;
    virtual void addLogLine(const std::string& line) = 0;
    virtual void setBusy(bool busy) = 0; // the wait cursor
    virtual void hideDialog() = 0;
    // A warning with OK and Cancel; true for OK.
    virtual bool confirm(const std::string& text) = 0;
    // The server settings dialog over config; true when it ended with OK (config holds its values then).
    virtual bool editServerSettings(ClientConfig& config) = 0;
};

// The login dialog (TfrmKivoClientLogin) without its toolkit: it takes the client online with the typed
// credentials, or starts it offline from the cache and waits for the cached password, and tells the
// window when and how to close. Boxes go through the exception monitor (the dialog makes one when the
// program has none yet) and the feedback given.
class LoginController {
public:
    static constexpr int detailsExtraHeight = 250;
    using LogFunction = std::function<void(const std::string&)>;
    // The host check before a login (pingHost by default): host, port, time-out in ms, the login log.
    using PingFunction = std::function<void(const std::string&, int, int, const LogFunction&)>;

    LoginController(DmTeam& dm, SettingsStore& settings, UserFeedback& feedback, LoginView& view,
                    SecretStore* secrets = nullptr, PingFunction ping = {});
    ~LoginController();
    LoginController(const LoginController&) = delete;
    LoginController& operator=(const LoginController&) = delete;

    // The dialog is shown: fills the user name and decides between logging in, closing at once (already
    // online) and the offline start.
    void activate();

    const std::string& userName() const { return userName_; }
    void setUserName(std::string name) { userName_ = std::move(name); }
    void setPassword(std::string typed);
    bool passwordFocus() const { return passwordFocus_; }
    // Whether the last attempt's password was refused (once): the view clears its field and focuses it.
    bool takePasswordRejected() { return std::exchange(passwordRejected_, false); }

    // Enter in the password field: in offline mode it checks the cached password, otherwise it logs in.
    void passwordEntered();
    // The Login command: it switches to the state the client is not in (its checked state shows which).
    void logIn();
    bool loginEnabled() const { return !offlineMode_; }
    bool loginChecked() const { return loginChecked_; }
    void cancel();
    // The server settings dialog (also the right mouse button): the stored settings, written back on OK.
    void configure();
    // "Details" shows or hides the login log below the dialog's normal height.
    void toggleDetails() { detailsShown_ = !detailsShown_; }
    bool detailsShown() const { return detailsShown_; }
    int height(int normalHeight) const { return normalHeight + (detailsShown_ ? detailsExtraHeight : 0); }

    // The idle update: the step text, the Login command's checked state and whether the dialog closes.
    void idleUpdate();
    // The dialog closes (whatever the outcome): the message for all users when online, else offline.
    void closing();

    LoginOutcome outcome() const { return outcome_; }
    bool offlineMode() const { return offlineMode_; }
    const std::string& stepText() const { return stepText_; }
    StepColour stepColour() const { return stepColour_; }
    const std::vector<std::string>& loginLog() const { return log_; }

private:
    void step(const std::string& text);
    void step(const std::string& text, StepColour colour);
    void log(const std::string& line);
    void startOffline();
    void goOnline();
    void openSessionFlow();
    void releaseOpenSession(int sessionId);
    void retryableFailure(const std::string& kind, const std::string& message);
    void finish(LoginOutcome outcome);

    DmTeam& dm_;
    SettingsStore& settings_;
    UserFeedback& feedback_;
    LoginView& view_;
    SecretStore* secrets_;
    PingFunction ping_;
    std::unique_ptr<ExceptionMonitor> ownMonitor_;

    std::string userName_;
    std::string password_;
    std::string stepText_;
    StepColour stepColour_ = StepColour::Normal;
    std::vector<std::string> log_;
    bool targetOnline_ = false;
    bool offlineMode_ = false;
    bool offlineStartDone_ = false;
    bool offlinePasswordMatched_ = false;
    bool loginDone_ = false;
    bool pinged_ = false; // a host that answered once is not asked again in this run
    bool passwordFocus_ = false;
    bool passwordRejected_ = false;
    bool loginChecked_ = false;
    bool detailsShown_ = false;
    bool closed_ = false;
    LoginOutcome outcome_ = LoginOutcome::Open;
};

} // namespace kivo
