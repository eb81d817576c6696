/*
 * Builds the two Qt windows of mail export: a compose window that shows a MailExport model, and an
 * address book dialog that lists the model's address book. The compose window creates the model
 * with itself as the view, so the model drives the widgets back through contentChanged, the
 * message boxes, the body editor and showAddressBook. Edits travel the other way only when
 * takeFields copies the line edits and check boxes into the model. That happens before each model
 * command, because contentChanged overwrites the widgets from the model. filling_ marks
 * programmatic updates so that widget signals do not feed them back.
 */
#include "client/mail/qt/mail_export_window.h"

#include "client/app/format.h"
#include "client/app/language.h"
#include "client/app/layout_store.h"
#include "client/app/qt/desktop_look.h"
#include "client/app/qt/qt_platform.h"
#include "client/app/settings_store.h"
#include "client/memo/qt/rich_text_document.h"
#include "client/memo/qt/rtf_editor_window.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QTextEdit>
#include <QToolBar>
#include <QToolTip>
#include <QVBoxLayout>

namespace kivo {
namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// The receiving address field and the book's alternating rows.
const QColor receivingColor(0xFF, 0xFF, 0xE1);
// Even grid rows share receivingColor; odd rows use this colour.
const QColor secondRowColor(0xC0, 0xDC, 0xC0);

} // namespace

// ------------------------------------------------------------------ the address book

AddressBookWindow::AddressBookWindow(MailExport& model, SettingsStore& settings, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::WindowStaysOnTopHint), model_(model), settings_(settings),
      grid_(new QTableWidget(this)), lookup_(new QLineEdit(this)) {
    setObjectName("frmMailAddressBook");
    grid_->setObjectName("AddressBookDBG");
    grid_->setColumnCount(4);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->verticalHeader()->hide();
    grid_->horizontalHeader()->setStretchLastSection(true);
    // Both the grid and the lookup are filtered, so Escape, Enter and typed letters reach
    // eventFilter before the widgets handle them.
    grid_->installEventFilter(this);
    lookup_->setObjectName("edLookUp");
    // The lookup starts as "*"; findNearest removes asterisks, so that character never takes part
    // in the search.
    lookup_->setText("*");
    lookup_->installEventFilter(this);
    // textEdited fires only for user edits, not for setText, so only typing moves the selection.
    connect(lookup_, &QLineEdit::textEdited, this, &AddressBookWindow::findNearest);
    connect(grid_, &QTableWidget::cellDoubleClicked, this, [this](int row) {
        // picked may be unset; a double click then does nothing.
        if (picked) picked(row);
    });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lookup_);
    layout->addWidget(grid_, 1);
    relabel();
    if (auto placement = layout::restoreWindowPos(settings_, "MailBookWin"))
        applyPlacement(*this, *placement);
    else
        resize(560, 400);
}

void AddressBookWindow::relabel() {
    setWindowTitle(uiText(Msg::strrstrAddressBookCaption));
    // The column order here, name before first name, is the order in which showRows writes the
    // cells; keep both in step.
    grid_->setHorizontalHeaderLabels({uiText(Msg::strrstrColName), uiText(Msg::strrstrColPreName),
                                      uiText(Msg::strrstrColCompany), uiText(Msg::strrstrColEmailAddress)});
}

void AddressBookWindow::showRows() {
    const auto& rows = model_.addressBook().rows();
    // Rebuilds every row from the model on each call; the grid takes ownership of the new items.
    grid_->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const auto& a = rows[static_cast<std::size_t>(r)];
        const QString cells[] = {q(a.name), q(a.preName), q(a.company), q(a.email)};
        for (int c = 0; c < 4; ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            item->setBackground(r % 2 == 0 ? receivingColor : secondRowColor);
            grid_->setItem(r, c, item);
        }
    }
    grid_->resizeColumnsToContents();
}

void AddressBookWindow::findNearest(const QString& name) {
    QString wanted = name;
    wanted.remove('*');
    // nearest gives a negative row when nothing fits, and the selection then stays where it is.
    const int row = model_.addressBook().nearest(wanted.toStdString());
    if (row >= 0) grid_->selectRow(row);
}

