#pragma once

#include "client/app/exception_monitor.h"
#include "client/app/language.h"
#include "client/app/qt/qt_platform.h"
#include "client/app/settings_store.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <memory>

namespace kivo {

// The program's main window as far as the application shell goes: the status line with its three panels,
// the exception monitor of the program, the language menu, and the window layout kept in the settings.
// The catalogue views come with the main window proper.
class ShellWindow : public QMainWindow {
    Q_OBJECT
public:
    ShellWindow(LanguageModule& language, SettingsStore& settings, bool tracing, QWidget* parent = nullptr);
    ~ShellWindow() override;

    ExceptionMonitor& monitor() { return *monitor_; }
    QtStatusLine& statusLine() { return *statusLine_; }
    // Re-labels the window in the active language.
    virtual void relabel();
    // Brings the window forward (a second start asked for it).
    void raiseFromOtherStart();

protected:
    void closeEvent(QCloseEvent* event) override;
    SettingsStore& settings() { return settings_; }
    LanguageModule& languageModule() { return language_; }

private:
    LanguageModule& language_;
    SettingsStore& settings_;
    std::unique_ptr<QtFeedback> feedback_;
    std::unique_ptr<QtStatusLine> statusLine_;
    std::unique_ptr<ExceptionMonitor> monitor_;
    QMenu* languageMenu_ = nullptr;
    QAction* languageActions_[4] = {};
    int languageListener_ = 0;
};

} // namespace kivo
