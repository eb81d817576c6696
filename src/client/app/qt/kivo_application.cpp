#include "client/app/qt/kivo_application.h"

#include "client/app/exception_monitor.h"

namespace kivo {

KivoApplication::KivoApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool KivoApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        if (auto* monitor = ExceptionMonitor::current()) {
            monitor->handleException(std::current_exception());
        } else {
            ExceptionMonitor fallback(userFeedback());
            fallback.handleException(std::current_exception());
        }
        return false;
    }
}

} // namespace kivo