bool AddressBookWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape) {
            // Hiding rather than closing keeps the dialog for reuse; hideEvent stores its
            // position.
            hide();
            return true;
        }
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Enter is consumed even with no current row, so it never reaches QDialog's own Enter
            // handling.
            if (picked && grid_->currentRow() >= 0) picked(grid_->currentRow());
            return true;
        }
        // A letter typed in the grid moves to the first name beginning with it.
        if (watched == grid_ && key->key() >= Qt::Key_A && key->key() <= Qt::Key_X &&
            key->modifiers() == Qt::NoModifier) {
            // Returning true below keeps the grid's own keyboard search from also moving the
            // selection.
            findNearest(key->text());
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void AddressBookWindow::hideEvent(QHideEvent* event) {
    // Runs on every hide, through Escape or through the compose window's close, so the last
    // position is stored each time.
    layout::saveWindowPos(settings_, "MailBookWin", placementOf(*this));
    QDialog::hideEvent(event);
}

// ------------------------------------------------------------------ the compose window

MailExportWindow::MailExportWindow(MailClient& client, SettingsStore& settings, const KivoMapper* mapper,
                                   QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint), settings_(settings), to_(new QLineEdit(this)),
      cc_(new QLineEdit(this)), subject_(new QLineEdit(this)), lookup_(new QLineEdit(this)),
      save_(new QCheckBox(this)), plain_(new QCheckBox(this)), body_(new QTextEdit(this)),
      attachments_(new QListWidget(this)) {
    setObjectName("frmMailExport");
    // The model is created first because the address book keeps a reference to it; since it is
    // declared before book_, it is also destroyed after it.
    model_ = std::make_unique<MailExport>(client, *this, mapper);
    book_ = std::make_unique<AddressBookWindow>(*model_, settings_, this);
    book_->picked = [this](int row) {
        // The fields are taken first, so typing in To, CC or Subject is in the model before
        // pickAddress changes it and contentChanged rewrites the widgets.
        takeFields();
        model_->pickAddress(row);
    };

    auto* bar = new QToolBar(this);
    bar->setObjectName("tbrMailExport");
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    const struct {
        const char* name;
        const char* icon;
    } commands[] = {{"tubNew", "document-new"},
                    {"tubEditMailBody", "document-edit"},
                    {"tubSend", "mail-send"},
                    {"tubDraft", "document-save"}};
    // The object name doubles as the command passed to run; the lambda keeps the pointer to a
    // string literal, which lives for the whole program.
    for (const auto& c : commands) {
        QAction* a = bar->addAction(themeIcon(c.icon), {});
        a->setObjectName(c.name);
        const char* name = c.name;
        connect(a, &QAction::triggered, this, [this, name] { run(name); });
    }

    to_->setObjectName("edSendTo");
    cc_->setObjectName("edCCTo");
    subject_->setObjectName("edSubject");
    lookup_->setObjectName("edAddress");
    lookup_->installEventFilter(this);
    connect(lookup_, &QLineEdit::textEdited, this, [this](const QString& text) {
        // Completion follows typing forwards; deleting leaves the text as it is.
        if (text.size() <= typed_.size()) {
            typed_ = text;
            return;
        }
        // typed_ holds what the user typed, not the completed text. After a completion the added
        // tail is selected, so a new key replaces it and the text grows again. Backspace only
        // removes the selection, which leaves the text as long as typed_ and skips completion.
        typed_ = text;
        const MailExport::Completion completion = model_->lookupTyped(text.toStdString());
        filling_ = true;
        lookup_->setText(q(completion.text));
        // typedLength counts bytes of the UTF-8 completion, but the selection needs QString
        // positions. Example: "Gä" completed to "Gärten" has typedLength 3; the prefix converts to
        // two characters, so characters 2 to 6 are selected.
        if (completion.text.size() > completion.typedLength)
            lookup_->setSelection(
                static_cast<int>(
                    QString::fromStdString(completion.text.substr(0, completion.typedLength)).size()),
                lookup_->text().size());
        filling_ = false;
    });
    save_->setObjectName("cbxAutoSave");
    // A copy is kept by default; takeFields passes the state on as keepCopy.
    save_->setChecked(true);
    plain_->setObjectName("cbxPlainText");
    auto* toButton = new QPushButton(this);
    toButton->setObjectName("buSendTo");
    auto* ccButton = new QPushButton(this);
    ccButton->setObjectName("buCCTo");
    connect(toButton, &QPushButton::clicked, this, [this] {
        takeFields();
        model_->chooseReceiver(MailExport::Receiver::To);
    });
    connect(ccButton, &QPushButton::clicked, this, [this] {
        takeFields();
        model_->chooseReceiver(MailExport::Receiver::Cc);
    });

    auto* fields = new QGridLayout;
    fields->addWidget(toButton, 0, 0);
    fields->addWidget(to_, 0, 1, 1, 3);
    fields->addWidget(ccButton, 1, 0);
    fields->addWidget(cc_, 1, 1, 1, 3);
    auto* subjectLabel = new QLabel(this);
    subjectLabel->setObjectName("lblSubject");
    fields->addWidget(subjectLabel, 2, 0);
    fields->addWidget(subject_, 2, 1, 1, 3);
    auto* lookupLabel = new QLabel(this);
    lookupLabel->setObjectName("lblLookUp");
    fields->addWidget(lookupLabel, 3, 0);
    fields->addWidget(lookup_, 3, 1);
    fields->addWidget(save_, 3, 2);
    fields->addWidget(plain_, 3, 3);

    body_->setObjectName("rtfMailBody");
    body_->setReadOnly(true);
    body_->viewport()->installEventFilter(this);
    attachments_->setObjectName("lbxAttachments");
    attachments_->setMouseTracking(true);
    attachments_->viewport()->installEventFilter(this);
    connect(attachments_, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        // contentChanged rebuilds the list with setCheckState, which also emits itemChanged;
        // filling_ keeps those signals from reaching the model.
        if (!filling_) model_->setChecked(attachments_->row(item), item->checkState() == Qt::Checked);
    });
    split_ = new QSplitter(Qt::Vertical, this);
    split_->setObjectName("MailExportBodyPanel");
    split_->addWidget(body_);
    split_->addWidget(attachments_);
    split_->setStretchFactor(0, 4);
    split_->setSizes({440, 120});

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(bar);
    layout->addLayout(fields);
    layout->addWidget(split_, 1);
    relabel();
    if (auto placement = layout::restoreWindowPos(settings_, "MailExportWin"))
        applyPlacement(*this, *placement);
    else
        resize(760, 620);
}

