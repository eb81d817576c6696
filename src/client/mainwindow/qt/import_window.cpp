/*
 * A dock window with two checkable file lists. The basket holds paths with optional notes kept in
 * the settings, and the recent list holds the desktop's recently used documents, read from the
 * XBEL file in the generic data folder. Checked files go to the attach callback with a note,
 * double clicks open a file through the shell, and the info button shows a document's summary in
 * the status bar. Basket rows and basketEntries_ stay in the same order, so row i is entry i:
 * reload builds both together, and deleteChecked removes from both at the same index. The basket
 * is written back on delete and on close.
 */
#include "client/mainwindow/qt/import_window.h"

#include "client/app/exception_monitor.h"
#include "client/app/language.h"
#include "client/app/qt/desktop_look.h"
#include "client/app/settings_store.h"
#include "client/attachments/doc_summary.h"
#include "client/attachments/shell.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QListWidget>
#include <QStandardPaths>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>
#include <QXmlStreamReader>
#include <algorithm>

namespace kivo {
namespace {

// Settings section that holds the basket under the key Basket.
constexpr std::string_view basketSection = "IMPORTWindow";

QString q(Msg m) {
    return QString::fromStdString(tr(m));
}

QString recentFile() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/recently-used.xbel";
}

// Every entry starts unchecked, with its full path as tooltip for paths wider than the list.
QListWidgetItem* checkable(const QString& text, QListWidget* list) {
    auto* item = new QListWidgetItem(text, list);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
    item->setToolTip(text);
    return item;
}

} // namespace

ImportWindow::ImportWindow(SettingsStore& settings, Shell& shell, AttachFn attach, QWidget* parent)
    : QDockWidget(q(Msg::strrstrImportWindowCaption), parent), settings_(settings), shell_(shell),
      attach_(std::move(attach)), basket_(new QListWidget), recent_(new QListWidget) {
    setObjectName("frmBbrfImport");
    auto* body = new QWidget(this);
    auto* layout = new QVBoxLayout(body);
    auto* bar = new QToolBar(body);
    QAction* imp = bar->addAction(themeIcon("mail-attachment"), q(Msg::strrstrImportAttach), this,
                                  [this] { attachChecked(); });
    imp->setObjectName("buAttach");
    imp->setToolTip(q(Msg::strrstrHintImportAttach));
    QAction* del = bar->addAction(themeIcon("edit-delete"), QString(), this, [this] { deleteChecked(); });
    del->setObjectName("buDelete");
    del->setToolTip(q(Msg::strrstrHintImportDelete));
    QAction* info = bar->addAction(themeIcon("dialog-information"), QString(), this, [this] { showInfo(); });
    info->setObjectName("buShowInfo");
    info->setToolTip(q(Msg::strrstrHintImportInfo));
    layout->addWidget(bar);
    for (auto [list, title, name] :
         {std::tuple{basket_, Msg::strrstrImportPreselection, "CLBox_NewAttachments"},
          std::tuple{recent_, Msg::strrstrImportRecent, "CLBox_Recent"}}) {
        auto* group = new QGroupBox(q(title), body);
        auto* inner = new QVBoxLayout(group);
        list->setObjectName(name);
        inner->addWidget(list);
        layout->addWidget(group);
        // A double click in either list opens that list's file; the lambda keeps its own list
        // pointer to pass to open.
        connect(list, &QListWidget::itemDoubleClicked, this,
                [this, l = list](QListWidgetItem* item) { open(l, l->row(item)); });
    }
    // Entering one list clears the selection of the other.
    connect(basket_, &QListWidget::itemPressed, recent_, [this] { recent_->clearSelection(); });
    connect(recent_, &QListWidget::itemPressed, basket_, [this] { basket_->clearSelection(); });
    setWidget(body);
    setMinimumWidth(200);
    // The lists fill once on construction; after that only reload refills them.
    reload();
}

std::vector<std::pair<std::string, std::string>> ImportWindow::readBasket(const SettingsStore& settings) {
    const QStringList lines =
        QString::fromStdString(settings.readText(basketSection, "Basket", "")).split('\n');
    std::vector<std::pair<std::string, std::string>> basket;
    // The setting holds path and note lines in turn. Example: "a.pdf\nInvoice\nb.txt\n\n" splits
    // into five lines and gives (a.pdf, Invoice) and (b.txt, empty); the fifth, empty line is
    // skipped. An empty path skips its note line too, and a path on the last line gets an empty
    // note.
    for (int i = 0; i < lines.size(); i += 2) {
        const QString path = lines[i].trimmed();
        if (path.isEmpty()) continue;
        basket.emplace_back(path.toStdString(),
                            i + 1 < lines.size() ? lines[i + 1].trimmed().toStdString() : "");
    }
    return basket;
}

