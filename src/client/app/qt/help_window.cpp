/*
 * Builds the help window and the application-wide F1 handling. locateManual gathers candidate
 * folders in priority order, and help::findManual picks one. HelpWindow shows a contents tree and
 * a result list whose items carry a page ("file" or "file#anchor") in Qt::UserRole. showPage turns
 * that page into a file URL inside the active language's folder, and relabel redoes the texts,
 * contents, page and search on every language change. HelpCenter registers itself as the current
 * instance and as the application's event filter. It creates the window lazily behind a QPointer
 * and maps F1 to the page found from the front window's object names.
 */
#include "client/app/qt/help_window.h"

#include "client/app/exception_monitor.h"
#include "client/app/help_manual.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QScreen>
#include <QSplitter>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace kivo {

namespace fs = std::filesystem;

namespace {
// Set by the most recently constructed HelpCenter, and cleared only by that same object's
// destructor.
HelpCenter* currentCenter = nullptr;

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

// The headings of the help window's own parts, in the manual's two languages.
QString label(Language language, const char* english, const char* german) {
    // Every language other than German, Greek included, gets the English text.
    return QString::fromUtf8(language == Language::German ? german : english);
}
} // namespace

// Order: KIVO_MANUAL_DIR when non-empty, ../share/kivo/manual beside the program folder,
// /usr/share/kivo/manual, then the source tree's folder when compiled with that macro.
std::optional<fs::path> locateManual() {
    std::vector<fs::path> candidates;
    if (const QByteArray set = qgetenv("KIVO_MANUAL_DIR"); !set.isEmpty())
        candidates.emplace_back(set.toStdString());
    const fs::path program = QCoreApplication::applicationDirPath().toStdString();
    candidates.push_back(program.parent_path() / "share" / "kivo" / "manual");
    candidates.emplace_back("/usr/share/kivo/manual");
#ifdef KIVO_SOURCE_MANUAL_DIR
    candidates.emplace_back(KIVO_SOURCE_MANUAL_DIR);
#endif
    return help::findManual(candidates);
}

// ------------------------------------------------------------------ the window

HelpWindow::HelpWindow(LanguageModule& language, fs::path manual, QWidget* parent)
    : QWidget(parent, Qt::Window), language_(language), manual_(std::move(manual)) {
    setObjectName("frmHelp");
    tabs_ = new QTabWidget;
    contents_ = new QTreeWidget;
    contents_->setObjectName("trvHelpContents");
    contents_->setHeaderHidden(true);
    auto* searchPage = new QWidget;
    auto* searchLayout = new QVBoxLayout(searchPage);
    query_ = new QLineEdit;
    query_->setObjectName("edHelpSearch");
    query_->setClearButtonEnabled(true);
    results_ = new QListWidget;
    results_->setObjectName("lstHelpResults");
    results_->setWordWrap(true);
    results_->setAlternatingRowColors(true);
    results_->setSpacing(2);
    searchLayout->addWidget(query_);
    searchLayout->addWidget(results_);
    // Titles are left empty here and set by relabel. Index 1 is the search page, which find
    // switches to.
    tabs_->addTab(contents_, QString());
    tabs_->addTab(searchPage, QString());
    browser_ = new QTextBrowser;
    browser_->setObjectName("HelpBrowser");
    browser_->setOpenExternalLinks(true);
    auto* split = new QSplitter;
    split->addWidget(tabs_);
    split->addWidget(browser_);
    // The browser takes three times the stretch of the tabs, starting at 260 and 640 pixels.
    split->setStretchFactor(1, 3);
    split->setSizes({260, 640});
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(split);

    // Both activation and a single click open the item's page, in the tree here and in the result
    // list below.
    connect(contents_, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) {
        showPage(item->data(0, Qt::UserRole).toString().toStdString());
    });
    connect(contents_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
        showPage(item->data(0, Qt::UserRole).toString().toStdString());
    });
    connect(query_, &QLineEdit::returnPressed, this, [this] { find(query_->text()); });
    connect(results_, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { showPage(item->data(Qt::UserRole).toString().toStdString()); });
    connect(results_, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { showPage(item->data(Qt::UserRole).toString().toStdString()); });
    connect(browser_, &QTextBrowser::sourceChanged, this, [this](const QUrl& url) {
        // Keeps page_ in step with links followed inside the browser. Only the file name and
        // fragment are kept, so relabel can reopen the same page in the other language's folder.
        page_ = url.fileName().toStdString() + (url.hasFragment() ? "#" + url.fragment().toStdString() : "");
    });

    // Removed again in the destructor, since the lambda captures this.
    listener_ = language_.addListener([this](Language) { relabel(); });
    resize(960, 680);
    // page_ is still empty here, so this first relabel fills the contents and opens index.html.
    relabel();
}

HelpWindow::~HelpWindow() {
    language_.removeListener(listener_);
}

