// The login dialog's steps against a real server: logging in, the offline start with the cached password,
// the refusals the user may retry, those that end the program, closing a session left open, and the
// server settings it edits.
#include "../../server/server_fixture.h"
#include "../../support/fake_platform.h"
#include "../../support/shown_boxes.h"
#include "client/app/exception_monitor.h"
#include "client/app/kivo_exceptions.h"
#include "client/app/settings_store.h"
#include "client/app/timer.h"
#include "client/team/client_config.h"
#include "client/team/dm_team.h"
#include "client/team/login_controller.h"
#include "common/catalogue_schema.h"
#include "server/storage/server_storage.h"
#include "server/storage/sqlite_store.h"
#include "server/storage/user_store.h"

#include <algorithm>
#include <filesystem>
#include <map>

namespace kivo::testing {
namespace {

// Records every call the controller makes on its view, so tests can check the steps shown, the log
// lines, the busy state and the questions asked.
struct FakeLoginView : LoginView {
    std::vector<std::pair<std::string, StepColour>> steps;
    std::vector<std::string> lines;
    // busy is a running balance (+1 for on, -1 for off), so 0 after a login means every
    // setBusy(true) was matched by a setBusy(false); busyCalls counts only the on calls, so one
    // login attempt gives 1.
    int busy = 0;
    int busyCalls = 0;
    bool hidden = false;
    std::vector<std::string> asked;
    // Returned by confirm for every question asked; tests set it before logging in to choose OK
    // (true) or Cancel (false).
    bool answer = true;
    // The default returns false, which the server settings test shows means the dialog ended
    // without OK and configure writes nothing.
    std::function<bool(ClientConfig&)> edit = [](ClientConfig&) { return false; };

