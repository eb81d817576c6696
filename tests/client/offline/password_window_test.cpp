/*
 * Tests the Qt password prompt PasswordWindow and its core PasswordDialog against a KivoLock. The
 * window takes a lock and a ShownBoxes sink, which collects the texts of message boxes, so tests
 * read feedback.boxes instead of real popups. window.dialog() exposes the core's text and result
 * beside QDialog's own result, and widgets are found by their object names.
 */
#include "../app/qt_application.h"
#include "client/app/language.h"
#include "client/offline/kivo_lock.h"
#include "client/offline/qt/password_window.h"
#include "private_file_fixture.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace kivo::testing {
namespace {

class PasswordWindowTest : public ::testing::Test {
protected:
    // Runs once per suite: the Qt application has to exist before any widget is built, and the
    // shared lock gets its password here.
    static void SetUpTestSuite() {
        test::qtApplication();
        lock().setPassword("geheim");
    }
    static KivoLock& lock() {
        // A function-local static, so every window in the suite uses one protected lock that
        // outlives them all.
        static KivoLock protectedLock;
        return protectedLock;
    }
    ShownBoxes feedback;
    // Members are built in declaration order, so feedback exists before the window takes its
    // address.
    PasswordWindow window{lock(), &feedback};
    QLineEdit* edit() { return window.findChild<QLineEdit*>("edPassword"); }
    QPushButton* button(const char* name) { return window.findChild<QPushButton*>(name); }
};

TEST_F(PasswordWindowTest, ShowsItsTextsAndAMaskedEdit) {
    EXPECT_EQ(window.objectName(), "frmGetPWD");
    EXPECT_EQ(window.windowTitle(), "KIVO! Password");
    ASSERT_NE(edit(), nullptr);
    EXPECT_EQ(edit()->echoMode(), QLineEdit::Password);
    // By default the label stays German while the title and buttons are English.
    EXPECT_EQ(window.findChild<QLabel*>()->text(), "Passwortabfrage für KIVO!-DB:");
    EXPECT_EQ(button("btnOK")->text(), "OK");
    EXPECT_EQ(button("btnCancel")->text(), "Cancel");

    // After German is chosen, a newly built window shows the German title and Cancel text.
    LanguageModule language;
    language.setLanguage(Language::German);
    PasswordWindow german(lock(), &feedback);
    EXPECT_EQ(german.windowTitle(), "KIVO! Passwort");
    EXPECT_EQ(german.findChild<QPushButton*>("btnCancel")->text(), "Abbrechen");
}

TEST_F(PasswordWindowTest, AWrongPasswordKeepsItOpenAndTheRightOneAccepts) {
    window.show();
    edit()->setText("falsch");
    // A wrong password shows one box, keeps the window open and leaves the dialog result Open.
    button("btnOK")->click();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(feedback.boxes, std::vector<std::string>{"Ungültiges Password!"});
    EXPECT_EQ(window.dialog().result(), PasswordDialog::Result::Open);

    // Enter in the edit is OK.
    EXPECT_TRUE(button("btnOK")->isDefault());
    edit()->setText("geheim");
    // Return sent to the edit reaches the default OK button. The count of 1 shows that the right
    // password adds no box.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(edit(), &enter);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.result(), QDialog::Accepted);
    EXPECT_EQ(window.dialog().result(), PasswordDialog::Result::Ok);
    EXPECT_EQ(feedback.boxes.size(), 1u);
}

TEST_F(PasswordWindowTest, ShowingEmptiesTheEditAndCancelClosesWithoutOk) {
    window.show();
    edit()->setText("angefangen");
    // Hiding and showing again clears both the edit and the dialog's text, so half-typed input
    // does not carry over.
    window.hide();
    window.show();
    EXPECT_TRUE(edit()->text().isEmpty());
    EXPECT_TRUE(window.dialog().text().empty());
    edit()->setText("geheim");
    // Cancel rejects even when the right password is typed, and shows no box.
    button("btnCancel")->click();
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.result(), QDialog::Rejected);
    EXPECT_EQ(window.dialog().result(), PasswordDialog::Result::Cancelled);
    EXPECT_TRUE(feedback.boxes.empty());
}

TEST(PasswordDialogCore, OkTakesOnlyWhatTheLockTakes) {
    KivoLock open;
    ShownBoxes feedback;
    PasswordDialog unprotected(open, feedback);
    // Each activate starts a new round. The second one puts the result back to Open after the
    // earlier Ok.
    unprotected.activate();
    EXPECT_TRUE(unprotected.ok()); // an unprotected lock takes anything, even nothing
    EXPECT_EQ(unprotected.result(), PasswordDialog::Result::Ok);
    unprotected.activate();
    EXPECT_EQ(unprotected.result(), PasswordDialog::Result::Open);
    EXPECT_TRUE(feedback.boxes.empty());
}

} // namespace
} // namespace kivo::testing