void HelpWindow::relabel() {
    const Language now = language_.language();
    setWindowTitle(label(now, "Help", "Hilfe"));
    tabs_->setTabText(0, label(now, "Contents", "Inhalt"));
    tabs_->setTabText(1, label(now, "Search", "Suchen"));
    query_->setPlaceholderText(label(now, "Words to find, then Enter", "Gesuchte Wörter, dann Eingabe"));
    fillContents();
    // The same page in the new language; both languages have the same pages and sections.
    showPage(page_.empty() ? "index.html" : page_);
    // Reruns a pending search so the results come from the new language's folder.
    if (!query_->text().isEmpty()) find(query_->text());
}

void HelpWindow::fillContents() {
    // The tree is rebuilt from scratch. A chapter item holds its page, and a section item holds
    // page#anchor, such as "filters.html#status-filter".
    contents_->clear();
    const fs::path folder = manual_ / help::folderOf(language_.language());
    for (const help::Chapter& chapter : help::readContents(folder)) {
        auto* top = new QTreeWidgetItem(contents_, {q(chapter.title)});
        top->setData(0, Qt::UserRole, q(chapter.page));
        for (const help::Section& section : chapter.sections) {
            auto* item = new QTreeWidgetItem(top, {q(section.title)});
            item->setData(0, Qt::UserRole, q(chapter.page + "#" + section.anchor));
        }
    }
}

void HelpWindow::showPage(const std::string& page) {
    const fs::path folder = manual_ / help::folderOf(language_.language());
    // Splits at the first '#': "filters.html#status-filter" gives the file "filters.html" and the
    // fragment "status-filter". "#x" has an empty file, so index.html opens at x.
    const auto hash = page.find('#');
    const std::string file = page.substr(0, hash);
    QUrl url =
        QUrl::fromLocalFile(QString::fromStdString((folder / (file.empty() ? "index.html" : file)).string()));
    if (hash != std::string::npos) url.setFragment(q(page.substr(hash + 1)));
    // Points the browser's search paths at the language folder so relative links and images
    // resolve there.
    browser_->setSearchPaths({QString::fromStdString(folder.string())});
    browser_->setSource(url);
    page_ = page;
}

void HelpWindow::find(const QString& query) {
    // Brings the line edit in line with a query passed in from outside, and moves to the search
    // tab.
    if (query_->text() != query) query_->setText(query);
    tabs_->setCurrentIndex(1);
    results_->clear();
    const fs::path folder = manual_ / help::folderOf(language_.language());
    const auto hits = help::search(folder, query.toStdString());
    for (const help::Hit& hit : hits) {
        auto* item = new QListWidgetItem(q(hit.title) + "\n" + q(hit.excerpt), results_);
        item->setData(Qt::UserRole, q(hit.page));
        item->setToolTip(q(hit.excerpt));
    }
    // This placeholder carries no UserRole data, so clicking it passes an empty string to
    // showPage, which opens index.html.
    if (hits.empty())
        new QListWidgetItem(label(language_.language(), "Nothing found.", "Nichts gefunden."), results_);
}

// ------------------------------------------------------------------ F1 and Help › Contents

HelpCenter::HelpCenter(LanguageModule& language, std::optional<fs::path> manual)
    : language_(language), manual_(std::move(manual)) {
    // The most recently constructed center becomes the one current() returns.
    currentCenter = this;
    // The filter is installed only when an application object exists, and the destructor checks
    // the same.
    if (qApp) qApp->installEventFilter(this);
}

HelpCenter::~HelpCenter() {
    if (qApp) qApp->removeEventFilter(this);
    if (currentCenter == this) currentCenter = nullptr;
    // data() is null once the window has been deleted elsewhere, and deleting null does nothing.
    delete window_.data();
}

HelpCenter* HelpCenter::current() {
    return currentCenter;
}

bool HelpCenter::open(const std::string& page) {
    if (!manual_) {
        trace("The user manual is not installed");
        return false;
    }
    // Made once, with no parent and so as a top-level window, then reused on later calls.
    if (!window_) window_ = new HelpWindow(language_, *manual_);
    window_->showPage(page);
    window_->show();
    window_->raise();
    window_->activateWindow();
    return true;
}

std::string HelpCenter::pageFor(const QWidget* window) {
    // Climbs from the window through its parents. The first object name that maps to a page other
    // than index.html wins.
    for (const QWidget* w = window; w; w = w->parentWidget()) {
        const std::string page = help::pageOf(w->objectName().toStdString());
        if (page != "index.html") return page;
    }
    return "index.html";
}

bool HelpCenter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F1 &&
        static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier && watched->isWidgetType()) {
        const QWidget* front = static_cast<QWidget*>(watched)->window();
        // F1 inside the help window itself is passed on rather than reopening help.
        if (front && front->objectName() == "frmHelp") return false;
        // Every plain F1 to any other widget is consumed. When no manual exists, a status-line
        // warning is shown instead.
        if (!open(pageFor(front))) statusWarning(kivo::tr(Msg::strrstrManualNotInstalled));
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace kivo