    void showStep(const std::string& text, StepColour colour) override { steps.emplace_back(text, colour); }
    void addLogLine(const std::string& line) override { lines.push_back(line); }
    void setBusy(bool on) override {
        busy += on ? 1 : -1;
        busyCalls += on ? 1 : 0;
    }
    void hideDialog() override { hidden = true; }
    bool confirm(const std::string& text) override {
        asked.push_back(text);
        return answer;
    }
    bool editServerSettings(ClientConfig& config) override { return edit(config); }
};

// An exact match on a whole line, while anyMentions looks for a substring in each line; the latter
// is how the tests show the typed password never reaches the log.
bool contains(const std::vector<std::string>& lines, const std::string& text) {
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

bool anyMentions(const std::vector<std::string>& lines, const std::string& text) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

// The box shown for failures the user may retry; the tests compare it exactly, including the CRLF.
const char* const loginFailed = "Sorry, LOGIN failed!\r\nPlease check your Login Name and your Password.";

// A client (settings, cache folder, data module) and its login dialog, without a server.
class LoginClient {
public:
    // Each client gets its own ini file and cache folder under dir; the folder is created before
    // TEAMClient/PathToCacheFolder names it, so openCache in open() finds it.
    explicit LoginClient(const QString& dir) {
        settings = std::make_unique<SettingsStore>((dir + "/kivo.ini").toStdString());
        const std::string cache = (dir + "/cache").toStdString();
        std::filesystem::create_directories(cache);
        settings->writeText("TEAMClient", "PathToCacheFolder", cache);
    }
    // Writes the server address into the clientConfigKey section; open() reads it through
    // applySettings, so call this before open().
    void pointAt(int port) {
        settings->writeString(clientConfigKey, "ServerName", "127.0.0.1");
        settings->writeString(clientConfigKey, "Port", std::to_string(port));
        settings->writeString(clientConfigKey, "ServerProtocol", "HTTP");
    }
    // The data module as the program makes it at start: the settings read, the cache open.
    LoginController& open(LoginController::PingFunction ping = {}) {
        // The old controller was built on the old data module, so it is destroyed before
        // make_unique replaces dm; calling open() again gives a fresh dialog on a fresh module
        // with the same settings and cache.
        dialog.reset();
        dm = std::make_unique<DmTeam>(*settings, timers);
        EXPECT_TRUE(dm->openCache());
        dm->applySettings();
        dialog = std::make_unique<LoginController>(*dm, *settings, feedback, view, &secrets, std::move(ping));
        return *dialog;
    }
    ~LoginClient() { dialog.reset(); }

    // dialog is declared last, so it is destroyed before the module, view, boxes and secrets it
    // was built with.
    std::unique_ptr<SettingsStore> settings;
    ManualTimers timers;
    ShownBoxes feedback;
    FakeLoginView view;
    MemorySecrets secrets;
    std::unique_ptr<DmTeam> dm;
    std::unique_ptr<LoginController> dialog;
};

class LoginAgainstServer : public ServerFixture {
protected:
    void SetUp() override {
        ServerFixture::SetUp();
        // kdbStates() is shared state that outlives a test; resetting it keeps rights loaded by
        // one test out of the next.
        kdbStates() = KdbStates{};
    }
    // Each name gets its own folder under clientDir, so two clients of one test never share a
    // cache or settings, and each points at this fixture's server port.
    std::unique_ptr<LoginClient> client(const std::string& name) {
        const QString folder = clientDir.path() + "/" + QString::fromStdString(name);
        std::filesystem::create_directories(folder.toStdString());
        auto c = std::make_unique<LoginClient>(folder);
        c->pointAt(port());
        return c;
    }
    // Logs in through the dialog with Enter in the password field.
    static void logIn(LoginController& dialog, const std::string& user, const std::string& pwd) {
        dialog.setUserName(user);
        dialog.setPassword(pwd);
        dialog.passwordEntered();
        dialog.idleUpdate();
    }
    // Writes a CATTABLE row with ID 0 whose FILTER_SQL carries the text; after a login, closing()
    // shows it in a "Message for all KIVO! user" box.
    void setMessageForAllUsers(const std::string& message) {
        SqliteStore store(database);
        auto cats = catalogue::createDataset(catalogue::catTable());
        cats->setLogChanges(false);
        cats->append();
        cats->setValue("ID", 0);
        cats->setValue("NAME", "Katalogliste");
        cats->setValue("FILTER_SQL", message);
        cats->setValue("VERSION", 100);
        cats->post();
        store.insertRows(serverTable("CATTABLE"), *cats);
    }

    QTemporaryDir clientDir;
};

TEST_F(LoginAgainstServer, ALoginClosesWithOkWithTheCatalogueListAndTheRightsLoaded) {
    setMessageForAllUsers("Wartung heute um 18 Uhr");
    auto anna = client("anna");
    LoginController& dialog = anna->open();
    // Before activate the step shows "Login step" and the log holds only its header line.
    EXPECT_EQ(dialog.stepText(), "Login step");
    ASSERT_EQ(dialog.loginLog(), std::vector<std::string>{"Login log:"});
    dialog.activate();
    EXPECT_FALSE(dialog.userName().empty()); // the system's login name: none is stored
    EXPECT_TRUE(dialog.passwordFocus());
    EXPECT_TRUE(dialog.loginEnabled());
    EXPECT_FALSE(dialog.offlineMode());
    // The first idleUpdate after activate turns the step into "   disconnected   " with the normal
    // colour, the first entry of steps below.
    dialog.idleUpdate();
    EXPECT_EQ(dialog.stepText(), "   disconnected   ");
    EXPECT_EQ(dialog.outcome(), LoginOutcome::Open);

    logIn(dialog, "anna", password);
    EXPECT_EQ(dialog.outcome(), LoginOutcome::Ok);
    EXPECT_TRUE(anna->dm->session().online);
    EXPECT_EQ(anna->dm->currentCatalogue(), 0);
    EXPECT_EQ(anna->dm->tables().cdsRecord->rowCount(), 2); // the catalogue list
    // Rights are loaded per catalogue during the login; here 4 for catalogues 0, 3 and 4.
    EXPECT_EQ(kdbStates().rightsOf(0), 4);
    EXPECT_EQ(kdbStates().rightsOf(3), 4);
    EXPECT_EQ(kdbStates().rightsOf(4), 4);
    EXPECT_EQ(anna->settings->readText("TEAMClient", "LastUserName", ""), "anna");
    EXPECT_TRUE(anna->feedback.boxes.empty());

    // The steps and the login log, with the program's trace lines of the login in it.
    const std::vector<std::pair<std::string, StepColour>> steps{{"   disconnected   ", StepColour::Normal},
                                                                {"   disconnected   ", StepColour::Yellow},
                                                                {"   connecting   ", StepColour::Yellow},
                                                                {"   Online   ", StepColour::Green}};
    // One login shows disconnected in yellow, then connecting, then Online in green; the leading
    // normal step comes from the idleUpdate before it.
    EXPECT_EQ(anna->view.steps, steps);
    const auto& log = dialog.loginLog();
    EXPECT_EQ(log.front(), "Login log:");
    // Every line after the header is exactly what the view received through addLogLine, in the
    // same order.
    EXPECT_EQ(std::vector<std::string>(log.begin() + 1, log.end()), anna->view.lines);
    for (const char* line : {"Start switching to online mode...", "Set Login user successfull.",
                             "Trying login for user: anna pwd: ******* ", "Privilegs for catalogue: 4",
                             "start online mode successfull", "refresh for datamodul successfull"})
        EXPECT_TRUE(contains(log, line)) << line;
    // The login line shows the password as "*******", so no line may contain the real one.
    EXPECT_FALSE(anyMentions(log, password));
    EXPECT_EQ(anna->view.busy, 0);
    // A single busy period for the whole login, switched off again when it ended.
    EXPECT_EQ(anna->view.busyCalls, 1);
    EXPECT_FALSE(anna->dm->recordTable().controlsDisabled());

    // Closing after an Ok login shows the message for all users and keeps the session online.
    dialog.closing();
    EXPECT_EQ(anna->feedback.boxes,
              std::vector<std::string>{"Message for all KIVO! user:\r\n\"Wartung heute um 18 Uhr\""});
    EXPECT_TRUE(anna->dm->session().online);

    // A dialog shown to a client that is online and wants to be closes at once.
    LoginController again(*anna->dm, *anna->settings, anna->feedback, anna->view);
    again.activate();
    EXPECT_EQ(again.outcome(), LoginOutcome::Ok);
}

TEST_F(LoginAgainstServer, AWrongPasswordShowsTheFailedBoxAndTheDialogStaysForAnotherAttempt) {
    auto anna = client("anna");
    LoginController& dialog = anna->open();
    dialog.activate();
    dialog.setUserName("anna");
    dialog.setPassword("falsch");
    // logIn is the button path; a wrong password makes the server answer -4.
    dialog.logIn();
    EXPECT_EQ(dialog.outcome(), LoginOutcome::Open);
    EXPECT_EQ(dialog.stepText(), "   Error   ");
    EXPECT_EQ(dialog.stepColour(), StepColour::Red);
    EXPECT_TRUE(
        contains(dialog.loginLog(), "exception:EKTCConnect \"login denied:-4\" in start online mode"));
    // One box that says what to do, the code beside; the password is typed again.
    EXPECT_EQ(anna->feedback.boxes,
              (std::vector<std::string>{"Benutzername oder Kennwort falsch. (Fehler-Nr: -4)"}));
    // A flag read once: the first call returns true and clears it, so the second returns false.
    EXPECT_TRUE(dialog.takePasswordRejected());
    EXPECT_FALSE(dialog.takePasswordRejected());
    EXPECT_TRUE(dialog.passwordFocus());
    EXPECT_FALSE(anyMentions(dialog.loginLog(), "falsch"));
    EXPECT_FALSE(anna->view.hidden);
    // The next idleUpdate turns the red Error step back to disconnected and unchecks the login,
    // leaving the dialog open for another attempt.
    dialog.idleUpdate();
    EXPECT_EQ(dialog.stepText(), "   disconnected   ");
    EXPECT_FALSE(dialog.loginChecked());
    EXPECT_EQ(dialog.outcome(), LoginOutcome::Open);

    dialog.setPassword(password);
    dialog.logIn();
    dialog.idleUpdate();
    EXPECT_EQ(dialog.outcome(), LoginOutcome::Ok);
    EXPECT_EQ(dialog.stepText(), "   Online   ");
    EXPECT_TRUE(anna->dm->session().online);
}

TEST_F(LoginAgainstServer, TooFewRightsForTheCatalogueListEndTheProgram) {
    {
        SqliteStore store(database);
        UserStore(store).setRights(carl, 0, 1);
    }
    auto c = client("carl");
    LoginController& dialog = c->open();
    dialog.activate();
    logIn(dialog, "carl", password);
    // Too few rights end the program: Terminate, the dialog hidden, the client not online.
    EXPECT_EQ(dialog.outcome(), LoginOutcome::Terminate);
    EXPECT_TRUE(c->view.hidden);
    EXPECT_TRUE(
        contains(dialog.loginLog(), ">>> KIVO! Error: \"Login fehlgeschlagen..\" in start online mode."));
    ASSERT_FALSE(c->feedback.boxes.empty());
    EXPECT_EQ(c->feedback.boxes.back(), "Login fehlgeschlagen..");
    EXPECT_FALSE(c->dm->session().online);
}

// -2 from the server: the password is right, but the user's session of an earlier run is still alive.
TEST_F(LoginAgainstServer, AnOpenSessionOfTheSameUserIsClosedOnRequestAndTheNextLoginSucceeds) {
    // The first client goes online through the module alone, without a dialog, leaving a session
    // of anna open; its id and proxy are kept to check it later.
    auto first = client("first");
    first->open();
    first->dialog.reset();
    first->dm->setUserName("anna");
    first->dm->setPassword(password);
    ASSERT_TRUE(first->dm->startOnline());
    const int openSession = first->dm->session().lastSessionId;
    ServiceProxy& firstProxy = *first->dm->connection().proxy();

    const std::string closeSession =
        "A open session for that user was found!\r\nForce this session to closed for login?";
    // storedUser is written as LastUserName before the login, answer is given to the close
    // question, released says whether the open session is closed.
    struct Case {
        const char* storedUser;
        bool answer;
        LoginOutcome outcome;
        bool released;
    };
    // Traced: "anna" with Cancel keeps the dialog open and the session alive; "bert" with OK ends
    // the program because the stored name is another user; "ANNA" with OK releases the session, so
    // the stored name matches regardless of case.
    for (const Case& c :
         {Case{"anna", false, LoginOutcome::Open, false}, Case{"bert", true, LoginOutcome::Terminate, false},
          Case{"ANNA", true, LoginOutcome::Open, true}}) {
        SCOPED_TRACE(std::string(c.storedUser) + (c.answer ? " OK" : " Cancel"));
        // A folder per case, e.g. "second-anna0", so no case sees another's cache.
        auto second = client(std::string("second-") + c.storedUser + (c.answer ? "1" : "0"));
        second->settings->writeText("TEAMClient", "LastUserName", c.storedUser);
        // The session id of the earlier run, as the module would have stored it.
        second->settings->writeNumber("TEAMClient", "LastSessionID", openSession);
        LoginController& dialog = second->open();
        dialog.activate();
        second->view.answer = c.answer;
        dialog.setUserName("anna");
        dialog.setPassword(password);
        dialog.logIn();
        EXPECT_EQ(second->view.asked, std::vector<std::string>{closeSession});
        EXPECT_TRUE(
            contains(dialog.loginLog(), "exception:EKTCConnect \"login denied:-2\" in start online mode"));
        ASSERT_FALSE(second->feedback.boxes.empty());
        // rfind at position 0 tests only that the box starts with this text.
        EXPECT_EQ(second->feedback.boxes.front().rfind("This user is already logged in", 0), 0u)
            << second->feedback.boxes.front();
        EXPECT_EQ(dialog.outcome(), c.outcome);
        EXPECT_FALSE(contains(second->feedback.boxes, loginFailed));
        EXPECT_EQ(contains(dialog.loginLog(), "Forcing close offline session required..."), c.released);
        if (c.outcome == LoginOutcome::Terminate) {
            EXPECT_EQ(second->feedback.boxes.back(), "Login denied: Open Session for user: anna ");
        }
        EXPECT_FALSE(second->dm->session().online);
        // The first client's keep-alive reports above 0 while its session lives; only the released
        // case ends it.
        EXPECT_EQ(firstProxy.keepAlive() > 0, !c.released);
        if (!c.released) continue;

        // The earlier session is gone: Login again takes the client online.
        dialog.logIn();
        dialog.idleUpdate();
        EXPECT_EQ(dialog.outcome(), LoginOutcome::Ok);
        EXPECT_TRUE(second->dm->session().online);
    }
}

// MaxPingTime becomes the ping timeout that appears in the log line.
TEST_F(LoginAgainstServer, TheHostIsPingedBeforeTheFirstAttemptOnlyAndAnUnreachableHostEndsTheProgram) {
    auto anna = client("anna");
    anna->settings->writeNumber("TEAMClient", "MaxPingTime", 5000);
    LoginController& dialog = anna->open();
    dialog.activate();
    dialog.setUserName("anna");
    dialog.setPassword("falsch");
    dialog.logIn();
    EXPECT_TRUE(contains(dialog.loginLog(), "Ping to: 127.0.0.1 timeout: 5000 ms"));
    EXPECT_TRUE(anyMentions(dialog.loginLog(), "Ping succesfull: "));
    // Only the first attempt pings: the contacting-host step appears once, and after the second
    // attempt there is still only one "Ping to: " line.
    EXPECT_EQ(std::count(anna->view.steps.begin(), anna->view.steps.end(),
                         std::pair<std::string, StepColour>{"   contacting host   ", StepColour::Yellow}),
              1);
    dialog.setPassword(password);
    dialog.logIn();
    EXPECT_EQ(dialog.outcome(), LoginOutcome::Ok);
    EXPECT_EQ(std::count_if(dialog.loginLog().begin(), dialog.loginLog().end(),
                            [](const std::string& l) { return l.starts_with("Ping to: "); }),
              1);

    anna->dialog.reset();
    auto bert = client("bert");
    bert->settings->writeNumber("TEAMClient", "MaxPingTime", 5000);
    // With nothing listening, the ping fails at once instead of waiting the 5000 ms.
    stop(); // nothing listens on the port any more: the connection is refused at once
    LoginController& refused = bert->open();
    refused.activate();
    logIn(refused, "bert", password);
    // An unreachable host ends the program rather than letting the user retry.
    EXPECT_EQ(refused.outcome(), LoginOutcome::Terminate);
    EXPECT_EQ(refused.stepText(), "   Error   ");
    EXPECT_TRUE(contains(refused.loginLog(), "Host ping failed. Login aborted"));
    EXPECT_EQ(bert->feedback.boxes, std::vector<std::string>{"KIVO! Host is unreachable!\r\nContact your "
                                                             "network administrator."});
}

TEST_F(LoginAgainstServer, AnOfflineStartClosesOnlyAfterTheCachedPasswordAndEnter) {
    auto anna = client("anna");
    {
        LoginController& dialog = anna->open();
        dialog.activate();
        logIn(dialog, "anna", password);
        ASSERT_EQ(dialog.outcome(), LoginOutcome::Ok);
        anna->dm->goOffline("0;4;3;4");
        anna->dialog.reset();
        anna->dm.reset();
    }
    // OnlineState 0 in the ini is what makes the next open() start offline.
    ASSERT_EQ(anna->settings->readNumber("TEAMClient", "OnlineState", -1), 0);
    stop(); // the offline start needs no server

    LoginController& dialog = anna->open();
    dialog.activate();
    EXPECT_TRUE(dialog.offlineMode());
    EXPECT_FALSE(dialog.loginEnabled());
    EXPECT_EQ(dialog.stepText(), "    OFFLINEMODE    ");
    EXPECT_EQ(anna->dm->session().userName, "anna");
    EXPECT_FALSE(anna->dm->session().online);
    EXPECT_FALSE(anna->dm->session().wantOnline);
    EXPECT_EQ(anna->dm->tables().cdsRecord->rowCount(), 2); // the catalogue list from the cache
    EXPECT_EQ(kdbStates().rightsOf(3), 1);                  // not in the cache: nothing offline
    dialog.idleUpdate();
    // The two offline step texts differ in their leading spaces and are compared exactly.
    EXPECT_EQ(dialog.stepText(), "   OFFLINEMODE    ");

    const int busyBefore = anna->view.busyCalls;
    dialog.logIn(); // disabled
    // No new busy period shows that the disabled button started nothing.
    EXPECT_EQ(anna->view.busyCalls, busyBefore);
    struct Step {
        const char* typed;
        bool enter;
        LoginOutcome outcome;
    };
    // Traced: a wrong password with Enter stays Open, the right one without Enter stays Open, the
    // right one with Enter closes with Ok.
    for (const Step& s : {Step{"falsch", true, LoginOutcome::Open}, Step{password, false, LoginOutcome::Open},
                          Step{password, true, LoginOutcome::Ok}}) {
        SCOPED_TRACE(std::string(s.typed) + (s.enter ? " with Enter" : ""));
        dialog.setPassword(s.typed);
        if (s.enter) dialog.passwordEntered();
        dialog.idleUpdate();
        EXPECT_EQ(dialog.outcome(), s.outcome);
    }
    EXPECT_TRUE(anna->feedback.boxes.empty());
    EXPECT_EQ(anna->dm->session().password, password); // for going online later
    dialog.closing();
    EXPECT_FALSE(anna->dm->session().online);
    EXPECT_TRUE(anna->feedback.boxes.empty());
}

class LoginWithoutServer : public ::testing::Test {
protected:
    void SetUp() override { kdbStates() = KdbStates{}; }
    QTemporaryDir dir;
    // Declared after dir, so the temporary folder exists when the client is built from its path.
    LoginClient c{dir.path()};
};

TEST_F(LoginWithoutServer, AnOfflineStartWithoutACachedCatalogueListAborts) {
    // An offline start with an empty cache has no catalogue list, so the dialog ends with Abort.
    c.settings->writeNumber("TEAMClient", "OnlineState", 0);
    LoginController& dialog = c.open();
    dialog.activate();
    EXPECT_EQ(dialog.outcome(), LoginOutcome::Abort);
    // After the cache's own reports.
    ASSERT_FALSE(c.feedback.boxes.empty());
    EXPECT_EQ(c.feedback.boxes.back(),
              "Failure while starting in offline mode!\r\nKIVO! Teamclient will be closed.");
}

// Every kind of failure a login step can raise, here from the host check.
TEST_F(LoginWithoutServer, EachKindOfFailureEndsTheDialogOrLetsTheUserRetry) {
    // Port 1 and 100 ms are what the injected ping must receive; it checks them and then throws
    // the case's error.
    c.pointAt(1);
    c.settings->writeNumber("TEAMClient", "MaxPingTime", 100);
    struct Case {
        const char* name;
        std::function<void()> raise;
        LoginOutcome outcome;
        const char* step;
        const char* logLine; // empty: none expected
        std::string box;
        bool hidden;
    };
    // Traced: LoginAborted gives Cancel with the step "   Aboted   " as the dialog spells it; an
    // int thrown sets no error step, so "   contacting host   " remains, and the user may retry.
    const std::vector<Case> cases{
        {"host ping", [] { throw EKTCHostPing(">>> 127.0.0.1 PING: time out error <<<"); },
         LoginOutcome::Terminate, "   Error   ", "Host ping failed. Login aborted",
         "KIVO! Host is unreachable!\r\nContact your network administrator.", false},
        {"program error", [] { throw EKivoError("PING to 127.0.0.1 - no route"); }, LoginOutcome::Terminate,
         "   Error   ", ">>> KIVO! Error: \"PING to 127.0.0.1 - no route\" in start online mode.",
         "PING to 127.0.0.1 - no route", true},
        {"aborted", [] { throw LoginAborted(); }, LoginOutcome::Cancel, "   Aboted   ", "",
         "LOGIN aborted by user", false},
        {"other error", [] { throw EKTCSocketError("connection reset"); }, LoginOutcome::Open, "   Error   ",
         "exception:EKTCSocketError \"connection reset\" in start online mode", loginFailed, false},
        {"no error object", [] { throw 42; }, LoginOutcome::Open, "   contacting host   ",
         ">>> unspecified exception in start online mode", loginFailed, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // A fresh view and empty boxes per case, so busy, hidden and the box list hold only this
        // case's calls.
        c.view = FakeLoginView{};
        c.feedback.boxes.clear();
        LoginController& dialog =
            c.open([&](const std::string& host, int port, int timeout, const LoginController::LogFunction&) {
                EXPECT_EQ(host, "127.0.0.1");
                EXPECT_EQ(port, 1);
                EXPECT_EQ(timeout, 100);
                k.raise();
            });
        dialog.activate();
        dialog.setUserName("anna");
        dialog.logIn();
        EXPECT_EQ(dialog.outcome(), k.outcome);
        EXPECT_EQ(dialog.stepText(), k.step);
        // An empty logLine skips the log check.
        if (*k.logLine) {
            EXPECT_TRUE(contains(dialog.loginLog(), k.logLine));
        }
        EXPECT_EQ(c.feedback.boxes, std::vector<std::string>{k.box});
        EXPECT_EQ(c.view.hidden, k.hidden);
        // The busy state is switched off on every failure path too.
        EXPECT_EQ(c.view.busy, 0);
        EXPECT_FALSE(c.dm->session().online);
    }
}

TEST_F(LoginWithoutServer, DetailsTwiceGivesTheNormalHeightAgain) {
    LoginController& dialog = c.open();
    // height adds 250 to the given height while details are shown: 180 becomes 430, and a second
    // toggle gives 180 again.
    EXPECT_EQ(dialog.height(180), 180);
    dialog.toggleDetails();
    EXPECT_TRUE(dialog.detailsShown());
    EXPECT_EQ(dialog.height(180), 430);
    dialog.toggleDetails();
    EXPECT_EQ(dialog.height(180), 180);
}

TEST_F(LoginWithoutServer, CancelClosesWithCancel) {
    LoginController& dialog = c.open();
    dialog.activate();
    dialog.cancel();
    dialog.idleUpdate();
    EXPECT_EQ(dialog.outcome(), LoginOutcome::Cancel);
    dialog.closing();
    EXPECT_TRUE(c.feedback.boxes.empty());
}

TEST_F(LoginWithoutServer, TheServerSettingsAreWrittenOnlyWhenTheirDialogEndsWithOk) {
    c.pointAt(6123);
    // The proxy password lives in the secrets store, not the ini; the dialog shows it from there.
    c.secrets.store(std::string(proxyPasswordSecret), "old-secret");
    LoginController& dialog = c.open();
    ClientConfig shown;
    c.view.edit = [&](ClientConfig& config) {
        shown = config;
        config.port = 7000;
        config.proxyPassword = "new-secret";
        return false;
    };
    // edit returns false, so its changes to port and proxy password are dropped and the ini keeps
    // 6123.
    dialog.configure();
    EXPECT_EQ(shown.serverName, "127.0.0.1");
    EXPECT_EQ(shown.port, 6123);
    EXPECT_EQ(shown.proxyPassword, "old-secret");
    EXPECT_EQ(c.settings->readNumber(clientConfigKey, "Port", 0), 6123);

    c.view.edit = [](ClientConfig& config) {
        config.port = 7000;
        config.proxyPassword = "new-secret";
        return true;
    };
    dialog.configure();
    EXPECT_EQ(c.settings->readNumber(clientConfigKey, "Port", 0), 7000);
    // After OK the proxy password is kept only as a secret; the ini entry is written empty.
    EXPECT_EQ(c.settings->readText(clientConfigKey, "ProxyPassword", "?"), "");
    EXPECT_EQ(c.secrets.items.at(std::string(proxyPasswordSecret)), "new-secret");
}

// Before the main window exists the dialog brings its own monitor; one the program has is used instead.
TEST_F(LoginWithoutServer, TheDialogMakesAnExceptionMonitorOnlyWhenThereIsNone) {
    // No monitor exists before the first dialog; the dialog makes one for its lifetime, and it is
    // gone again after reset.
    ASSERT_EQ(ExceptionMonitor::current(), nullptr);
    {
        LoginController& dialog = c.open();
        EXPECT_NE(ExceptionMonitor::current(), nullptr);
        trace("a trace line outside a login");
        // The dialog's monitor puts trace lines into the login log only during a login.
        EXPECT_FALSE(contains(dialog.loginLog(), "a trace line outside a login"));
        c.dialog.reset();
    }
    EXPECT_EQ(ExceptionMonitor::current(), nullptr);
    ShownBoxes programBoxes;
    ExceptionMonitor program(&programBoxes);
    c.open();
    // With a program monitor present, the dialog uses it and makes none of its own.
    EXPECT_EQ(ExceptionMonitor::current(), &program);
    c.dialog.reset();
}

} // namespace
} // namespace kivo::testing