void ImportWindow::writeBasket(SettingsStore& settings,
                               const std::vector<std::pair<std::string, std::string>>& basket) {
    std::string text;
    // Always two lines per entry, each ending in a newline, so readBasket gets the same pairs
    // back.
    for (const auto& [path, note] : basket)
        text += path + "\n" + note + "\n";
    settings.writeText(basketSection, "Basket", text);
}

std::vector<std::string> ImportWindow::recentDocuments(const std::string& xbelFile) {
    QFile file(QString::fromStdString(xbelFile));
    std::vector<std::pair<QString, QString>> found; // modified time, path
    // An unreadable file gives no documents.
    if (!file.open(QIODevice::ReadOnly)) return {};
    QXmlStreamReader xml(&file);
    // Parsing stops at the first XML error, keeping the bookmarks found so far.
    while (!xml.atEnd() && !xml.hasError()) {
        xml.readNext();
        if (!xml.isStartElement() || xml.name() != QLatin1String("bookmark")) continue;
        const QUrl url(xml.attributes().value("href").toString());
        const QString when = xml.attributes().value("modified").toString();
        // Only local files that still exist are listed.
        if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile())
            found.emplace_back(when, url.toLocalFile());
    }
    // Sorted newest first by the modified attribute, compared as text.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::string> paths;
    // A duplicate path keeps only its first place, which is its newest.
    for (const auto& [when, path] : found)
        if (std::find(paths.begin(), paths.end(), path.toStdString()) == paths.end())
            paths.push_back(path.toStdString());
    return paths;
}

void ImportWindow::reload() {
    basket_->clear();
    recent_->clear();
    // basketEntries_ is filled in the same order as the basket rows, which attachChecked and
    // deleteChecked rely on.
    basketEntries_ = readBasket(settings_);
    for (const auto& [path, note] : basketEntries_)
        checkable(QString::fromStdString(path), basket_);
    for (const std::string& path : recentDocuments(recentFile().toStdString()))
        checkable(QString::fromStdString(path), recent_);
}

void ImportWindow::attachChecked() {
    for (int i = 0; i < basket_->count(); ++i) {
        if (basket_->item(i)->checkState() != Qt::Checked) continue;
        const auto& [path, stored] = basketEntries_[static_cast<std::size_t>(i)];
        // The note is the stored note if it is longer than 3 characters, else the document
        // summary's subject when readable, else "no Note". E.g. a stored "abc" loses to the
        // subject, while "abcd" wins.
        std::string note = "no Note";
        if (const DocSummary summary = DocSummary::read(path); summary.valid) note = summary.subject;
        if (stored.size() > 3) note = stored;
        // A refused attachment stops the whole run: later files stay unattached and attached() is
        // not called.
        if (!attach_(path, note)) return;
    }
    for (int i = 0; i < recent_->count(); ++i) {
        if (recent_->item(i)->checkState() != Qt::Checked) continue;
        const std::string path = recent_->item(i)->text().toStdString();
        const DocSummary summary = DocSummary::read(path);
        if (!attach_(path, summary.valid ? summary.subject : "No Doc Info")) return;
    }
    // attached runs only after every checked file was taken.
    if (attached) attached();
}

void ImportWindow::deleteChecked() {
    // Walking backwards keeps the lower indices valid while items and entries are removed at the
    // same index.
    for (int i = basket_->count() - 1; i >= 0; --i)
        if (basket_->item(i)->checkState() == Qt::Checked) {
            delete basket_->takeItem(i);
            basketEntries_.erase(basketEntries_.begin() + i);
        }
    // The basket is saved. The recent list is only trimmed on screen, and its entries come back
    // from the XBEL file on reload.
    writeBasket(settings_, basketEntries_);
    for (int i = recent_->count() - 1; i >= 0; --i)
        if (recent_->item(i)->checkState() == Qt::Checked) delete recent_->takeItem(i);
}

void ImportWindow::showInfo() {
    // The basket's current item counts only when it is selected. Otherwise the recent list's
    // current item is used, and it too must be selected.
    QListWidgetItem* item = basket_->currentItem() && basket_->currentItem()->isSelected()
                                ? basket_->currentItem()
                                : recent_->currentItem();
    if (!item || !item->isSelected()) {
        statusWarning(kivo::tr(Msg::strrstrNoDocumentSelected));
        return;
    }
    const DocSummary summary = DocSummary::read(item->text().toStdString());
    statusInfo(summary.note("no Doc Info"));
}

void ImportWindow::open(QListWidget* list, int row) {
    // Nothing happens without a row.
    if (row < 0) return;
    const std::string path = list->item(row)->text().toStdString();
    const ShellAnswer answer = shell_.openFile(path, "");
    // A failed open warns only for the recent list; basket failures pass silently.
    if (answer != ShellAnswer::Opened && list == recent_)
        statusWarning(kivo::tr(Msg::strrstrUnableToOpenFile));
}

void ImportWindow::closeEvent(QCloseEvent* event) {
    // Saves the basket entries on every close so the settings match the list.
    writeBasket(settings_, basketEntries_);
    QDockWidget::closeEvent(event);
}

} // namespace kivo
