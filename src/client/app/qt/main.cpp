// kivo: the team client.
#include "client/app/crash_handler.h"
#include "client/app/exception_monitor.h"
#include "client/app/language.h"
#include "client/app/qt/kivo_application.h"
#include "client/app/qt/qt_platform.h"
#include "client/app/qt/shell_window.h"
#include "client/app/session_settings.h"
#include "client/app/settings_store.h"
#include "client/app/single_instance.h"
#include "client/data/catalogue_tables.h"

#include <QApplication>
#include <clocale>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    kivo::installCrashHandler("kivo");
    std::setlocale(LC_ALL, ""); // trace lines use the system's date and time formats
    kivo::KivoApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C"); // numbers in data and filters are read with a decimal point
    QApplication::setApplicationName("KIVO");
    QApplication::setApplicationDisplayName("KIVO! Teamclient");

    // A second start raises the first one and ends without showing anything.
    kivo::SingleInstanceGuard guard;
    if (guard.alreadyRunning()) return 0;

    kivo::QtFeedback programFeedback;
    kivo::setUserFeedback(&programFeedback);
    const std::vector<std::string> arguments(argv + 1, argv + argc);

    // The three long-lived objects, made in this order and released in reverse.
    kivo::LanguageModule language;
    auto settings = kivo::SettingsStore::openUserStore();
    auto tables = std::make_unique<kivo::CatalogueTables>();
    const kivo::StartupState startup = kivo::readStartupState(*settings);
    int exitCode = 0;
    {
        kivo::ShellWindow window(language, *settings, kivo::hasLogSwitch(arguments));
        guard.onRaiseRequest = [&window] { window.raiseFromOtherStart(); };
        kivo::trace("OnlineState " + std::to_string(startup.wantedOnlineState) + ", LastSessionID " +
                    std::to_string(startup.lastSessionId));
        kivo::statusInfo(kivo::tr(kivo::Msg::strrstrTeamConnectionNotAvailable));
        window.show();
        exitCode = QApplication::exec();
        guard.onRaiseRequest = nullptr;
        guard.release();
    }
    // No session was started in this run, so the stored session values stay as they were.
    kivo::storeShutdownState(*settings, kivo::ShutdownState{});
    tables.reset();
    settings->sync();
    return exitCode;
}
