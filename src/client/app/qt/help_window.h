#pragma once

#include "client/app/language.h"

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <filesystem>
#include <optional>
#include <string>

class QLineEdit;
class QListWidget;
class QTabWidget;
class QTextBrowser;
class QTreeWidget;

namespace kivo {

// Where the manual is: KIVO_MANUAL_DIR, beside the program (../share/kivo/manual), the installed one, and
// the source tree's for a program run from its build folder.
std::optional<std::filesystem::path> locateManual();

// The help window: the manual's contents and a search on the left, the page on the right. It follows the
// program's language.
class HelpWindow : public QWidget {
    Q_OBJECT
public:
    HelpWindow(LanguageModule& language, std::filesystem::path manual, QWidget* parent = nullptr);
    ~HelpWindow() override;

    // A page of the manual, with or without its section: "filters.html#status-filter".
    void showPage(const std::string& page);
    void find(const QString& query);

    QTextBrowser* browser() const { return browser_; }
    QTreeWidget* contents() const { return contents_; }
    QListWidget* results() const { return results_; }
    // The page shown, with the section it was opened on.
    std::string currentPage() const { return page_; }

private:
    void relabel();
    void fillContents();

    LanguageModule& language_;
    std::filesystem::path manual_;
    std::string page_;
    QTabWidget* tabs_ = nullptr;
    QTreeWidget* contents_ = nullptr;
    QLineEdit* query_ = nullptr;
    QListWidget* results_ = nullptr;
    QTextBrowser* browser_ = nullptr;
    int listener_ = 0;
};

// The program's help: F1 in any window opens the manual on the page of the window in front, Help ›
// Contents on its contents. Installed on the application as an event filter.
class HelpCenter : public QObject {
    Q_OBJECT
public:
    explicit HelpCenter(LanguageModule& language,
                        std::optional<std::filesystem::path> manual = locateManual());
    ~HelpCenter() override;

    static HelpCenter* current();
    // Opens (or raises) the help window on the page; false when no manual is installed.
    bool open(const std::string& page);
    // The page for a window: its own page, or its parent's.
    static std::string pageFor(const QWidget* window);
    HelpWindow* window() const { return window_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    LanguageModule& language_;
    std::optional<std::filesystem::path> manual_;
    QPointer<HelpWindow> window_;
};

} // namespace kivo
