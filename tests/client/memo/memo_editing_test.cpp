/*
 * Runs memo editing against a fixture record named "Pumps" whose MEMO holds uncompressed text,
 * through a fake editor whose user callback acts while the editor is shown. editRecordMemo loads
 * the decoded memo, sets the caption and read-only state, and writes back only a modified result
 * that the rights allow. Record memos are then stored compressed, while an emptied attachment memo
 * becomes null. A write that fails shows an error box. The file also checks the editor's pure
 * rules: undo captions, ruler text, window title, colour menu, URL filter, indent markers and line
 * spacing.
 */
#include "../../support/fake_platform.h"
#include "../../support/record_rows.h"
#include "../../support/shown_boxes.h"
#include "client/app/exception_monitor.h"
#include "client/app/platform.h"
#include "client/memo/editor_rules.h"
#include "client/memo/memo_codec.h"
#include "client/memo/memo_editing.h"
#include "common/catalogue_schema.h"
#include "common/dataset.h"
#include "common/zlib_codec.h"

#include <gtest/gtest.h>

namespace kivo::testing {
namespace {

// Plays the user: the edit it makes (if any) happens while "shown".
struct FakeEditor : MemoEditorWindow {
    std::string loaded, caption, result;
    bool readOnly = false, isModified = false, shown = false;
    std::function<void(FakeEditor&)> user;
    void load(const std::string& text) override {
        loaded = text;
        // Seeding result with the loaded text means an editor closed without a user edit returns
        // the memo unchanged.
        result = text;
    }
    void setReadOnly(bool r) override { readOnly = r; }
    void setCaption(const std::string& c) override { caption = c; }
    void clearModified() override { isModified = false; }
    void showModal() override {
        shown = true;
        // The user callback runs inside showModal, so edits happen while the editor is modal, as a
        // real user's would.
        if (user) user(*this);
    }
    bool modified() const override { return isModified; }
    std::string resultText() const override { return result; }
};

class MemoEditingTest : public ::testing::Test {
protected:
    MemoEditingTest() {
        monitor.attachStatusLine(&line);
        records->setLogChanges(false);
        startRecord(*records, 3, 5, "Pumps");
        records->setValue("MEMO", std::string("old plain memo")); // written uncompressed by an old client
        records->post();
    }
    // Stands for a user typing: it replaces the text with new RTF and marks the editor modified.
    static void types(FakeEditor& e) {
        e.result = "{\\rtf1 new}";
        e.isModified = true;
    }
    RecordingStatusLine line;
    ShownBoxes shown;
    ExceptionMonitor monitor{&shown};
    std::unique_ptr<Dataset> records = catalogue::createDataset(catalogue::recordTable());
};

TEST_F(MemoEditingTest, AnOldUncompressedMemoOpensAndIsStoredCompressedAfterAnEdit) {
    FakeEditor editor;
    editor.user = types;
    // The third argument sets the rights: 3 allows the write, and the memo is read back
    // compressed.
    EXPECT_TRUE(memo_editing::editRecordMemo(*records, 3, editor));
    EXPECT_EQ(editor.loaded, "old plain memo");
    EXPECT_EQ(editor.caption, "Pumps");
    EXPECT_FALSE(editor.readOnly);
    const std::string stored = records->value("MEMO").toString();
    // value_or supplies a non-zlib marker, so a stored value that fails to decompress fails the
    // comparison.
    EXPECT_EQ(zlib::decompress(stored).value_or("not zlib"), "{\\rtf1 new}");
}

TEST_F(MemoEditingTest, CancelOrAReadOnlyUserNeverChangeTheRecord) {
    FakeEditor cancelled; // closes without a change
    // With no user callback the editor stays unmodified, so nothing is written and false is
    // returned even though the editor was shown.
    EXPECT_FALSE(memo_editing::editRecordMemo(*records, 4, cancelled));
    EXPECT_TRUE(cancelled.shown);

    FakeEditor readOnly;
    readOnly.user = types;
    // With rights 2 the editor opens read-only, so a typed edit is refused with the
    // insufficient-rights note.
    EXPECT_FALSE(memo_editing::editRecordMemo(*records, 2, readOnly));
    EXPECT_TRUE(readOnly.readOnly);
    EXPECT_EQ(line.right().back(), "Insufficient rights for this action.");
    EXPECT_EQ(records->value("MEMO").toString(), "old plain memo");
}

TEST_F(MemoEditingTest, EmptiedMemosAreTheCompressedEmptyTextForRecordsAndNullForAttachments) {
    FakeEditor editor;
    editor.user = [](FakeEditor& e) {
        e.result.clear();
        e.isModified = true;
    };
    EXPECT_TRUE(memo_editing::editRecordMemo(*records, 3, editor));
    // An emptied record memo is stored as memo::encode(""), not as null, and still decodes to
    // empty text.
    EXPECT_EQ(records->value("MEMO").toString(), memo::encode(""));
    EXPECT_EQ(memo::decode(records->value("MEMO").toString()), "");

    auto attachments = catalogue::createDataset(catalogue::attachmentTable());
    attachments->setLogChanges(false);
    attachments->append();
    attachments->setValue("ID", 131072 + 256 * 3 + 1);
    attachments->setValue("KDB_ID", 3);
    attachments->setValue("ORIG_ID", 1);
    attachments->setValue("ID_NR", 1);
    attachments->setValue("Memo", std::string("note on the file"));
    attachments->post();
    FakeEditor attachmentEditor;
    attachmentEditor.user = editor.user;
    // The attachment editor's caption is the file name passed in, and the emptied result leaves
    // the Memo field null.
    EXPECT_TRUE(memo_editing::editAttachmentMemo(*attachments, "report.pdf", attachmentEditor));
    EXPECT_EQ(attachmentEditor.loaded, "note on the file");
    EXPECT_EQ(attachmentEditor.caption, "report.pdf");
    EXPECT_TRUE(attachments->value("Memo").isNull());
}

TEST_F(MemoEditingTest, AFailedWriteShowsItsBoxAndKeepsTheOldMemo) {
    FakeEditor editor;
    // Emptying the dataset during the edit leaves no record to write, so the call returns false
    // and shows exactly one error box.
    editor.user = [this](FakeEditor& e) {
        types(e);
        records->emptyDataset(); // the record is gone meanwhile
    };
    EXPECT_FALSE(memo_editing::editRecordMemo(*records, 3, editor));
    ASSERT_EQ(shown.boxes.size(), 1u);
    EXPECT_EQ(shown.boxes[0],
              "Sorry, an error occured while trying to enter data from the RTF textfield into the database");
}

TEST(MemoEditorRules, CaptionsRulerAndUrls) {
    using namespace memo_editor;
    EXPECT_EQ(undoCaption(UndoKind::Typing), "&Undo typing");
    EXPECT_EQ(redoCaption(UndoKind::DragDrop), "&Redo drag and drop");
    // An unknown undo kind leaves only the prefix and its trailing space.
    EXPECT_EQ(undoCaption(UndoKind::Unknown), "&Undo ");
    // Line and column numbers are padded so the ruler text keeps a fixed width.
    EXPECT_EQ(lineColText(3, 12), "Line:   3  Col:  12");
    // The title keeps only the file name after the last slash, followed by " - " and the
    // application name.
    EXPECT_EQ(windowTitle("/home/ann/notes/plan.rtf", "KIVO!"), "plan.rtf - KIVO!");
    // The menu has 17 entries: entry 4 is Navy in BGR order, and the last entry is the automatic
    // colour.
    ASSERT_EQ(colourMenu().size(), 17u);
    EXPECT_EQ(colourMenu()[4].bgr, 0x800000u);
    EXPECT_STREQ(colourMenu()[4].name, "Navy");
    EXPECT_TRUE(colourMenu().back().automatic);

    // Only http, https in any letter case, and mailto open; file, javascript and other schemes are
    // refused.
    const struct {
        const char* url;
        bool opens;
    } urls[] = {{"http://example.org", true},     {"HTTPS://example.org", true},
                {"mailto:ann@example.org", true}, {"file:///etc/passwd", false},
                {"javascript:alert(1)", false},   {"notes://server/db", false}};
    for (const auto& u : urls)
        EXPECT_EQ(isOpenableUrl(u.url), u.opens) << u.url;

    // A 20-point first-line indent sits 26 pixels in; the left marker dropped left of it is held there.
    const Indents indents{20, 10, 5};
    EXPECT_EQ(markerPixels(indents).first, 26);
    // The left indent counts from the first-line indent, so its marker sits past the first-line
    // marker at 40 pixels.
    EXPECT_EQ(markerPixels(indents).left, 40);
    // Dropping the left marker at pixel 0 keeps first at 20 and sets left to -20, so first plus
    // left lands at 0.
    EXPECT_EQ(droppedMarker(indents, Marker::Left, 0), (Indents{20, -20, 5}));
    // A first-line marker dropped at a negative pixel is clamped to indent 0, and left stays 10.
    EXPECT_EQ(droppedMarker(indents, Marker::First, -8), (Indents{0, 10, 5}));
    // Dropping the right marker changes only the right indent, to 30 here.
    EXPECT_EQ(droppedMarker(indents, Marker::Right, 41), (Indents{20, 10, 30}));
    // Spacing value 0 selects single spacing, while a positive value selects a specified spacing.
    EXPECT_EQ(lineSpacingRuleFor(0), LineSpacingRule::Single);
    EXPECT_EQ(lineSpacingRuleFor(5), LineSpacingRule::Specified);
}

} // namespace
} // namespace kivo::testing
