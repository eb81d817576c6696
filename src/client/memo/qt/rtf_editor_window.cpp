/*
 * A modal rich-text memo editor: the constructor builds every command as a named QAction, places
 * the actions in menus and toolbars by looking them up by name, then labels them with translated
 * texts and theme icons. Text comes in through load, which turns rich memo text into the
 * QTextDocument through the RichTextDocument converter or shows it as plain text, and goes out
 * through storeResult, which writes the document as RTF into result_ when the window closes or is
 * rejected. showSelection copies the cursor's format into the checkable actions, font boxes and
 * ruler while showing_ is set, so that the handlers those widgets fire make no edits. textChanged
 * keeps the undo, redo and paste commands and the modified label in step with the document and
 * clipboard.
 */
#include "client/memo/qt/rtf_editor_window.h"

#include "client/app/exception_monitor.h"
#include "client/app/format.h"
#include "client/app/language.h"
#include "client/app/platform.h"
#include "client/app/qt/desktop_look.h"
#include "client/memo/editor_rules.h"
#include "client/memo/memo_codec.h"
#include "client/memo/qt/memo_ruler.h"
#include "client/memo/qt/paragraph_dialog.h"
#include "client/memo/qt/protected_text_edit.h"
#include "client/memo/rtf_reader.h"
#include "client/memo/rtf_writer.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontComboBox>
#include <QFontDialog>
#include <QFormLayout>
#include <QImage>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QPrintDialog>
#include <QPrinter>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextDocumentFragment>
#include <QTextList>
#include <QToolBar>
#include <QVBoxLayout>
#include <optional>

