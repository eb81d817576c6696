/*
 * Builds the main ShellWindow over a settings file in a fresh temporary folder and checks that it
 * follows and stores the language, gives its status line to the current monitor, keeps its
 * placement on close, and hands errors thrown in event handlers to the monitor. SetUp makes the
 * shared QApplication first, since each window needs it.
 */
#include "client/app/kivo_exceptions.h"
#include "client/app/layout_store.h"
#include "client/app/qt/shell_window.h"
#include "qt_application.h"

#include <QMenuBar>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kivo {
namespace {

class Shell : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::unique_ptr<SettingsStore> settings;
    void SetUp() override {
        test::qtApplication();
        settings = std::make_unique<SettingsStore>((dir.path() + "/KIVO.ini").toStdString());
    }
};

TEST_F(Shell, TheWindowTakesTheStoredLanguageAndReLabelsWhenItChanges) {
    config_settings::storeLanguage(*settings, 1033);
    LanguageModule language;
    // The window reads the stored 1033 on construction and sets the language module to English.
    ShellWindow window(language, *settings, false);
    EXPECT_EQ(language.language(), Language::English);
    auto* menu = window.findChild<QMenu*>("mnuLanguage");
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->title(), "Language");
    language.setLanguage(2);
    EXPECT_EQ(menu->title(), "Sprache");
    // The window title stays the same after the switch.
    EXPECT_EQ(window.windowTitle().toStdString(), "Catalogue of KIVO! DBs");
    EXPECT_TRUE(window.findChild<QAction*>("actLanguage2")->isChecked());
    // Language actions are named by kind, and triggering kind 4 switches to Greek and relabels the
    // menu.
    window.findChild<QAction*>("actLanguage4")->trigger();
    EXPECT_EQ(language.language(), Language::Greek);
    EXPECT_EQ(menu->title().toStdString(), language.text(Msg::strrstrMenuLanguage));
}

TEST_F(Shell, TheStatusLineHasThreePanelsAndTheMonitorWritesToIt) {
    LanguageModule language;
    ShellWindow window(language, *settings, false);
    // The window's monitor becomes the current one, so the module's statusInfo writes into its
    // third panel.
    EXPECT_EQ(ExceptionMonitor::current(), &window.monitor());
    statusInfo("saved");
    EXPECT_EQ(window.statusLine().panelText(2), "saved");
    window.monitor().handleException(EFieldWarning("Records not allowed here"));
    EXPECT_EQ(window.statusLine().panelText(2), "WARNING: Records not allowed here");
}

TEST_F(Shell, ClosingStoresTheLanguageAndThePlacement) {
    {
        LanguageModule language;
        ShellWindow window(language, *settings, false);
        window.setGeometry(40, 50, 700, 500);
        language.setLanguage(4);
        // Closing stores the language as 8 for Greek and the placement under MainWin.
        window.close();
    }
    EXPECT_EQ(config_settings::storedLanguage(*settings), 8);
    const auto placement = layout::restoreWindowPos(*settings, "MainWin");
    ASSERT_TRUE(placement);
    EXPECT_EQ(placement->right - placement->left, 700);
    EXPECT_EQ(placement->bottom - placement->top, 500);
    // The next start keeps a copy of the layout as the defaults, once.
    EXPECT_FALSE(settings->hasKey("Default"));
    {
        LanguageModule language;
        ShellWindow again(language, *settings, false);
    }
    EXPECT_EQ(layout::restoreWindowPos(*settings, "Default\\MainWin"), placement);
}

} // namespace
} // namespace kivo

namespace kivo {
namespace {

// Throws a field warning from inside event handling, for any event of type User.
struct ThrowingObject : QObject {
    bool event(QEvent* e) override {
        if (e->type() == QEvent::User) throw EFieldWarning("Records not allowed here");
        return QObject::event(e);
    }
};

// An error thrown from an event handler reaches the monitor instead of ending the program.
TEST_F(Shell, ErrorsEscapingEventHandlersGoToTheMonitor) {
    LanguageModule language;
    ShellWindow window(language, *settings, false);
    ThrowingObject target;
    QCoreApplication::postEvent(&target, new QEvent(QEvent::User));
    QCoreApplication::processEvents(); // the event, whose error is shown once the event is over
    // A second pass is needed, because the monitor shows the error only once the event that threw
    // it is over.
    QCoreApplication::processEvents();
    EXPECT_EQ(window.statusLine().panelText(2), "WARNING: Records not allowed here");
}

} // namespace
} // namespace kivo
