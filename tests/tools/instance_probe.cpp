// "crash" as the argument: installs the crash handler and crashes.
// Otherwise starts the single-instance guard in the given folder. The first start prints "first" and waits
// until a later start asks it to come forward, then prints "raised" and ends; a later start prints "second".
#include "client/app/crash_handler.h"
#include "client/app/single_instance.h"

#include <QCoreApplication>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <string>

// Recurses until the stack runs out (the limit is never reached).
volatile int overflowLimit = 1 << 30;
[[gnu::noinline]] int overflow(int depth) {
    volatile char frame[4096];
    frame[0] = static_cast<char>(depth);
    if (depth > overflowLimit) return frame[0];
    return overflow(depth + 1) + frame[0];
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) return 2;
    if (std::string(argv[1]) == "crash") {
        kivo::installCrashHandler("kivo_instance_probe");
        std::raise(SIGSEGV);
    }
    if (std::string(argv[1]) == "overflow") {
        kivo::installCrashHandler("kivo_instance_probe");
        return overflow(1) == 0 ? 4 : 5;
    }
    kivo::SingleInstanceGuard guard("KIVO_PROBE", argv[1]);
    if (guard.alreadyRunning()) {
        std::puts("second");
        return 0;
    }
    guard.onRaiseRequest = [] {
        std::puts("raised");
        std::fflush(stdout);
        QCoreApplication::quit();
    };
    std::puts("first");
    std::fflush(stdout);
    QTimer::singleShot(20000, [] { QCoreApplication::exit(3); });
    return QCoreApplication::exec();
}