namespace kivo {

namespace {

// 96 pixels per inch over 72 points per inch; a 12 point indent becomes 16 pixels and back.
constexpr double pixelsPerPoint = 4.0 / 3.0;

// QString::fromStdString reads the bytes as UTF-8.
QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// Automatic entries take the palette's text colour, or its base colour for backgrounds; others
// hold red in the low byte, so bgr 0x0000FF gives red 255, green 0, blue 0.
QColor menuColor(const memo_editor::ColourEntry& e, bool background, const QPalette& palette) {
    if (e.automatic) return palette.color(background ? QPalette::Base : QPalette::Text);
    return QColor(static_cast<int>(e.bgr & 0xFF), static_cast<int>((e.bgr >> 8) & 0xFF),
                  static_cast<int>((e.bgr >> 16) & 0xFF));
}

// The outline is drawn from 0 to 11 so the one-pixel border stays inside the 12 by 12 pixmap.
QIcon colorSquare(const QColor& c) {
    QPixmap pm(12, 12);
    pm.fill(c);
    QPainter p(&pm);
    p.setPen(Qt::black);
    p.drawRect(0, 0, 11, 11);
    return QIcon(pm);
}

// The commands' texts in the program's language, and their icons.
struct CommandLook {
    // Object name of the action, as given in buildActions; labelCommands uses the looked-up action
    // directly, so each name here must exist.
    const char* action;
    std::optional<Msg> text; // the undo and redo texts follow what they undo
    // Theme icon name, or null to leave the action without an icon.
    const char* icon;
};
// Entries without a text keep the text the action got when it was created; textChanged later sets
// the undo and redo texts from the last recorded kind.
const CommandLook commandLooks[] = {
    {"FileNewItem", Msg::strrstrEdNew, nullptr},
    {"FileOpenItem", Msg::strrstrEdOpen, "document-open"},
    {"FileSaveItem", Msg::strrstrEdSave, "document-save"},
    {"FileSaveAsItem", Msg::strrstrEdSaveAs, "document-save-as"},
    {"FileSaveSelItem", Msg::strrstrEdSaveSelected, nullptr},
    {"FilePrintItem", Msg::strrstrEdPrint, "document-print"},
    {"FileExitItem", Msg::strrstrEdExit, "application-exit"},
    {"FileCancelItem", Msg::strrstrEdCancel, nullptr},
    {"EditCutItem", Msg::strrstrEdCut, "edit-cut"},
    {"EditCopyItem", Msg::strrstrEdCopy, "edit-copy"},
    {"EditPasteItem", Msg::strrstrEdPaste, "edit-paste"},
    {"EditPasteSpecialItem", Msg::strrstrEdPasteSpecial, nullptr},
    {"EditSelectAllItem", Msg::strrstrEdSelectAll, "edit-select-all"},
    {"EditFindItem", Msg::strrstrEdFind, "edit-find"},
    {"EditFindNextItem", Msg::strrstrEdFindNext, nullptr},
    {"EditReplaceItem", Msg::strrstrEdReplace, "edit-find-replace"},
    {"EditObjPropsItem", Msg::strrstrEdObjectProperties, nullptr},
    {"InsertObjectItem", Msg::strrstrEdObject, nullptr},
    {"InsertPictureItem", Msg::strrstrEdPicture, "insert-image"},
    {"FormatFontItem", Msg::strrstrEdFont, "preferences-desktop-font"},
    {"FormatParagraphItem", Msg::strrstrEdParagraph, nullptr},
    {"FormatProtectedItem", Msg::strrstrEdProtected, nullptr},
    {"FormatDisabledItem", Msg::strrstrEdDisabled, nullptr},
    {"FormatHiddenItem", Msg::strrstrEdHidden, nullptr},
    {"BoldButton", Msg::strrstrEdBold, "format-text-bold"},
    {"ItalicButton", Msg::strrstrEdItalic, "format-text-italic"},
    {"UnderlineButton", Msg::strrstrEdUnderline, "format-text-underline"},
    {"SuperscriptButton", Msg::strrstrEdSuperscript, "format-text-superscript"},
    {"SubscriptButton", Msg::strrstrEdSubscript, "format-text-subscript"},
    {"LeftAlign", Msg::strrstrEdAlignLeft, "format-justify-left"},
    {"CenterAlign", Msg::strrstrEdCenter, "format-justify-center"},
    {"RightAlign", Msg::strrstrEdAlignRight, "format-justify-right"},
    {"BulletsButton", Msg::strrstrEdBullets, "format-list-unordered"},
    {"EditUndoItem", std::nullopt, "edit-undo"},
    {"EditRedoItem", std::nullopt, "edit-redo"},
};

} // namespace

// Order matters: actions must exist before buildMenus and buildToolbars look them up by name, and
// buildToolbars must run before labelCommands, which titles the colour menus it creates.
RtfEditorWindow::RtfEditorWindow(QWidget* parent, ShellOpener* shell) : QDialog(parent), shell_(shell) {
    setObjectName("frmRTFEditor");
    // Drops on the window load the first dropped local file through dropEvent.
    setAcceptDrops(true);
    edit_ = new ProtectedTextEdit(this);
    edit_->setObjectName("Editor");
    edit_->setAcceptDrops(true);
    ruler_ = new MemoRuler(this);
    status_ = new QStatusBar(this);
    status_->setObjectName("StatusBar");
    position_ = new QLabel(this);
    modifiedLabel_ = new QLabel(this);
    // Both labels get stretch 1, so position and modified state share the status bar evenly.
    status_->addWidget(position_, 1);
    status_->addWidget(modifiedLabel_, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* menuBar = new QMenuBar(this);
    layout->setMenuBar(menuBar);
    buildActions();
    buildMenus(menuBar);
    auto* bars = new QWidget(this);
    auto* barLayout = new QVBoxLayout(bars);
    barLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(bars);
    buildToolbars();
    // Toolbars are found as children after buildToolbars made them, and stacked in the bars widget
    // above the ruler.
    labelCommands();
    for (auto* bar : findChildren<QToolBar*>())
        barLayout->addWidget(bar);
    layout->addWidget(ruler_);
    // Stretch 1 gives the editor all height the other rows do not take.
    layout->addWidget(edit_, 1);
    layout->addWidget(status_);
    resize(720, 520);

    // An edit the editor refuses only beeps; nothing is shown.
    edit_->onRefused = [] { QApplication::beep(); };
    // Each user change reports a kind that textChanged turns into the undo and redo captions.
    edit_->onUserChange = [this](int kind) { undoKind(kind); };
    edit_->onLinkClicked = [this](const QString& url) {
        // Only URLs memo_editor accepts as openable reach the shell; with no shell, clicks do
        // nothing.
        if (shell_ && memo_editor::isOpenableUrl(url.toStdString())) shell_->openUrl(url.toStdString());
    };
    // Both signals refresh the toolbar state, since a selection change alone does not move the
    // cursor.
    connect(edit_, &QTextEdit::cursorPositionChanged, this, &RtfEditorWindow::showSelection);
    connect(edit_, &QTextEdit::selectionChanged, this, &RtfEditorWindow::showSelection);
    // The paste commands depend on the clipboard and the undo commands on the document's stacks,
    // so each of these changes refreshes them.
    connect(edit_->document(), &QTextDocument::modificationChanged, this, [this] { textChanged(); });
    connect(edit_->document(), &QTextDocument::undoAvailable, this, [this] { textChanged(); });
    connect(edit_->document(), &QTextDocument::redoAvailable, this, [this] { textChanged(); });
    connect(QApplication::clipboard(), &QClipboard::dataChanged, this, [this] { textChanged(); });
    // The ruler reports first-line, left and right indents in points; they apply to the cursor's
    // paragraph.
    ruler_->onIndentsDropped = [this](const memo_editor::Indents& i) {
        applyIndents(i.first, i.left, i.right);
    };
    setWindowTitle(q(memo_editor::windowTitle(memo_editor::untitled, "KIVO!")));
    // While the name is untitled, Save goes to Save As.
    fileName_ = memo_editor::untitled;
    // Sets the initial checked and enabled states before any text is loaded.
    showSelection();
    textChanged();
}

RtfEditorWindow::~RtfEditorWindow() = default;

// ------------------------------------------------------------------ actions, menus, toolbars

QAction* RtfEditorWindow::add(const char* name, const QString& text, void (RtfEditorWindow::*slot)(),
                              const QKeySequence& keys) {
    // Each action is owned by the window and named so action() can find it; adding it to the
    // window makes its shortcut work even when it is in no menu. A null slot lets the caller
    // connect a lambda instead.
    auto* a = new QAction(text, this);
    a->setObjectName(name);
    if (!keys.isEmpty()) a->setShortcut(keys);
    if (slot) connect(a, &QAction::triggered, this, slot);
    addAction(a);
    return a;
}

// Searches all children by object name and returns the first match, or null when none has the
// name.
QAction* RtfEditorWindow::action(const char* objectName) const {
    return findChild<QAction*>(objectName);
}

void RtfEditorWindow::buildActions() {
    // New has no handler and stays disabled.
    add("FileNewItem", "&New", nullptr)->setEnabled(false);
    add("FileOpenItem", "&Open...", &RtfEditorWindow::openFile, QKeySequence::Open);
    add("FileSaveItem", "&Save", &RtfEditorWindow::save, QKeySequence::Save);
    add("FileSaveAsItem", "Save &As...", &RtfEditorWindow::saveAs);
    add("FileSaveSelItem", "Save Se&lected...", &RtfEditorWindow::saveSelected);
    add("FilePrintItem", "&Print", &RtfEditorWindow::print, QKeySequence::Print);
    add("FileExitItem", "E&xit", nullptr);
    // Closing goes through closeEvent, which stores the result.
    connect(action("FileExitItem"), &QAction::triggered, this, [this] { close(); });
    add("FileCancelItem", "&Cancel", nullptr);
    connect(action("FileCancelItem"), &QAction::triggered, this, [this] {
        // Clearing the modified flag first makes the caller, which decides from that flag, treat
        // the memo as unchanged.
        edit_->document()->setModified(false);
        close();
    });
    // The placeholder texts are replaced by textChanged with captions naming what would be undone
    // or redone.
    add("EditUndoItem", "&Undo ", nullptr, QKeySequence::Undo);
    connect(action("EditUndoItem"), &QAction::triggered, edit_, &QTextEdit::undo);
    add("EditRedoItem", "&Redo ", nullptr, QKeySequence::Redo);
    connect(action("EditRedoItem"), &QAction::triggered, edit_, &QTextEdit::redo);
    add("EditCutItem", "Cu&t", nullptr);
    connect(action("EditCutItem"), &QAction::triggered, edit_, [this] { edit_->cutUnlessProtected(); });
    add("EditCopyItem", "&Copy", nullptr);
    connect(action("EditCopyItem"), &QAction::triggered, edit_, &QTextEdit::copy);
    add("EditPasteItem", "&Paste", nullptr);
    connect(action("EditPasteItem"), &QAction::triggered, edit_, [this] {
        edit_->paste();
        // Records kind 5, the same kind Paste Special records, so the undo caption follows the
        // paste.
        undoKind(5);
    });
    add("EditPasteSpecialItem", "Paste &Special...", nullptr);
    connect(action("EditPasteSpecialItem"), &QAction::triggered, edit_, [this] {
        // As plain text: the one other form a paste can take here.
        if (edit_->selectionTouchesProtected()) return QApplication::beep();
        // The clipboard's text replaces the selection without its formatting.
        edit_->insertPlainText(QApplication::clipboard()->text());
        undoKind(5);
    });
    add("EditSelectAllItem", "Select &All", nullptr, QKeySequence::SelectAll);
    connect(action("EditSelectAllItem"), &QAction::triggered, edit_, &QTextEdit::selectAll);
    add("EditFindItem", "&Find...", &RtfEditorWindow::find, QKeySequence::Find);
    add("EditFindNextItem", "Find &Next", nullptr, QKeySequence::FindNext);
    connect(action("EditFindNextItem"), &QAction::triggered, this, [this] {
        // Beeps only when an earlier search exists and the next one fails; findNext has then
        // already shown its not-found message.
        if (!lastFind_.isEmpty() && !findNext(lastFind_)) QApplication::beep();
    });
    add("EditReplaceItem", "&Replace...", &RtfEditorWindow::replace, QKeySequence::Replace);
    add("EditObjPropsItem", "&Object Properties...", &RtfEditorWindow::notAvailable);
    add("InsertObjectItem", "&Object...", &RtfEditorWindow::notAvailable);
    add("InsertPictureItem", "&Picture...", &RtfEditorWindow::insertPicture);
    add("FormatFontItem", "&Font...", &RtfEditorWindow::fontDialog);
    add("FormatParagraphItem", "&Paragraph...", &RtfEditorWindow::paragraphDialog);
    // Only protection is applied with the editor's internal-change flag set; disabled and hidden
    // are applied as ordinary edits.
    for (const auto& [name, text, property] :
         {std::tuple{"FormatProtectedItem", "P&rotected", memo::text_property::protect},
          std::tuple{"FormatDisabledItem", "&Disabled", memo::text_property::disabled},
          std::tuple{"FormatHiddenItem", "&Hidden", memo::text_property::hidden}}) {
        QAction* a = add(name, text, nullptr);
        a->setCheckable(true);
        // Copied into a plain variable so the lambda can capture it; structured bindings cannot be
        // captured before C++20.
        const int p = property;
        connect(a, &QAction::triggered, this,
                [this, p] { toggleProperty(p, p == memo::text_property::protect); });
    }
    QAction* bold = add("BoldButton", "&Bold", nullptr, QKeySequence::Bold);
    bold->setCheckable(true);
    connect(bold, &QAction::triggered, this, [this](bool on) {
        // Ignored while showSelection is copying the current format into the buttons.
        if (showing_) return;
        QTextCharFormat f;
        f.setFontWeight(on ? QFont::Bold : QFont::Normal);
        mergeFormat(f);
    });
    QAction* italic = add("ItalicButton", "&Italic", nullptr, QKeySequence::Italic);
    italic->setCheckable(true);
    connect(italic, &QAction::triggered, this, [this](bool on) {
        if (showing_) return;
        QTextCharFormat f;
        f.setFontItalic(on);
        mergeFormat(f);
    });
    QAction* underline = add("UnderlineButton", "&Underline", nullptr, QKeySequence::Underline);
    underline->setCheckable(true);
    connect(underline, &QAction::triggered, this, [this](bool on) {
        if (showing_) return;
        QTextCharFormat f;
        f.setFontUnderline(on);
        mergeFormat(f);
    });
    QAction* super = add("SuperscriptButton", "Superscript", nullptr);
    super->setCheckable(true);
    connect(super, &QAction::triggered, this, [this](bool on) {
        // Super- and subscript share one vertical alignment, so checking one replaces the other
        // and unchecking either returns to normal.
        setVertical(on ? QTextCharFormat::AlignSuperScript : QTextCharFormat::AlignNormal);
    });
    QAction* sub = add("SubscriptButton", "Subscript", nullptr);
    sub->setCheckable(true);
    connect(sub, &QAction::triggered, this, [this](bool on) {
        setVertical(on ? QTextCharFormat::AlignSubScript : QTextCharFormat::AlignNormal);
    });
    // An action group is exclusive by default, so checking one alignment unchecks the others.
    auto* alignments = new QActionGroup(this);
    for (const auto& [name, text, alignment] : {std::tuple{"LeftAlign", "Align Left", Qt::AlignLeft},
                                                std::tuple{"CenterAlign", "Center", Qt::AlignHCenter},
                                                std::tuple{"RightAlign", "Align Right", Qt::AlignRight}}) {
        QAction* a = add(name, text, nullptr);
        a->setCheckable(true);
        alignments->addAction(a);
        const Qt::Alignment al = alignment;
        connect(a, &QAction::triggered, this, [this, al] { setAlignment(al); });
    }
    QAction* bullets = add("BulletsButton", "Bullets", &RtfEditorWindow::toggleBullets);
    bullets->setCheckable(true);
}

// Icons come from the desktop theme; texts come from the program's language unless the entry has
// none.
void RtfEditorWindow::labelCommands() {
    for (const CommandLook& look : commandLooks) {
        QAction* a = action(look.action);
        if (look.icon) a->setIcon(QIcon::fromTheme(look.icon));
        setActionText(*a, look.text ? q(kivo::tr(*look.text)) : a->text());
    }
    // The colour menus have no entry in commandLooks, so their titles are set here.
    colorMenu_->setTitle(q(kivo::tr(Msg::strrstrEdColor)));
    backgroundMenu_->setTitle(q(kivo::tr(Msg::strrstrEdBackground)));
}

void RtfEditorWindow::buildMenus(QWidget* menuHost) {
    // The caller must pass a QMenuBar; the widget is cast without a check.
    auto* bar = static_cast<QMenuBar*>(menuHost);
    QMenu* file = bar->addMenu(q(kivo::tr(Msg::strrstrEdMenuFile)));
    file->setObjectName("FileMenu");
    for (const char* n : {"FileNewItem", "FileOpenItem", "FileSaveItem", "FileSaveAsItem", "FileSaveSelItem"})
        file->addAction(action(n));
    file->addSeparator();
    file->addAction(action("FilePrintItem"));
    file->addSeparator();
    file->addAction(action("FileExitItem"));
    file->addAction(action("FileCancelItem"));
    QMenu* edit = bar->addMenu(q(kivo::tr(Msg::strrstrEdMenuEdit)));
    edit->setObjectName("EditMenu");
    for (const char* n : {"EditUndoItem", "EditRedoItem", "", "EditCutItem", "EditCopyItem", "EditPasteItem",
                          "EditPasteSpecialItem", "EditSelectAllItem", "", "EditFindItem", "EditFindNextItem",
                          "EditReplaceItem", "", "EditObjPropsItem"})
        *n ? (void)edit->addAction(action(n)) : (void)edit->addSeparator();
    QMenu* insert = bar->addMenu(q(kivo::tr(Msg::strrstrEdMenuInsert)));
    insert->setObjectName("InsertMenu");
    insert->addAction(action("InsertObjectItem"));
    insert->addAction(action("InsertPictureItem"));
    QMenu* format = bar->addMenu(q(kivo::tr(Msg::strrstrEdMenuFormat)));
    format->setObjectName("FormatMenu");
    for (const char* n : {"FormatFontItem", "FormatParagraphItem", "FormatProtectedItem",
                          "FormatDisabledItem", "FormatHiddenItem"})
        format->addAction(action(n));
}

void RtfEditorWindow::buildToolbars() {
    auto* standard = new QToolBar(this);
    standard->setObjectName("StandardToolBar");
    for (const char* n : {"FileOpenItem", "FileSaveItem", "FilePrintItem", "", "EditCutItem", "EditCopyItem",
                          "EditPasteItem", "EditUndoItem", "", "EditFindItem"})
        *n ? (void)standard->addAction(action(n)) : (void)standard->addSeparator();
    auto* formatting = new QToolBar(this);
    formatting->setObjectName("FormatToolBar");
    fontName_ = new QFontComboBox(formatting);
    fontName_->setObjectName("FontName");
    // Only the family is merged, so size and style of the selection stay as they were.
    connect(fontName_, &QFontComboBox::currentFontChanged, this, [this](const QFont& font) {
        if (showing_) return;
        QTextCharFormat f;
        f.setFontFamilies({font.family()});
        mergeFormat(f);
    });
    fontSize_ = new QComboBox(formatting);
    fontSize_->setObjectName("FontSize");
    fontSize_->setEditable(true);
    for (int s : {8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72})
        fontSize_->addItem(QString::number(s));
    // With an editable box this fires on every keystroke: typing 12 first applies size 1, then 12.
    // Text that is not a positive number, such as an empty box, applies nothing.
    connect(fontSize_, &QComboBox::currentTextChanged, this, [this](const QString& text) {
        if (showing_) return;
        const int size = text.toInt();
        if (size <= 0) return;
        QTextCharFormat f;
        f.setFontPointSize(size);
        mergeFormat(f);
    });
    formatting->addWidget(fontName_);
    formatting->addWidget(fontSize_);
    for (const char* n : {"BoldButton", "ItalicButton", "UnderlineButton", "SuperscriptButton",
                          "SubscriptButton", "", "LeftAlign", "CenterAlign", "RightAlign", "BulletsButton"})
        *n ? (void)formatting->addAction(action(n)) : (void)formatting->addSeparator();
    // The English titles are replaced by labelCommands.
    colorMenu_ = new QMenu("Color", this);
    colorMenu_->setObjectName("ColorMenu");
    backgroundMenu_ = new QMenu("Background", this);
    backgroundMenu_->setObjectName("BackgroundMenu");
    // Exclusive groups keep one colour and one background checked at a time.
    auto* colors = new QActionGroup(this);
    auto* backgrounds = new QActionGroup(this);
    const auto& entries = memo_editor::colourMenu();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // The entry index is captured, and the handlers look the entry up again in colourMenu by
        // it.
        const int entry = static_cast<int>(i);
        QAction* c =
            colorMenu_->addAction(colorSquare(menuColor(entries[i], false, palette())), entries[i].name);
        c->setCheckable(true);
        colors->addAction(c);
        connect(c, &QAction::triggered, this, [this, entry] { setFontColor(entry); });
        QAction* b =
            backgroundMenu_->addAction(colorSquare(menuColor(entries[i], true, palette())), entries[i].name);
        b->setCheckable(true);
        backgrounds->addAction(b);
        connect(b, &QAction::triggered, this, [this, entry] { setBackgroundColor(entry); });
    }
    // menuAction shows each menu as a toolbar button that opens it.
    formatting->addAction(colorMenu_->menuAction());
    formatting->addAction(backgroundMenu_->menuAction());
}

// ------------------------------------------------------------------ loading and the result

void RtfEditorWindow::load(const std::string& text) {
    // The whole fill is flagged as internal, and the flag is cleared before the undo stacks are
    // emptied.
    edit_->setInternalChange(true);
    if (memo::isRichText(text)) {
        try {
            // If reading the rich text throws, the same text is shown as plain text instead.
            converter_.toQt(memo::readMemoText(text), *edit_->document());
        } catch (const std::exception&) {
            memo::showPlainText(*edit_, QString::fromStdString(text));
        }
    } else {
        // Plain text first runs the converter on an empty model, so the document is cleared the
        // same way as for rich text.
        converter_.toQt(memo::Document{}, *edit_->document());
        memo::showPlainText(*edit_, QString::fromStdString(text));
    }
    edit_->setInternalChange(false);
    // Loading cannot be undone.
    edit_->document()->clearUndoRedoStacks();
    edit_->moveCursor(QTextCursor::Start);
    showSelection();
}

void RtfEditorWindow::setReadOnly(bool readOnly) {
    edit_->setReadOnly(readOnly);
}

void RtfEditorWindow::setCaption(const std::string& caption) {
    setWindowTitle(q(caption));
}

void RtfEditorWindow::clearModified() {
    edit_->document()->setModified(false);
}

void RtfEditorWindow::showModal() {
    // closeEvent and reject set closed_ through storeResult; if exec ends another way, such as
    // accept, closed_ is still false and the result is stored here.
    closed_ = false;
    exec();
    if (!closed_) storeResult();
}

bool RtfEditorWindow::modified() const {
    return edit_->document()->isModified();
}

std::string RtfEditorWindow::resultText() const {
    // Empty when the document was empty at close; otherwise the RTF written then.
    return result_;
}

std::string RtfEditorWindow::richText() const {
    // fromQt is not const, since the converter may grow its tables while reading the document.
    auto& converter = const_cast<memo::RichTextDocument&>(converter_);
    return memo::writeRtf(converter.fromQt(*edit_->document()));
}

void RtfEditorWindow::storeResult() {
    QTextCursor start(edit_->document());
    // The editor's cursor is reset to the start before the text is written.
    edit_->setTextCursor(start);
    // An empty document gives an empty string, not an RTF document with no text.
    result_ = edit_->document()->isEmpty() ? std::string() : richText();
    closed_ = true;
}

void RtfEditorWindow::closeEvent(QCloseEvent* event) {
    storeResult();
    QDialog::closeEvent(event);
}

void RtfEditorWindow::reject() {
    // Esc and the window's close button close like Exit: the caller decides from the modified flag.
    storeResult();
    QDialog::reject();
}

// ------------------------------------------------------------------ files

bool RtfEditorWindow::loadFile(const QString& path) {
    // A file that cannot be opened returns false with no message.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray bytes = file.readAll();
    // load decides from the bytes whether they are rich text or plain.
    load(bytes.toStdString());
    fileName_ = path;
    setWindowTitle(q(memo_editor::windowTitle(path.toStdString(), "KIVO!")));
    // Marked modified so the caller, which decides from this flag, treats the loaded file as a
    // change to the memo.
    edit_->document()->setModified(true);
    return true;
}

bool RtfEditorWindow::saveFile(const QString& path, bool selectionOnly) {
    std::string bytes;
    // The extension decides the format, case-insensitive: Notes.TXT is saved as plain text, any
    // other name as RTF.
    const bool plain = path.endsWith(".txt", Qt::CaseInsensitive);
    if (selectionOnly) {
        QTextDocument part;
        part.setDefaultFont(edit_->document()->defaultFont());
        // The selection is copied into a separate document with the same default font, so it can
        // be converted alone.
        QTextCursor(&part).insertFragment(edit_->textCursor().selection());
        bytes = plain ? part.toPlainText().toStdString() : [&] {
            // A copy of the converter reads the part, so the window's own converter is not changed
            // by it.
            memo::RichTextDocument c = converter_;
            return memo::writeRtf(c.fromQt(part));
        }();
    } else {
        bytes = plain ? edit_->toPlainText().toStdString() : richText();
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        // The file's error text is shown and nothing is written.
        errorBox(file.errorString().toStdString());
        return false;
    }
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    return true;
}

void RtfEditorWindow::openFile() {
    // Opens in the program's directory; a cancelled dialog returns an empty path and loads
    // nothing.
    const QString path =
        QFileDialog::getOpenFileName(this, {}, QApplication::applicationDirPath(), memo_editor::fileFilter);
    if (!path.isEmpty()) loadFile(path);
}

void RtfEditorWindow::save() {
    // saveFile shows its own errors, so nothing else is reported here.
    if (fileName_ == memo_editor::untitled) return saveAs();
    saveFile(fileName_);
}

void RtfEditorWindow::saveAs() {
    const QString path = QFileDialog::getSaveFileName(this, {}, {}, memo_editor::fileFilter);
    // Name and title change only after the file was written.
    if (path.isEmpty() || !saveFile(path)) return;
    fileName_ = path;
    setWindowTitle(q(memo_editor::windowTitle(path.toStdString(), "KIVO!")));
}

void RtfEditorWindow::saveSelected() {
    const QString path = QFileDialog::getSaveFileName(this, {}, {}, memo_editor::fileFilter);
    // Saving a selection leaves the window's file name as it is.
    if (!path.isEmpty()) saveFile(path, true);
}

void RtfEditorWindow::print() {
    QPrinter printer;
    // Only the file name, without its folder, names the print job.
    printer.setDocName(QFileInfo(fileName_).fileName());
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() == QDialog::Accepted) edit_->document()->print(&printer);
}

