/*
 * Shows a MailImport model in a Qt window: a folder listing in a table, the chosen mail's body and
 * attachments beside it, and the import options. The window creates the model with itself as the
 * view, so the model refreshes it through rowsChanged, showBody, attachmentsChanged and
 * optionsChanged. Widget signals call the model's setters unless filling_ marks a programmatic
 * update. open stores the import target and loads the model's settings before the model starts.
 * Layout and settings are written back on close and whenever the visible window loses activation.
 */
#include "client/mail/qt/mail_import_window.h"

#include "client/app/language.h"
#include "client/app/layout_store.h"
#include "client/app/qt/desktop_look.h"
#include "client/app/qt/qt_platform.h"
#include "client/app/settings_store.h"
#include "client/mail/mail_client.h"
#include "client/memo/memo_codec.h"
#include "client/memo/qt/rich_text_document.h"
#include "client/memo/rtf_reader.h"
#include "client/memo/rtf_writer.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QSplitter>
#include <QTableWidget>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>

namespace kivo {
namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

constexpr const char* windowKey = "MailImportWin";

} // namespace

MailImportWindow::MailImportWindow(MailClient& client, SettingsStore& settings, QWidget* parent)
    : QWidget(parent, Qt::Window), settings_(settings), list_(new QTableWidget(this)),
      preview_(new QTextEdit(this)), attachments_(new QListWidget(this)), new_(new QCheckBox(this)),
      attmOnly_(new QCheckBox(this)), folders_(new QComboBox(this)), views_(new QComboBox(this)),
      filter_(new QLineEdit(this)) {
    setObjectName("frmMailImport");
    model_ = std::make_unique<MailImport>(client, *this);

    auto* bar = new QToolBar(this);
    bar->setObjectName("tbrMailImport");
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // Captures bar by reference, so it may only be called in this constructor. Each action lists
    // its folder, then sets the view combo to the model's view with filling_ set, so
    // currentIndexChanged does not send the view back.
    auto folderAction = [&](const char* name, const char* icon, int kind) {
        QAction* a = bar->addAction(themeIcon(icon), {});
        a->setObjectName(name);
        connect(a, &QAction::triggered, this, [this, kind] {
            model_->listFolder(kind);
            filling_ = true;
            views_->setCurrentIndex(static_cast<int>(model_->view()));
            filling_ = false;
        });
    };
    folderAction("buMailIn", "mail-folder-inbox", plugin::mail_folder::incoming);
    folderAction("buMailOut", "mail-folder-outbox", plugin::mail_folder::outgoing);
    folderAction("tubMyFolder", "folder-documents", plugin::mail_folder::drafts);
    bar->addSeparator();
    connect_ = bar->addAction(themeIcon("network-connect"), {});
    connect_->setObjectName("MailConnect");
    // The checked state shown is overwritten from model_->connected() in optionsChanged.
    connect_->setCheckable(true);
    connect(connect_, &QAction::triggered, this, [this] { model_->toggleConnection(); });
    import_ = bar->addAction(themeIcon("document-import"), {});
    import_->setObjectName("tubImport");
    connect(import_, &QAction::triggered, this, &MailImportWindow::importSelected);

    new_->setObjectName("cbxNew");
    attmOnly_->setObjectName("cbxAttmOnly");
    connect(new_, &QCheckBox::toggled, this, [this](bool on) {
        if (!filling_) model_->setNewRecord(on);
    });
    connect(attmOnly_, &QCheckBox::toggled, this, [this](bool on) {
        if (!filling_) model_->setAttachmentsOnly(on);
    });
    folders_->setObjectName("cbxAttPath");
    // Editable, so a folder can be typed in; textActivated fires when an entry is chosen or Enter
    // confirms the text.
    folders_->setEditable(true);
    folders_->setMinimumContentsLength(30);
    connect(folders_, &QComboBox::textActivated, this, [this](const QString& folder) {
        if (!filling_) model_->chooseDetachFolder(folder.toStdString());
    });
    auto* pick = new QAction(themeIcon("folder-open"), {}, this);
    pick->setObjectName("deAttPath");
    connect(pick, &QAction::triggered, this, &MailImportWindow::chooseFolder);
    views_->setObjectName("cbxMailView");
    connect(views_, &QComboBox::currentIndexChanged, this, [this](int index) {
        // The combo index is cast to the View enum, so the item order in relabel must follow that
        // enum; clear() emits -1, which is skipped.
        if (!filling_ && index >= 0) model_->setView(static_cast<MailImport::View>(index));
    });
    filter_->setObjectName("edMailFilter");
    filter_->setClearButtonEnabled(true);
    // Not gated by filling_: every change, setText included, reaches the model.
    connect(filter_, &QLineEdit::textChanged, this,
            [this](const QString& text) { model_->setFilter(text.toStdString()); });

    auto* options = new QHBoxLayout;
    options->addWidget(new QLabel(this));
    // Labels are named by their layout position, here 0, 2 and 6; inserting a widget before them
    // shifts these indices.
    options->itemAt(0)->widget()->setObjectName("lblMailView");
    options->addWidget(views_);
    options->addWidget(new QLabel(this));
    options->itemAt(2)->widget()->setObjectName("lblMailFilter");
    options->addWidget(filter_, 1);
    options->addWidget(new_);
    options->addWidget(attmOnly_);
    options->addWidget(new QLabel(this));
    options->itemAt(6)->widget()->setObjectName("lblDetachFolder");
    options->addWidget(folders_, 2);
    auto* pickButton = new QToolBar(this);
    // The picker action sits on a small toolbar of its own, so it shows as a button beside the
    // combo.
    pickButton->addAction(pick);
    options->addWidget(pickButton);

    list_->setObjectName("ovrMailFolder");
    list_->setColumnCount(8);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->verticalHeader()->hide();
    list_->setWordWrap(false);
    list_->horizontalHeader()->setStretchLastSection(true);
    // Only the new row from currentCellChanged is passed on.
    connect(list_, &QTableWidget::currentCellChanged, this, [this](int row) {
        if (!filling_) model_->setCurrentRow(row);
    });
    preview_->setObjectName("rtfEdit");
    preview_->setReadOnly(true);
    attachments_->setObjectName("lbxAttachments");
    // Only the edit key starts renaming, so clicks can toggle check boxes without opening an
    // editor.
    attachments_->setEditTriggers(QAbstractItemView::EditKeyPressed);
    connect(attachments_, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        if (filling_) return;
        const int index = attachments_->row(item);
        model_->setChecked(index, item->checkState() == Qt::Checked);
        const std::string name = item->text().toStdString();
        // A rename is passed on only when the text differs from the model's shown name, so
        // toggling a check box alone never renames.
        if (name != model_->attachments()[static_cast<std::size_t>(index)].shownName)
            model_->rename(index, name);
    });

    right_ = new QSplitter(Qt::Vertical, this);
    right_->setObjectName("MailImportMailPanel");
    right_->addWidget(preview_);
    right_->addWidget(attachments_);
    right_->setStretchFactor(0, 3);
    split_ = new QSplitter(Qt::Horizontal, this);
    split_->setObjectName("MailImportCDSPanel");
    split_->addWidget(list_);
    split_->addWidget(right_);
    split_->setStretchFactor(0, 3);
    split_->setStretchFactor(1, 2);
    // Starting sizes, used unless restoreLayout finds stored panels.
    split_->setSizes({680, 400});

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(bar);
    layout->addLayout(options);
    layout->addWidget(split_, 1);
    relabel();
    // Runs after the widgets and splitters exist, because it sets the splitters' sizes.
    restoreLayout();
}