// Runs while the child widgets still exist, as Qt deletes them only in the QWidget destructor that
// follows.
MailExportWindow::~MailExportWindow() {
    saveLayout();
    model_->newMail();
}

void MailExportWindow::relabel() {
    setWindowTitle(uiText(Msg::strrstrMailExportCaption));
    const struct {
        const char* name;
        Msg text;
        Msg hint;
    } actions[] = {{"tubNew", Msg::strrstrMailNew, Msg::strrstrHintMailNew},
                   {"tubEditMailBody", Msg::strrstrMailEdit, Msg::strrstrHintMailEdit},
                   {"tubSend", Msg::strrstrMailSend, Msg::strrstrHintMailSend},
                   {"tubDraft", Msg::strrstrMailDraft, Msg::strrstrHintMailDraft}};
    for (const auto& a : actions)
        if (auto* action = findChild<QAction*>(a.name)) {
            action->setText(uiText(a.text));
            action->setToolTip(uiText(a.hint));
        }
    if (auto* b = findChild<QPushButton*>("buSendTo")) b->setText(uiText(Msg::strrstrMailTo));
    if (auto* b = findChild<QPushButton*>("buCCTo")) b->setText(uiText(Msg::strrstrMailCc));
    if (auto* l = findChild<QLabel*>("lblSubject")) l->setText(uiText(Msg::strrstrMailSubjectLabel));
    if (auto* l = findChild<QLabel*>("lblLookUp")) l->setText(uiText(Msg::strrstrMailLookUp));
    save_->setText(uiText(Msg::strrstrMailSave));
    plain_->setText(uiText(Msg::strrstrMailPlainText));
    book_->relabel();
}

bool MailExportWindow::start(const std::vector<MailRecord>& records, const std::string& currentTopic) {
    // When the model cannot start, the window is neither shown nor raised.
    if (!model_->start(records, currentTopic)) return false;
    show();
    raise();
    activateWindow();
    return true;
}

void MailExportWindow::takeFields() {
    // The only path from the widgets into the model's fields; it is called here before each model
    // command and address pick.
    model_->to = to_->text().toStdString();
    model_->cc = cc_->text().toStdString();
    model_->subject = subject_->text().toStdString();
    model_->keepCopy = save_->isChecked();
    model_->plainText = plain_->isChecked();
}