void RtfEditorWindow::dragEnterEvent(QDragEnterEvent* event) {
    // Only drags carrying URLs are accepted; dropEvent then checks for a local file.
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void RtfEditorWindow::dropEvent(QDropEvent* event) {
    const auto urls = event->mimeData()->urls();
    if (urls.isEmpty() || !urls.front().isLocalFile()) return;
    // Only the first URL is used; further dropped files are ignored.
    loadFile(urls.front().toLocalFile());
    // Brings the window forward, since the drop came from another window.
    activateWindow();
    raise();
}

// ------------------------------------------------------------------ find and replace

bool RtfEditorWindow::findNext(const QString& text, bool caseSensitive) {
    // Stored so Find Next can repeat the search.
    lastFind_ = text;
    const auto flags = caseSensitive ? QTextDocument::FindCaseSensitively : QTextDocument::FindFlags();
    // QTextEdit::find searches forward from the cursor and selects the match; at the end of the
    // text it does not wrap, so the search fails.
    if (edit_->find(text, flags)) return true;
    notFound(text);
    return false;
}

int RtfEditorWindow::replaceAll(const QString& text, const QString& by) {
    int replaced = 0;
    // Replacement always starts at the top, whatever the cursor position.
    edit_->moveCursor(QTextCursor::Start);
    while (edit_->find(text)) {
        // The match stays selected and the cursor is past it, so the loop goes on with the next
        // match.
        if (edit_->selectionTouchesProtected()) continue;
        edit_->textCursor().insertText(by);
        ++replaced;
    }
    // Counts only replaced matches; protected ones are not counted.
    return replaced;
}

void RtfEditorWindow::notFound(const QString& text) {
    // Without a user feedback object nothing is shown.
    if (UserFeedback* feedback = userFeedback())
        feedback->messageBox(formatMessage(kivo::tr(Msg::strrstrTextNotFound), text.toStdString()));
}

void RtfEditorWindow::find() {
    bool ok = false;
    // Starts with the selected text; a cancelled or empty entry searches nothing.
    const QString text = QInputDialog::getText(this, "Find", "Find what:", QLineEdit::Normal,
                                               edit_->textCursor().selectedText(), &ok);
    if (ok && !text.isEmpty()) findNext(text);
}

void RtfEditorWindow::replace() {
    QDialog dialog(this);
    dialog.setWindowTitle("Replace");
    auto* what = new QLineEdit(edit_->textCursor().selectedText(), &dialog);
    auto* with = new QLineEdit(&dialog);
    auto* form = new QFormLayout(&dialog);
    form->addRow("Find what:", what);
    form->addRow("Replace with:", with);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    form->addRow(buttons);
    // Cancel or an empty search text leaves the document unchanged.
    if (dialog.exec() != QDialog::Accepted || what->text().isEmpty()) return;
    // Zero replacements, including when every match was protected, shows the not-found message.
    if (replaceAll(what->text(), with->text()) == 0) notFound(what->text());
}

// ------------------------------------------------------------------ formatting

void RtfEditorWindow::mergeFormat(const QTextCharFormat& f) {
    // Read-only text is never reformatted.
    if (edit_->isReadOnly()) return;
    QTextCursor c = edit_->textCursor();
    // Merging through the cursor changes the selection; merging into the current format makes the
    // next typed text carry it even with no selection.
    c.mergeCharFormat(f);
    edit_->mergeCurrentCharFormat(f);
    // Returns focus to the editor after a toolbar or menu click.
    edit_->setFocus();
}

void RtfEditorWindow::toggleProperty(int property, bool internal) {
    if (showing_ || edit_->isReadOnly()) return;
    // The new state is the opposite of the cursor's current format: a selection that starts
    // protected is unprotected.
    const bool on = !edit_->currentCharFormat().boolProperty(property);
    QTextCharFormat f;
    // An explicit false is stored rather than a cleared property, because a merge only overrides
    // properties the format sets.
    if (on)
        f.setProperty(property, true);
    else
        f.setProperty(property, false);
    if (property == memo::text_property::hidden) {
        if (on)
            f.setForeground(memo::hiddenTextColor());
        else
            f.clearForeground();
    }
    // Only protection is applied with the internal-change flag set; the flag is always cleared
    // afterwards.
    edit_->setInternalChange(internal);
    mergeFormat(f);
    edit_->setInternalChange(false);
    showSelection();
}

void RtfEditorWindow::setVertical(int alignment) {
    if (showing_) return;
    QTextCharFormat f;
    // Callers pass QTextCharFormat's vertical alignment values as an int.
    f.setVerticalAlignment(static_cast<QTextCharFormat::VerticalAlignment>(alignment));
    mergeFormat(f);
    showSelection();
}

void RtfEditorWindow::setAlignment(Qt::Alignment alignment) {
    // QTextEdit::setAlignment applies to every paragraph in the selection.
    if (showing_ || edit_->isReadOnly()) return;
    edit_->setAlignment(alignment);
}

void RtfEditorWindow::toggleBullets() {
    if (showing_ || edit_->isReadOnly()) return;
    QTextCursor c = edit_->textCursor();
    // Inside a list the paragraph leaves it and loses its indent and bullet text; outside, it gets
    // a bullet character and a new disc list.
    if (QTextList* list = c.currentList()) {
        const QTextBlock block = c.block();
        list->remove(block);
        QTextBlockFormat f = c.blockFormat();
        f.setIndent(0);
        f.clearProperty(memo::text_property::bulletText);
        c.setBlockFormat(f);
    } else {
        QTextBlockFormat f = c.blockFormat();
        f.setProperty(memo::text_property::bulletText, QString::fromUtf8("\u2022"));
        c.setBlockFormat(f);
        c.createList(QTextListFormat::ListDisc);
    }
    showSelection();
}

void RtfEditorWindow::setFontColor(int entry) {
    // Indexes colourMenu with the position captured in buildToolbars, so the entry matches the
    // menu item.
    const auto& e = memo_editor::colourMenu()[static_cast<std::size_t>(entry)];
    QTextCharFormat f;
    // Removing a colour needs the property gone, which a merge cannot do, so the cursor's format
    // without the foreground and colour index is set whole.
    if (e.automatic) {
        QTextCursor c = edit_->textCursor();
        QTextCharFormat cleared = c.charFormat();
        cleared.clearForeground();
        cleared.clearProperty(memo::text_property::colorIndex);
        c.setCharFormat(cleared);
        edit_->setCurrentCharFormat(cleared);
        return;
    }
    // Only the colour is merged; no colour index is set here.
    f.setForeground(menuColor(e, false, palette()));
    mergeFormat(f);
}

void RtfEditorWindow::setBackgroundColor(int entry) {
    const auto& e = memo_editor::colourMenu()[static_cast<std::size_t>(entry)];
    // As for the font colour: the background and its index are removed by setting a whole format.
    if (e.automatic) {
        QTextCursor c = edit_->textCursor();
        QTextCharFormat cleared = c.charFormat();
        cleared.clearBackground();
        cleared.clearProperty(memo::text_property::backgroundIndex);
        c.setCharFormat(cleared);
        edit_->setCurrentCharFormat(cleared);
        return;
    }
    QTextCharFormat f;
    f.setBackground(menuColor(e, true, palette()));
    mergeFormat(f);
}

void RtfEditorWindow::fontDialog() {
    bool ok = false;
    // Starts from the cursor's font; a cancelled dialog changes nothing.
    const QFont font = QFontDialog::getFont(&ok, edit_->currentFont(), this);
    if (!ok) return;
    QTextCharFormat f;
    f.setFont(font);
    mergeFormat(f);
}

void RtfEditorWindow::applyIndents(int firstPoints, int leftPoints, int rightPoints) {
    if (edit_->isReadOnly()) return;
    QTextCursor c = edit_->textCursor();
    QTextBlockFormat f = c.blockFormat();
    // Points become pixels: an 18 point indent is 24 pixels.
    f.setTextIndent(firstPoints * pixelsPerPoint);
    f.setLeftMargin(leftPoints * pixelsPerPoint);
    f.setRightMargin(rightPoints * pixelsPerPoint);
    c.setBlockFormat(f);
    showSelection();
}

void RtfEditorWindow::paragraphDialog() {
    const QTextBlockFormat b = edit_->textCursor().blockFormat();
    ParagraphValues v;
    // Pixels back to whole points, truncated: a 10 pixel margin is 7.5 points and shows as 7.
    v.left = static_cast<int>(b.leftMargin() / pixelsPerPoint);
    v.right = static_cast<int>(b.rightMargin() / pixelsPerPoint);
    v.first = static_cast<int>(b.textIndent() / pixelsPerPoint);
    // Right is tested before centre; 1 is right, 2 centre, 0 left, and any other alignment, such
    // as justified, shows as left.
    v.alignment = b.alignment() & Qt::AlignRight ? 1 : b.alignment() & Qt::AlignHCenter ? 2 : 0;
    v.spaceBefore = static_cast<int>(b.topMargin() / pixelsPerPoint);
    v.spaceAfter = static_cast<int>(b.bottomMargin() / pixelsPerPoint);
    // Only a minimum line height shows a spacing in points; any other line height shows 0.
    v.lineSpacing = b.lineHeightType() == QTextBlockFormat::MinimumHeight
                        ? static_cast<int>(b.lineHeight() / pixelsPerPoint)
                        : 0;
    ParagraphDialog dialog(v, this);
    // Read-only is checked after the dialog, so a read-only memo can show its values but not
    // change them.
    if (dialog.exec() != QDialog::Accepted || edit_->isReadOnly()) return;
    const ParagraphValues n = dialog.values();
    QTextCursor c = edit_->textCursor();
    QTextBlockFormat f = c.blockFormat();
    f.setLeftMargin(n.left * pixelsPerPoint);
    f.setRightMargin(n.right * pixelsPerPoint);
    f.setTextIndent(n.first * pixelsPerPoint);
    f.setAlignment(n.alignment == 1 ? Qt::AlignRight : n.alignment == 2 ? Qt::AlignHCenter : Qt::AlignLeft);
    f.setTopMargin(n.spaceBefore * pixelsPerPoint);
    f.setBottomMargin(n.spaceAfter * pixelsPerPoint);
    // The spacing read with the document is dropped, so the values set here decide the line
    // height.
    f.clearProperty(memo::text_property::lineSpacing);
    f.clearProperty(memo::text_property::lineMultiple);
    if (memo_editor::lineSpacingRuleFor(n.lineSpacing) == memo_editor::LineSpacingRule::Specified)
        f.setLineHeight(n.lineSpacing * pixelsPerPoint, QTextBlockFormat::MinimumHeight);
    else
        f.setLineHeight(100, QTextBlockFormat::SingleHeight);
    c.setBlockFormat(f);
    showSelection();
}

void RtfEditorWindow::insertPicture() {
    const QString path = QFileDialog::getOpenFileName(
        this, {}, {}, "Images (*.bmp *.png *.jpg *.jpeg *.gif);;Metafiles (*.wmf *.emf);;All files (*)");
    if (path.isEmpty()) return;
    const QImage image(path);
    // A file Qt cannot read as an image is treated as not available.
    if (image.isNull()) return notAvailable();
    // The picture goes through the clipboard, so it replaces what the clipboard held.
    QApplication::clipboard()->setImage(image);
    edit_->paste();
}

// On the editor's own status line: the main window's is out of sight behind this modal window.
void RtfEditorWindow::notAvailable() {
    QApplication::beep();
    // The message shows for 8000 milliseconds.
    status_->showMessage(q(kivo::tr(Msg::strrstrFunctionNotAvailableYet)), 8000);
}

// ------------------------------------------------------------------ showing the selection

void RtfEditorWindow::showSelection() {
    // Set for the whole method so the handlers that setting the buttons and boxes fires make no
    // edits.
    showing_ = true;
    const QTextCursor c = edit_->textCursor();
    const QTextCharFormat f = edit_->currentCharFormat();
    const QTextBlockFormat b = c.blockFormat();
    // The ruler gets points: first line is the text indent, left is the margin less that indent.
    // Left margin 48 pixels and text indent 16 give first 12 and left 24. Its ends are the
    // editor's edges inside the document margin.
    ruler_->setIndents({static_cast<int>(b.textIndent() / pixelsPerPoint),
                        static_cast<int>((b.leftMargin() - b.textIndent()) / pixelsPerPoint),
                        static_cast<int>(b.rightMargin() / pixelsPerPoint)},
                       edit_->geometry().left() + static_cast<int>(edit_->document()->documentMargin()),
                       edit_->geometry().right() - static_cast<int>(edit_->document()->documentMargin()));
    action("BoldButton")->setChecked(f.fontWeight() >= QFont::Bold);
    action("ItalicButton")->setChecked(f.fontItalic());
    action("UnderlineButton")->setChecked(f.fontUnderline());
    action("BulletsButton")->setChecked(c.currentList() != nullptr);
    action("SuperscriptButton")->setChecked(f.verticalAlignment() == QTextCharFormat::AlignSuperScript);
    action("SubscriptButton")->setChecked(f.verticalAlignment() == QTextCharFormat::AlignSubScript);
    action("FormatProtectedItem")->setChecked(f.boolProperty(memo::text_property::protect));
    action("FormatDisabledItem")->setChecked(f.boolProperty(memo::text_property::disabled));
    action("FormatHiddenItem")->setChecked(f.boolProperty(memo::text_property::hidden));
    const Qt::Alignment a = b.alignment();
    // Same order as the paragraph dialog: right, then centre, else left; the exclusive group
    // unchecks the others.
    action(a & Qt::AlignRight     ? "RightAlign"
           : a & Qt::AlignHCenter ? "CenterAlign"
                                  : "LeftAlign")
        ->setChecked(true);
    const QStringList families = f.fontFamilies().toStringList();
    // A format that names no family or size leaves the boxes showing their previous values.
    if (!families.isEmpty()) fontName_->setCurrentFont(QFont(families.front()));
    if (f.fontPointSize() > 0) fontSize_->setEditText(QString::number(static_cast<int>(f.fontPointSize())));
    // Both count from 1; the line is the paragraph number, not a wrapped screen line.
    const int line = c.blockNumber() + 1, column = c.positionInBlock() + 1;
    position_->setText(q(memo_editor::lineColText(line, column)));
    const bool selected = c.hasSelection();
    // Copy, Cut and Save Selected need a selection; Cut also needs an editable memo.
    action("EditCopyItem")->setEnabled(selected);
    action("EditCutItem")->setEnabled(selected && !edit_->isReadOnly());
    action("FileSaveSelItem")->setEnabled(selected);
    action("EditObjPropsItem")->setEnabled(false); // objects are shown, not edited
    showing_ = false;
}

void RtfEditorWindow::undoKind(int kind) {
    // Stored so textChanged names this kind in the undo and redo captions.
    undoKind_ = kind;
    textChanged();
}

void RtfEditorWindow::textChanged() {
    QTextDocument* doc = edit_->document();
    // The label is empty when the document is unchanged.
    modifiedLabel_->setText(doc->isModified() ? q(kivo::tr(Msg::strrstrModified)) : QString());
    const auto kind = static_cast<memo_editor::UndoKind>(undoKind_);
    QAction* undo = action("EditUndoItem");
    QAction* redo = action("EditRedoItem");
    undo->setEnabled(doc->isUndoAvailable() && !edit_->isReadOnly());
    redo->setEnabled(doc->isRedoAvailable() && !edit_->isReadOnly());
    // Undo and redo both use the last recorded kind; a command with nothing to undo or redo gets
    // the caption for an unknown kind.
    undo->setText(
        q(memo_editor::undoCaption(doc->isUndoAvailable() ? kind : memo_editor::UndoKind::Unknown)));
    redo->setText(
        q(memo_editor::redoCaption(doc->isRedoAvailable() ? kind : memo_editor::UndoKind::Unknown)));
    // Paste and Paste Special need an editable memo and clipboard content the editor accepts.
    const bool canPaste = !edit_->isReadOnly() && edit_->canPaste();
    action("EditPasteItem")->setEnabled(canPaste);
    action("EditPasteSpecialItem")->setEnabled(canPaste);
}

} // namespace kivo
