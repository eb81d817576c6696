/*
 * Drives the rich-text memo editor window the way a user would: through its editor widget, its
 * named actions and its status bar. Tests that need the window shown modally, as
 * memo_editing::editRecordMemo shows it, queue their keystrokes with whileShown before that call.
 * The queued steps then run inside the modal loop and end by triggering a File action. Records
 * come from a catalogue dataset made for the test, with change logging off. Each editor window
 * lives in its own block, so it is gone before the next one is made.
 */
#include "../../../support/record_rows.h"
#include "../../app/qt_application.h"
#include "client/app/language.h"
#include "client/app/platform.h"
#include "client/data/memo_stencil.h"
#include "client/memo/memo_codec.h"
#include "client/memo/memo_editing.h"
#include "client/memo/qt/protected_text_edit.h"
#include "client/memo/qt/rich_text_document.h"
#include "client/memo/qt/rtf_editor_window.h"
#include "client/memo/qt/stencil_window.h"
#include "client/memo/rtf_reader.h"
#include "client/memo/rtf_writer.h"
#include "common/catalogue_schema.h"
#include "common/dataset.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QStatusBar>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>
#include <gtest/gtest.h>

namespace kivo::testing {
namespace {

// One paragraph in which only "KEEP" lies in a \protect group, so its plain text is "Before KEEP
// after." and every edit around the group can be checked against that string.
const char* const protectedMemo = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}"
                                  "\\pard Before {\\protect KEEP} after.\\par}";

// Records each URL the editor hands to the shell and reports success, so a test can see which
// links got through without anything being opened.
struct RecordingShell : ShellOpener {
    std::vector<std::string> opened;
    bool openUrl(const std::string& url) override {
        opened.push_back(url);
        return true;
    }
};

// Makes sure a Qt application exists before any widget of a test is built.
class RtfEditorTest : public ::testing::Test {
protected:
    RtfEditorTest() { kivo::test::qtApplication(); }
    // Runs the user's steps while the editor is shown modally, then closes it with the action.
    static void whileShown(RtfEditorWindow& w, std::function<void()> steps, const char* closeWith) {
        // A zero-delay timer fires only once an event loop runs, which here is the modal loop of
        // whatever shows w next; w is captured by reference, so it must outlive that loop.
        QTimer::singleShot(0, &w, [&w, steps = std::move(steps), closeWith] {
            steps();
            w.action(closeWith)->trigger();
        });
    }
    // Moves the editor's own text cursor and then sends key events, so the typing goes through the
    // editor's key handling, and with it the protection checks, rather than being inserted into
    // the document directly.
    static void typeAt(RtfEditorWindow& w, int position, const QString& text) {
        QTextCursor c = w.editor()->textCursor();
        c.setPosition(position);
        w.editor()->setTextCursor(c);
        QTest::keyClicks(w.editor(), text);
    }
    // Gives -1 when the text is not there.
    static int positionOf(RtfEditorWindow& w, const QString& text) {
        return static_cast<int>(w.editor()->toPlainText().indexOf(text));
    }
};

// Every edit attempt below aims at the protected word, and all of them together must leave the
// text exactly as loaded, which the check after replaceAll confirms.
TEST_F(RtfEditorTest, ProtectedTextSurvivesTypingDeletingCuttingAndReplacing) {
    RtfEditorWindow w;
    w.load(protectedMemo);
    ASSERT_EQ(w.editor()->toPlainText(), "Before KEEP after.");
    // The caret sits between K and EEP, inside the protected group.
    typeAt(w, positionOf(w, "EEP"), "x");
    QTest::keyClick(w.editor(), Qt::Key_Backspace); // the K before the caret
    QTextCursor c = w.editor()->textCursor();
    c.setPosition(positionOf(w, "KEEP"));
    w.editor()->setTextCursor(c);
    // Delete at the first letter of KEEP.
    QTest::keyClick(w.editor(), Qt::Key_Delete);
    c.setPosition(0);
    // The selection runs from the start into KEEP, so it mixes free and protected text; cutting
    // and typing over it both leave the whole selection, "Before " included, in place.
    c.setPosition(positionOf(w, "EP"), QTextCursor::KeepAnchor);
    w.editor()->setTextCursor(c);
    EXPECT_FALSE(w.editor()->cutUnlessProtected());
    QTest::keyClicks(w.editor(), "y"); // typing over a selection that holds protected text
    // The return value is the number of replacements made.
    EXPECT_EQ(w.replaceAll("KEEP", "gone"), 0);
    EXPECT_EQ(w.editor()->toPlainText(), "Before KEEP after.");

    // Typed right after the protected text: allowed, and not protected itself.
    typeAt(w, positionOf(w, " after"), "!");
    EXPECT_EQ(w.editor()->toPlainText(), "Before KEEP! after.");
    typeAt(w, positionOf(w, "!") + 1, "?");
    EXPECT_EQ(w.editor()->toPlainText(), "Before KEEP!? after.");
    // The file stays protected when written.
    const memo::Document back = memo::readRtf(w.richText());
    ASSERT_EQ(back.paragraphs.size(), 1u);
    bool protectedKeep = false;
    // Only a run whose text is exactly "KEEP" sets the flag, so if "!" or "?" had joined the
    // protected run the check would fail.
    for (const auto& run : back.paragraphs[0].runs)
        if (const auto* t = std::get_if<memo::TextRun>(&run); t && t->text == "KEEP")
            protectedKeep = t->format.protect;
    EXPECT_TRUE(protectedKeep);
}

// With 4 as the second argument a cancelled edit returns false and stores nothing; with 3, Exit
// stores the typed text; with 2 the editor comes up read only, the typing changes nothing and
// false is returned.
TEST_F(RtfEditorTest, ExitSavesCancelNeverChangesAndReadOnlyUsersCannotEdit) {
    auto records = catalogue::createDataset(catalogue::recordTable());
    records->setLogChanges(false);
    startRecord(*records, 3, 1, "Pumps");
    // The memo starts as plain text, so a saved edit also turns it into rich text, which
    // isRichText checks below.
    records->setValue("MEMO", memo::encode("plain words"));
    records->post();
    {
        RtfEditorWindow w;
        // whileShown must come before editRecordMemo, because showing the window modally is what
        // runs the queued steps.
        whileShown(
            w, [&] { typeAt(w, 0, "More "); }, "FileCancelItem");
        EXPECT_FALSE(memo_editing::editRecordMemo(*records, 4, w));
        EXPECT_EQ(memo::decode(records->value("MEMO").toString()), "plain words");
        // The title is the record's title field.
        EXPECT_EQ(w.windowTitle(), "Pumps");
    }
    {
        RtfEditorWindow w;
        whileShown(
            w, [&] { typeAt(w, 0, "More "); }, "FileExitItem");
        EXPECT_TRUE(memo_editing::editRecordMemo(*records, 3, w));
        const std::string stored = memo::decode(records->value("MEMO").toString());
        EXPECT_TRUE(memo::isRichText(stored));
        // "More " was typed at position 0, ahead of the old words.
        EXPECT_NE(stored.find("More plain words"), std::string::npos);
    }
    {
        RtfEditorWindow w;
        bool readOnly = false;
        whileShown(
            w,
            [&] {
                readOnly = w.editor()->isReadOnly();
                typeAt(w, 0, "Not ");
            },
            "FileExitItem");
        // This is read after the first two blocks, so it holds the rich text that Exit saved.
        const std::string before = records->value("MEMO").toString();
        EXPECT_FALSE(memo_editing::editRecordMemo(*records, 2, w));
        EXPECT_TRUE(readOnly);
        EXPECT_EQ(records->value("MEMO").toString(), before);
    }
}

TEST_F(RtfEditorTest, TheStatusBarUndoCaptionsAndLinksFollowTheText) {
    RecordingShell shell;
    RtfEditorWindow w(nullptr, &shell);
    w.load("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\pard one\\par two "
           "{\\field{\\*\\fldinst HYPERLINK \"https://example.org\"}{\\fldrslt site}}\\par}");
    // The first label in the status bar shows the caret position.
    auto* position = w.statusBar()->findChildren<QLabel*>().value(0);
    ASSERT_NE(position, nullptr);
    // After loading, the caret is at the start of the text.
    EXPECT_EQ(position->text(), "Line:   1  Col:   1");
    typeAt(w, positionOf(w, "two") + 3, "!");
    // "!" typed after "two" on the second paragraph leaves the caret after four characters;
    // columns count from 1, so this reads column 5.
    EXPECT_EQ(position->text(), "Line:   2  Col:   5");
    EXPECT_EQ(w.action("EditUndoItem")->text(), "&Undo typing");
    EXPECT_TRUE(w.modified());
    // Copy stays off while nothing is selected.
    EXPECT_FALSE(w.action("EditCopyItem")->isEnabled());

    // Only the https link reaches the shell; onLinkClicked turns the file: URL away.
    w.editor()->onLinkClicked("https://example.org");
    w.editor()->onLinkClicked("file:///etc/passwd");
    EXPECT_EQ(shell.opened, (std::vector<std::string>{"https://example.org"}));
}

// The editor speaks the program's language, and what it cannot do it says on its own status line (the
// main window's is out of sight behind it).
TEST_F(RtfEditorTest, MenusAndWarningsAreInTheProgramsLanguageInTheEditorItself) {
    // The language is set before the window is built, and the window's menus, tool tips, undo
    // captions and notices are expected in German.
    LanguageModule language;
    language.setLanguage(Language::German);
    RtfEditorWindow w(nullptr);
    EXPECT_EQ(w.findChild<QMenu*>("FileMenu")->title(), "&Datei");
    EXPECT_EQ(w.findChild<QMenu*>("FormatMenu")->title(), "F&ormat");
    EXPECT_EQ(w.action("EditFindItem")->text(), "&Suchen...");
    EXPECT_EQ(w.action("BoldButton")->toolTip(),
              "Fett (" + QKeySequence(QKeySequence::Bold).toString(QKeySequence::NativeText) + ")");
    EXPECT_FALSE(w.action("BoldButton")->icon().isNull());
    w.load("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\pard one\\par}");
    typeAt(w, 3, "!");
    EXPECT_EQ(w.action("EditUndoItem")->text(), QString::fromUtf8("&Rückgängig Eingabe"));
    // An action with nothing behind it puts its notice on the editor's own status bar.
    w.action("InsertObjectItem")->trigger();
    EXPECT_EQ(w.statusBar()->currentMessage(), QString::fromUtf8("Diese Funktion ist noch nicht verfügbar"));
}

// The editor must give back the paragraphs that a direct read of the same input gives. normalize
// on both sides removes differences in how runs are split. Font and colour tables are not
// compared.
TEST_F(RtfEditorTest, AReadDocumentComesBackFromTheEditorUnchanged) {
    const char* const inputs[] = {
        protectedMemo,
        "{\\rtf1\\ansi\\ansicpg1253\\deff0{\\fonttbl{\\f0\\fnil\\fcharset161 Arial;}{\\f1\\fnil\\fcharset2 "
        "Symbol;}}{\\colortbl ;\\red255\\green0\\blue0;}\\viewkind4\\uc1\\pard\\cf1\\b\\f0\\fs20 "
        "\\'c1\\'e8\\'de\\'ed\\'e1\\cf0\\b0\\par{\\pntext\\f1\\'b7\\tab}{\\*\\pn\\pnlvlblt\\pnf1\\pnindent0{"
        "\\pntxtb\\'b7}}\\fi-360\\li720 item\\par\\pard\\qc centred {\\v hidden} \\i end\\par}",
        "{\\rtf1\\ansi{\\fonttbl{\\f0 Times;}}\\pard\\sb120\\sa60\\sl360\\slmult1 x\\super 2\\nosupersub  "
        "and "
        "{\\highlight0 y}\\par}",
    };
    for (const char* input : inputs) {
        SCOPED_TRACE(input);
        memo::Document model = memo::readRtf(input);
        memo::normalize(model);
        RtfEditorWindow w;
        w.load(input);
        memo::Document back = memo::readRtf(w.richText());
        memo::normalize(back);
        EXPECT_EQ(back.paragraphs, model.paragraphs);
    }
}

// applyStencil fills %RECNO% with 7, %TITLE% with the record's title and %AUTHOR% with ORIGINATOR,
// and leaves %DATE% empty here; editStencil hands the stencil text to the callback and takes back
// what the callback writes.
TEST_F(RtfEditorTest, TheStencilWindowFillsTheStencilAndEditsItThroughTheEditor) {
    auto records = catalogue::createDataset(catalogue::recordTable());
    records->setLogChanges(false);
    startRecord(*records, 3, 7, "Pumps");
    records->setValue("ORIGINATOR", "ann");
    records->post();
    MemoStencil stencil;
    stencil.loadFor(3, "");
    int edits = 0;
    // The callback counts its calls and returns edited text with true; the window stores that text
    // in the stencil and marks it modified.
    StencilWindow w(stencil, *records, [&](const std::string& text, std::string& edited) {
        ++edits;
        edited = "Imported: " + text;
        return true;
    });
    EXPECT_EQ(w.windowTitle(), "KIVO! MemoStencil Test - Editor");
    EXPECT_EQ(w.fieldBox(0)->text(), "0");
    EXPECT_EQ(w.fieldBox(2)->text(), "Pumps");
    EXPECT_EQ(w.stencilBox()->toPlainText(), "#%RECNO%: %TITLE%, %AUTHOR%, %DATE%");
    EXPECT_FALSE(w.stencilBox()->isReadOnly());
    w.applyStencil();
    EXPECT_EQ(w.resultBox()->toPlainText(), "#7: Pumps, ann, ");
    w.editStencil();
    EXPECT_EQ(edits, 1);
    EXPECT_EQ(stencil.text(), "Imported: #%RECNO%: %TITLE%, %AUTHOR%, %DATE%");
    EXPECT_TRUE(stencil.modified());
}

} // namespace
} // namespace kivo::testing
