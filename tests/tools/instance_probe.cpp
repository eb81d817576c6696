// Starts the single-instance guard in a given folder. The first start prints "first" and waits until a
// later start asks it to come forward, then prints "raised" and ends; a later start prints "second".
#include "client/app/single_instance.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) return 2;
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