MailImportWindow::~MailImportWindow() {
    // endDrop runs here as well as in closeEvent, so it also happens when the window is destroyed
    // without being closed.
    model_->endDrop();
}

void MailImportWindow::relabel() {
    setWindowTitle(uiText(Msg::strrstrMailImportCaption));
    const struct {
        const char* name;
        Msg text;
    } actions[] = {{"buMailIn", Msg::strrstrMailIn},
                   {"buMailOut", Msg::strrstrMailOut},
                   {"tubMyFolder", Msg::strrstrMailDraft},
                   {"tubImport", Msg::strrstrMailImportButton}};
    for (const auto& a : actions)
        if (auto* action = findChild<QAction*>(a.name)) action->setText(uiText(a.text));
    new_->setText(uiText(Msg::strrstrMailNew));
    attmOnly_->setText(uiText(Msg::strrstrMailAttmOnly));
    if (auto* pick = findChild<QAction*>("deAttPath")) pick->setToolTip(uiText(Msg::strrstrHintPathPicker));
    if (auto* label = findChild<QLabel*>("lblMailView")) label->setText(uiText(Msg::strrstrMailViewLabel));
    if (auto* label = findChild<QLabel*>("lblMailFilter"))
        label->setText(uiText(Msg::strrstrMailFilterLabel));
    if (auto* label = findChild<QLabel*>("lblDetachFolder"))
        label->setText(uiText(Msg::strrstrMailDetachFolderLabel));
    filling_ = true;
    // The chosen view survives the rebuild of its items in the new language; -1 from an empty
    // combo becomes the first view.
    const int view = views_->currentIndex();
    views_->clear();
    for (Msg m : {Msg::strrstrViewDefaultIn, Msg::strrstrViewDefaultOut, Msg::strrstrViewDefaultDraft,
                  Msg::strrstrViewBySender, Msg::strrstrViewByDate})
        views_->addItem(uiText(m));
    views_->setCurrentIndex(view < 0 ? 0 : view);
    filling_ = false;
    list_->setHorizontalHeaderLabels({uiText(Msg::strrstrColIdNr), uiText(Msg::strrstrColDate),
                                      uiText(Msg::strrstrColTime), uiText(Msg::strrstrColFrom),
                                      uiText(Msg::strrstrColTo), uiText(Msg::strrstrColSubject),
                                      uiText(Msg::strrstrColAttm), uiText(Msg::strrstrColAux)});
    optionsChanged();
}

