/*
 * Builds the shell of the main window: a central label, the three-panel status line, Qt feedback
 * and a language menu of four checkable actions. The constructor creates the status line and the
 * feedback before the exception monitor is given them, and it registers the language listener
 * before applying the stored language. Closing the window writes its placement and the language
 * back and syncs the settings. The destructor removes the listener, so the language module keeps
 * no callback into a destroyed window.
 */
#include "client/app/qt/shell_window.h"

#include "client/app/layout_store.h"

#include <QActionGroup>
#include <QCloseEvent>
#include <QLabel>
#include <QMenuBar>
#include <QStatusBar>

namespace kivo {

ShellWindow::ShellWindow(LanguageModule& language, SettingsStore& settings, bool tracing, QWidget* parent)
    : QMainWindow(parent), language_(language), settings_(settings) {
    setObjectName("frmMainTeam");
    resize(960, 640);
    auto* centre = new QLabel(this);
    centre->setObjectName("pnlList");
    centre->setAlignment(Qt::AlignCenter);
    setCentralWidget(centre);

    statusBar()->setObjectName("StatusLine");
    statusLine_ = std::make_unique<QtStatusLine>(statusBar());
    feedback_ = std::make_unique<QtFeedback>(this);

    languageMenu_ = menuBar()->addMenu(QString());
    languageMenu_->setObjectName("mnuLanguage");
    // A QActionGroup is exclusive by default, so checking one language unchecks the others.
    auto* group = new QActionGroup(this);
    for (int kind = 1; kind <= 4; ++kind) {
        auto* action = languageMenu_->addAction(QString::fromUtf8(languageName(static_cast<Language>(kind))));
        action->setCheckable(true);
        action->setObjectName(QString("actLanguage%1").arg(kind));
        group->addAction(action);
        // The action only switches the language; the check marks are set again by relabel, which
        // the listener below calls on each change.
        connect(action, &QAction::triggered, this, [this, kind] { language_.setLanguage(kind); });
        languageActions_[kind - 1] = action;
    }
    languageListener_ = language_.addListener([this](Language) { relabel(); });

    // The window takes the stored language, then makes the program's monitor.
    language_.setLanguage(languageFromStored(config_settings::storedLanguage(settings_)));
    // The monitor gets raw pointers to the feedback and status line, which this window owns and
    // keeps alive for the monitor's lifetime.
    monitor_ = std::make_unique<ExceptionMonitor>(feedback_.get());
    monitor_->attachStatusLine(statusLine_.get());
    monitor_->setTracing(tracing);
    monitor_->trace("");
    monitor_->trace("--- KIVO! Basemodul started ---");

    layout::keepDefaults(settings_, {"MainWin"});
    // Without a stored placement the window keeps its default 960x640 size and is only raised.
    if (auto placement = layout::restoreWindowPos(settings_, "MainWin")) {
        applyPlacement(*this, *placement);
    } else {
        raise();
    }
    relabel();
}

ShellWindow::~ShellWindow() {
    language_.removeListener(languageListener_);
}

void ShellWindow::relabel() {
    // The title is the same catalogue text as the centre and left panel, with hyphens removed and
    // the ends trimmed.
    setWindowTitle(QString::fromStdString(language_.text(Msg::strrstrCatalogueOfKdbs)).remove('-').trimmed());
    languageMenu_->setTitle(QString::fromStdString(language_.text(Msg::strrstrMenuLanguage)));
    if (auto* centre = qobject_cast<QLabel*>(centralWidget()))
        centre->setText(QString::fromStdString(language_.text(Msg::strrstrCatalogueOfKdbs)));
    statusLine_->setPanelText(0, language_.text(Msg::strrstrCatalogueOfKdbs));
    for (int kind = 1; kind <= 4; ++kind)
        languageActions_[kind - 1]->setChecked(static_cast<int>(language_.language()) == kind);
}

void ShellWindow::raiseFromOtherStart() {
    // showNormal first lifts the minimized state, because raise and activateWindow cannot bring
    // forward a minimized window.
    if (isMinimized()) showNormal();
    show();
    raise();
    activateWindow();
}

void ShellWindow::closeEvent(QCloseEvent* event) {
    // Placement and language are written before sync, so both reach the file in one flush.
    layout::saveWindowPos(settings_, "MainWin", placementOf(*this));
    config_settings::storeLanguage(settings_, storedFromLanguage(language_.language()));
    settings_.sync();
    event->accept();
}

} // namespace kivo
