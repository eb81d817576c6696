#include "client/app/qt/kivo_application.h"

#include "client/app/exception_monitor.h"
#include "client/app/qt/desktop_look.h"

namespace kivo {

KivoApplication::KivoApplication(int& argc, char** argv) : QApplication(argc, argv) {
    useDesktopIconTheme();
}

bool KivoApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        // Shown after the event is over (a box must not open inside a paint), and one at a time: an
        // error that repeats while its box is up is dropped.
        if (showingError_) return false;
        showingError_ = true;
        QMetaObject::invokeMethod(
            this,
            [this, error = std::current_exception()] {
                if (auto* monitor = ExceptionMonitor::current()) {
                    monitor->handleException(error);
                } else {
                    ExceptionMonitor fallback(userFeedback());
                    fallback.handleException(error);
                }
                showingError_ = false;
            },
            Qt::QueuedConnection);
        return false;
    }
}

} // namespace kivo
