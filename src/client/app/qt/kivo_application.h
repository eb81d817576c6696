#pragma once

#include <QApplication>

namespace kivo {

// The application object: an error that escapes an event handler goes to the program's exception monitor
// (status-line warning, error box or plain box) instead of ending the program.
class KivoApplication : public QApplication {
public:
    KivoApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;

private:
    bool showingError_ = false;
};

} // namespace kivo