bool MailImportWindow::open(MailImportTarget& target, const std::vector<std::string>* lines) {
    // Kept as a pointer after return, so the target must outlive its use by importSelected; it is
    // set even when start fails.
    target_ = &target;
    // Settings are loaded before start, so start already works with them.
    model_->loadSettings(settings_);
    if (!model_->start(lines)) return false;
    filling_ = true;
    views_->setCurrentIndex(static_cast<int>(model_->view()));
    filling_ = false;
    show();
    raise();
    activateWindow();
    return true;
}

void MailImportWindow::importSelected() {
    if (!target_) return;
    std::vector<int> rows;
    for (const QModelIndex& index : list_->selectionModel()->selectedRows())
        rows.push_back(index.row());
    // selectedRows need not come in row order; sorting hands the model ascending indices.
    std::sort(rows.begin(), rows.end());
    model_->import(rows, *target_);
}

void MailImportWindow::chooseFolder() {
    const QString folder = QFileDialog::getExistingDirectory(this, uiText(Msg::strrstrHintPathPicker),
                                                             q(model_->detachFolder()));
    // The dialog returns an empty string when cancelled, and the folder then stays as it was.
    if (!folder.isEmpty()) model_->chooseDetachFolder(folder.toStdString());
}

// ------------------------------------------------------------------ the view

void MailImportWindow::rowsChanged() {
    filling_ = true;
    const auto& rows = model_->rows();
    // Rebuilds the whole table; the table takes ownership of every new item.
    list_->clearContents();
    list_->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const auto& e = rows[static_cast<std::size_t>(r)];
        // A count that could not be read shows as an empty cell.
        const QString cells[] = {QString::number(e.id),
                                 q(e.date),
                                 q(e.time),
                                 q(e.from),
                                 q(e.to),
                                 q(e.subject),
                                 e.attachmentCount ? QString::number(*e.attachmentCount) : QString(),
                                 q(e.aux)};
        for (int c = 0; c < 8; ++c)
            list_->setItem(r, c, new QTableWidgetItem(cells[c]));
    }
    // Columns are first sized to their contents; the capped ones below are then limited to 190
    // pixels, and narrower ones keep their width.
    list_->resizeColumnsToContents();
    // Long addresses would push the subject out of sight.
    for (int c : {3, 4, 7})
        list_->setColumnWidth(c, std::min(list_->columnWidth(c), 190));
    filling_ = false;
    // Set after filling_ is cleared, so the resulting currentCellChanged also reaches the model
    // with that row.
    if (model_->currentRow() >= 0) list_->setCurrentCell(model_->currentRow(), 0);
}

void MailImportWindow::showBody(const std::string& body) {
    // Rich text goes through the RTF reader into the preview; any other body is shown as plain
    // text.
    if (memo::isRichText(body)) {
        memo::RichTextDocument converter;
        converter.toQt(memo::readRtf(body), *preview_->document());
    } else {
        memo::showPlainText(*preview_, q(body));
    }
}

