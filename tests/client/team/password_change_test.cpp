// The change-password dialog: the check of its three fields, and the change on a real server.
#include "../../server/server_fixture.h"
#include "../../support/fake_platform.h"
#include "../../support/qt_client.h"
#include "../../support/shown_boxes.h"
#include "client/app/exception_monitor.h"
#include "client/app/kivo_exceptions.h"
#include "client/app/settings_store.h"
#include "client/app/timer.h"
#include "client/team/client_config.h"
#include "client/team/dm_team.h"
#include "client/team/password_change.h"

#include <filesystem>

namespace kivo::testing {
namespace {

class PasswordChangeTest : public ::testing::Test {
protected:
    // Builds a DmTeam whose ini file and cache folder are both named after the user inside the
    // temporary dir. The SettingsStore it is built from is kept in settings, so it lives as long
    // as the fixture. Holding unique_ptrs keeps each store at the same address when more are
    // added.
    std::unique_ptr<DmTeam> module(const std::string& name, int serverPort) {
        const std::string folder = (dir.path() + "/").toStdString() + name;
        settings.push_back(clientSettings(folder + ".ini", folder, serverPort));
        SettingsStore& s = *settings.back();
        auto dm = std::make_unique<DmTeam>(s, timers);
        EXPECT_TRUE(dm->openCache());
        dm->applySettings();
        dm->setUserName(name);
        return dm;
    }

    QTemporaryDir dir;
    std::vector<std::unique_ptr<SettingsStore>> settings;
    ManualTimers timers;
    ShownBoxes feedback;
    // The monitor is built over feedback, so feedback has to be declared above it.
    ExceptionMonitor monitor{&feedback};
};

TEST_F(PasswordChangeTest, CheckNamesTheFirstReasonTheFieldsDoNotFit) {
    auto dm = module("anna", 1);
    dm->setPassword("geheim");
    struct Case {
        const char* old;
        const char* new1;
        const char* new2;
        const char* box;
    };
    // A failing check gives one box: this header followed by the first reason. A passing check
    // gives one "Password check succeeded" box instead.
    const std::string failed = "Password check failed!\r\n";
    // The old password is compared first: "falsch" with two different new passwords still reports
    // only the mismatch. Two empty new passwords pass the local check.
    for (const Case& c : {Case{"falsch", "neu", "neu", "Old password missmatch."},
                          Case{"falsch", "neu", "anders", "Old password missmatch."},
                          Case{"geheim", "neu", "anders", "New password not confirmed."},
                          Case{"geheim", "neu", "neu", nullptr}, Case{"geheim", "", "", nullptr}}) {
        SCOPED_TRACE(std::string(c.old) + "/" + c.new1 + "/" + c.new2);
        // Cleared for every case, so each comparison sees exactly the boxes of that one check.
        feedback.boxes.clear();
        PasswordChange change(*dm, feedback);
        change.oldPassword = c.old;
        change.newPassword1 = c.new1;
        change.newPassword2 = c.new2;
        change.check();
        EXPECT_EQ(change.valid(), c.box == nullptr);
        EXPECT_EQ(feedback.boxes,
                  std::vector<std::string>{c.box ? failed + c.box : "Password check succeeded"});
        // A check alone never ends the dialog, whether it passes or fails.
        EXPECT_EQ(change.result(), PasswordChange::Result::Open);
    }
}

// The controller is built while the session password is "geheim". Changing the session password
// afterwards to "later" does not change what validate compares against.
TEST_F(PasswordChangeTest, TheDialogKeepsThePasswordTheSessionHadWhenItWasMade) {
    auto dm = module("anna", 1);
    dm->setPassword("geheim");
    PasswordChange change(*dm, feedback);
    dm->setPassword("later");
    change.oldPassword = "geheim";
    EXPECT_TRUE(change.validate());
}

// With port 1 and no server, set shows one failure box, leaves the session password as it was and
// keeps the dialog Open.
TEST_F(PasswordChangeTest, SetWithoutAServerFailsAndKeepsThePassword) {
    auto dm = module("anna", 1);
    dm->setPassword("geheim");
    PasswordChange change(*dm, feedback);
    change.oldPassword = "geheim";
    change.newPassword1 = change.newPassword2 = "neu";
    EXPECT_FALSE(change.set());
    EXPECT_EQ(feedback.boxes, std::vector<std::string>{"Change password failed!"});
    EXPECT_EQ(dm->session().password, "geheim");
    EXPECT_EQ(change.result(), PasswordChange::Result::Open);
}

class PasswordChangeAgainstServer : public ServerFixture {};

TEST_F(PasswordChangeAgainstServer, SetChangesThePasswordOnTheServerOnlyWhenValidAndAccepted) {
    QTemporaryDir clientDir;
    ManualTimers timers;
    ShownBoxes feedback;
    ExceptionMonitor monitor{&feedback};
    std::vector<std::unique_ptr<SettingsStore>> stores;
    // Each call adds a store before the next one, so the folder name carries a count. The first
    // call uses "anna0", and the two logins at the end use "anna1" and "anna2". Each module
    // therefore starts with its own empty cache, not with one that already holds a password.
    auto module = [&](const std::string& name, const std::string& pwd) {
        const std::string folder =
            (clientDir.path() + "/").toStdString() + name + std::to_string(stores.size());
        stores.push_back(clientSettings(folder + ".ini", folder, port()));
        SettingsStore& s = *stores.back();
        auto dm = std::make_unique<DmTeam>(s, timers);
        EXPECT_TRUE(dm->openCache());
        dm->applySettings();
        dm->setCredentials(name, pwd);
        return dm;
    };
    // password is the account password provided by ServerFixture.
    auto dm = module("anna", password);
    ASSERT_TRUE(dm->startOnline());

    struct Case {
        const char* old;
        const char* new1;
        const char* new2;
        std::string box;
        bool closes;
    };
    // Failing field checks end before the server is asked. Empty new passwords pass locally but
    // the server refuses them. The successful change must come last, because every earlier case
    // still names the fixture password as the old one.
    for (const Case& c :
         {Case{"falsch", "neu", "neu", "Password check failed!", false},
          Case{password, "neu", "anders", "Password check failed!", false},
          Case{password, "", "", "Change password failed!", false}, // the server refuses
          Case{password, "neu-geheim", "neu-geheim", "Password was changed successfully.", true}}) {
        SCOPED_TRACE(std::string(c.old) + "/" + c.new1 + "/" + c.new2);
        feedback.boxes.clear();
        PasswordChange change(*dm, feedback);
        change.oldPassword = c.old;
        change.newPassword1 = c.new1;
        change.newPassword2 = c.new2;
        EXPECT_EQ(change.set(), c.closes);
        EXPECT_EQ(feedback.boxes, std::vector<std::string>{c.box});
        EXPECT_EQ(change.result(), c.closes ? PasswordChange::Result::Ok : PasswordChange::Result::Open);
        // The session password moves to the new value only in the case that closes the dialog.
        EXPECT_EQ(dm->session().password, c.closes ? "neu-geheim" : password);
    }

    // The next login needs the new password.
    dm.reset();
    // A fresh module logging in with the old password gets EKTCConnect from startOnline; with
    // "neu-geheim" the login succeeds.
    EXPECT_THROW(module("anna", password)->startOnline(), EKTCConnect);
    EXPECT_TRUE(module("anna", "neu-geheim")->startOnline());
}

} // namespace
} // namespace kivo::testing