void MailExportWindow::run(const char* command) {
    const std::string_view name(command);
    // An unknown name still copies the fields but runs nothing.
    takeFields();
    if (name == "tubNew")
        model_->newMail();
    else if (name == "tubEditMailBody")
        model_->editBody();
    else if (name == "tubSend")
        model_->send();
    else if (name == "tubDraft")
        model_->draft();
}

// ------------------------------------------------------------------ the view

void MailExportWindow::contentChanged() {
    filling_ = true;
    to_->setText(q(model_->to));
    cc_->setText(q(model_->cc));
    subject_->setText(q(model_->subject));
    lookup_->setText(q(model_->lookup));
    // The field that currently receives picks from the address book is tinted; the other gets the
    // application's base colour back.
    const bool toReceives = model_->receiver() == MailExport::Receiver::To;
    for (QLineEdit* field : {to_, cc_}) {
        QPalette palette = field->palette();
        palette.setColor(QPalette::Base, (field == to_) == toReceives
                                             ? receivingColor
                                             : QApplication::palette().color(QPalette::Base));
        field->setPalette(palette);
    }
    // The model's rich-text body is converted into the read-only editor's document; changes to the
    // body go through editBody instead.
    memo::RichTextDocument converter;
    converter.toQt(model_->body(), *body_->document());
    attachments_->clear();
    for (const auto& a : model_->attachments()) {
        QString line = q(a.line());
        auto* item = new QListWidgetItem(line, attachments_);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(a.checked ? Qt::Checked : Qt::Unchecked);
    }
    filling_ = false;
}

void MailExportWindow::infoBox(const std::string& text) {
    if (messageHook) return messageHook(text);
    QMessageBox::information(this, windowTitle(), q(text));
}

void MailExportWindow::errorBox(const std::string& text) {
    if (messageHook) return messageHook(text);
    QMessageBox::critical(this, uiText(Msg::strrstrError), q(text));
}

bool MailExportWindow::askYesNo(const std::string& text) {
    if (questionHook) return questionHook(text);
    return QMessageBox::question(this, windowTitle(), q(text), QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

bool MailExportWindow::editBody(std::string& richText, const std::string& caption) {
    // Without a hook a modal RtfEditorWindow runs; richText is replaced and true returned only
    // when the editor reports a modification after clearModified.
    if (editorHook) return editorHook(richText, caption);
    RtfEditorWindow editor(this);
    editor.load(richText);
    editor.setCaption(caption);
    editor.clearModified();
    editor.showModal();
    if (!editor.modified()) return false;
    richText = editor.resultText();
    return true;
}

void MailExportWindow::showAddressBook() {
    // Rows are refreshed on each showing, so changes in the model's book appear.
    book_->showRows();
    book_->show();
    book_->raise();
}

void MailExportWindow::setBusy(bool busy) {
    showWaitCursor(busy);
}

void MailExportWindow::closeWindow() {
    close();
}

void MailExportWindow::closeEvent(QCloseEvent* event) {
    saveLayout();
    // The mail is cleared as by the New command, and hiding the book also saves its position.
    model_->newMail();
    book_->hide();
    QWidget::closeEvent(event);
}

bool MailExportWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == body_->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        run("tubEditMailBody");
        return true;
    }
    if (watched == attachments_->viewport() && event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        // row is -1 when the pointer is not over an item; the event is consumed either way, so no
        // default tooltip appears.
        const int row = attachments_->row(attachments_->itemAt(help->pos()));
        if (row >= 0)
            QToolTip::showText(help->globalPos(),
                               q(formatMessage(kivo::tr(Msg::strrstrHintAttachmentNo), row)));
        return true;
    }
    // Gaining focus clears the lookup and typed_, so each lookup starts empty, except for focus
    // that arrives while filling_ is set.
    if (watched == lookup_ && event->type() == QEvent::FocusIn && !filling_) {
        lookup_->clear();
        typed_.clear();
    }
    if (watched == lookup_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            takeFields();
            model_->lookupEnter();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void MailExportWindow::saveLayout() {
    layout::saveWindowPos(settings_, "MailExportWin", placementOf(*this));
    const QRect r = body_->geometry();
    // QRect::right() and bottom() are the last pixel, so one is added to store exclusive bounds: a
    // body at left 0 with width 500 is saved as 0 to 500.
    layout::savePanelPos(settings_, "MailExportBodyPanel",
                         PanelBounds{r.left(), r.top(), r.right() + 1, r.bottom() + 1});
}

} // namespace kivo