void MailImportWindow::attachmentsChanged() {
    filling_ = true;
    attachments_->clear();
    for (const auto& a : model_->attachments()) {
        auto* item = new QListWidgetItem(q(a.shownName), attachments_);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsEditable);
        item->setCheckState(a.checked ? Qt::Checked : Qt::Unchecked);
        // The list shows the editable shownName; the tooltip keeps the attachment's own name.
        item->setToolTip(q(a.name));
    }
    filling_ = false;
}

void MailImportWindow::optionsChanged() {
    filling_ = true;
    new_->setEnabled(model_->newEnabled());
    new_->setChecked(model_->newRecord());
    attmOnly_->setChecked(model_->attachmentsOnly());
    folders_->clear();
    for (const std::string& folder : model_->detachFolders())
        folders_->addItem(q(folder));
    // On this editable combo, setCurrentText also fills the edit field when the folder is not
    // among the listed ones.
    folders_->setCurrentText(q(model_->detachFolder()));
    import_->setToolTip(q(model_->importHint()));
    const bool connected = model_->connected();
    connect_->setChecked(connected);
    connect_->setText(connected ? uiText(Msg::strrstrMailDisconnect) : uiText(Msg::strrstrMailConnect));
    filling_ = false;
}

void MailImportWindow::messageBox(const std::string& text) {
    if (messageHook) {
        messageHook(text);
        return;
    }
    QMessageBox::information(this, windowTitle(), q(text));
}

MailAnswer MailImportWindow::askYesNoCancel(const std::string& text) {
    if (questionHook) return questionHook(text);
    const auto answer = QMessageBox::question(this, windowTitle(), q(text),
                                              QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    // Escape or closing the box counts as Cancel, like the Cancel button.
    return answer == QMessageBox::Yes  ? MailAnswer::Yes
           : answer == QMessageBox::No ? MailAnswer::No
                                       : MailAnswer::Cancel;
}

std::string MailImportWindow::selectedBody() {
    const QTextCursor cursor = preview_->textCursor();
    if (!cursor.hasSelection()) return {};
    QTextDocument selection;
    // The selection is copied into a document of its own, so only it is converted to RTF; with no
    // selection an empty string is returned.
    QTextCursor(&selection).insertFragment(cursor.selection());
    memo::RichTextDocument converter;
    return memo::writeRtf(converter.fromQt(selection));
}

void MailImportWindow::setBusy(bool busy) {
    showWaitCursor(busy);
}

void MailImportWindow::closeWindow() {
    close();
}

// ------------------------------------------------------------------ layout

void MailImportWindow::closeEvent(QCloseEvent* event) {
    saveLayout();
    model_->endDrop();
    QWidget::closeEvent(event);
}

void MailImportWindow::changeEvent(QEvent* event) {
    // Saving on each loss of activation while visible means the stored layout does not wait for
    // closeEvent.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow() && isVisible()) saveLayout();
    QWidget::changeEvent(event);
}

void MailImportWindow::saveLayout() {
    layout::saveWindowPos(settings_, windowKey, placementOf(*this));
    auto bounds = [](QWidget* w) {
        const QRect r = w->geometry();
        // Right and bottom are the last pixel, so one is added to store exclusive bounds.
        return PanelBounds{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
    };
    layout::savePanelPos(settings_, "MailImportMailPanel", bounds(right_));
    layout::savePanelPos(settings_, "RTFPanel", bounds(preview_));
    layout::savePanelPos(settings_, "MailImportCDSPanel", bounds(list_));
    // The model's settings are written together with the layout, both in closeEvent and in
    // changeEvent.
    model_->saveSettings(settings_);
}

void MailImportWindow::restoreLayout() {
    if (auto placement = layout::restoreWindowPos(settings_, windowKey))
        applyPlacement(*this, *placement);
    else
        resize(1000, 600);
    const auto cds = layout::restorePanelPos(settings_, "MailImportCDSPanel");
    const auto mail = layout::restorePanelPos(settings_, "MailImportMailPanel");
    const auto rtf = layout::restorePanelPos(settings_, "RTFPanel");
    // The widths of the list panel and the right panel become the horizontal split; each pair of
    // sizes needs both panels stored.
    if (cds && mail) split_->setSizes({cds->right - cds->left, mail->right - mail->left});
    // The preview keeps its stored height and the attachments get the rest of the right panel.
    // Example: a panel 500 high with a preview of 350 gives sizes 350 and 150.
    if (rtf && mail)
        right_->setSizes({rtf->bottom - rtf->top, (mail->bottom - mail->top) - (rtf->bottom - rtf->top)});
}

} // namespace kivo
