// kivo: the team client.
#include "client/app/about_text.h"
#include "client/app/crash_handler.h"
#include "client/app/exception_monitor.h"
#include "client/app/language.h"
#include "client/app/qt/desktop_look.h"
#include "client/app/qt/help_window.h"
#include "client/app/qt/keychain_secret_store.h"
#include "client/app/qt/kivo_application.h"
#include "client/app/qt/qt_platform.h"
#include "client/app/qt/qt_timer.h"
#include "client/app/settings_store.h"
#include "client/app/single_instance.h"
#include "client/mainwindow/qt/team_main_window.h"
#include "client/team/dm_team.h"
#include "client/team/qt/login_window.h"
#include "client/team/qt/reconcile_window.h"

#include <QApplication>
#include <QIcon>
#include <QLocale>
#include <clocale>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr const char* usage = R"(Usage: kivo [options]

The KIVO! team client: catalogues of structured knowledge on a KIVO! application server, with a local
cache for working offline. The program starts with its login dialog; the server is chosen there under
"Config" and kept in ~/.config/KIVO/KIVO.ini.

Options:
  /LOG           write the trace log KIVO.log
  --version      print the version and end
  --help         print this text and end

Environment:
  KIVO_MANUAL_DIR  the folder of the user manual (default /usr/share/kivo/manual)
)";

// The answers that need no window: false when the program is to start.
bool answeredOnTheCommandLine(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments) {
        if (argument == "--version" || argument == "-v") {
            std::cout << kivo::versionLine() << '\n';
            return true;
        }
        if (argument == "--help" || argument == "-h") {
            std::cout << usage;
            return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    if (answeredOnTheCommandLine(std::vector<std::string>(argv + 1, argv + argc))) return 0;
    kivo::installCrashHandler("kivo");
    std::setlocale(LC_ALL, ""); // trace lines use the system's date and time formats
    kivo::KivoApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C"); // numbers in data and filters are read with a decimal point
    QApplication::setApplicationName("KIVO");
    QApplication::setApplicationDisplayName("KIVO!");
    QGuiApplication::setDesktopFileName("de.kivo.Kivo"); // the launcher and icon the desktop shows for it
    QApplication::setWindowIcon(QIcon::fromTheme("kivo"));

    // A second start raises the first one and ends without showing anything.
    kivo::SingleInstanceGuard guard;
    if (guard.alreadyRunning()) return 0;

    kivo::QtFeedback programFeedback;
    kivo::setUserFeedback(&programFeedback);
    const std::vector<std::string> arguments(argv + 1, argv + argc);

    // The long-lived objects, made in this order and released in reverse.
    kivo::LanguageModule language;
    auto settings = kivo::SettingsStore::openUserStore();
    kivo::storeFirstStartLanguage(*settings, QLocale::system().name());
    language.setLanguage(kivo::languageFromStored(kivo::config_settings::storedLanguage(*settings)));
    kivo::QtTranslations qtTexts(language);
    kivo::HelpCenter help(language);
    kivo::QtTimerFactory timers;
    kivo::KeychainSecretStore secrets;
    auto dm = std::make_unique<kivo::DmTeam>(*settings, timers);
    dm->setSecretStore(&secrets);
    if (!dm->openCache()) return 1;
    dm->applySettings();
    kivo::ReconcileWindow reconcile;
    dm->setReconcilePrompt(&reconcile);
    int exitCode = 0;
    {
        kivo::LoginWindow login(*dm, *settings, &secrets);
        login.exec();
        if (login.outcome() != kivo::LoginOutcome::Ok) return 0;
    }
    {
        kivo::TeamMainWindow window(language, *settings, *dm, timers, kivo::hasLogSwitch(arguments));
        window.setSecretStore(&secrets);
        guard.onRaiseRequest = [&window] { window.raiseFromOtherStart(); };
        window.show();
        window.start();
        exitCode = QApplication::exec();
        guard.onRaiseRequest = nullptr;
        guard.release();
    }
    dm->setReconcilePrompt(nullptr);
    dm.reset(); // ends the server session and stores the session values
    settings->sync();
    return exitCode;
}
