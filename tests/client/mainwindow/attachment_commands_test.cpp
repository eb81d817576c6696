/*
 * Tests AttachmentCommands without a real desktop: FakeShell records every open request and
 * answers from the real file system, FakeView hands back preset file and folder choices and
 * records what the commands show, and FixedQuestions gives one preset answer to every question.
 * Each test gets its own temporary folder holding docs/a.txt and an empty alternate folder, two
 * records in catalogue kdb, and a fresh AttachmentCommands object whose substitute folder is that
 * alternate folder. Warnings are read from the right-hand part of the recording status line and
 * error boxes from ShownBoxes through the ExceptionMonitor. The attachment indicator is read from
 * the AMPEL column of the current attachment row.
 */
#include "../../support/catalogue_module.h"
#include "../../support/fake_platform.h"
#include "../../support/shown_boxes.h"
#include "client/app/exception_monitor.h"
#include "client/app/format.h"
#include "client/app/language.h"
#include "client/attachments/path_mapper.h"
#include "client/attachments/shell.h"
#include "client/mainwindow/attachment_commands.h"
#include "client/mainwindow/catalogue_switch.h"
#include "client/tree/kivo_clipboard.h"
#include "common/composite_id.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace kivo {
namespace {

namespace fs = std::filesystem;

// Records the file name and working folder of each open request. A file counts as opened only if
// it exists in that folder, so a test decides the outcome by moving or deleting files.
struct FakeShell : Shell {
    std::vector<std::pair<std::string, std::string>> files; // name, working folder
    std::vector<std::string> folders, addresses;
    ShellAnswer openFile(const std::string& fileName, const std::string& workingFolder) override {
        files.emplace_back(fileName, workingFolder);
        return fs::exists(fs::path(workingFolder) / fileName) ? ShellAnswer::Opened
                                                              : ShellAnswer::FileNotFound;
    }
    // Answers true only for an existing directory, so a folder that is gone reads as a failed
    // open.
    bool openFolder(const std::string& folder) override {
        folders.push_back(folder);
        return fs::is_directory(folder);
    }
    // Every web address is accepted; the test only checks which address arrived.
    bool openWebAddress(const std::string& address) override {
        addresses.push_back(address);
        return true;
    }
};

// Returns the preset file and folder answers and keeps the last count text, substitute-folder
// label and read-only flag the commands set.
struct FakeView : AttachmentView {
    std::string fileAnswer, folderAnswer;
    int folderQuestions = 0;
    std::string count, label;
    bool readOnly = false;
    std::string chooseAttachFile(const std::string&) override { return fileAnswer; }
    // Counts folder questions, so the mail test can check that two mails dropped together cause
    // one question and not two. An empty folderAnswer acts as a cancelled choice.
    std::string chooseFolder(const std::string&, const std::vector<std::string>&) override {
        ++folderQuestions;
        return folderAnswer;
    }
    void attachmentsChanged() override {}
    void setAttachmentsReadOnly(bool on) override { readOnly = on; }
    void setAttachmentCount(const std::string& text) override { count = text; }
    void setSubstituteFolderLabel(const std::string& text) override { label = text; }
    void setBusy(bool) override {}
};

// Every question is recorded and gets the same preset answer, which a test sets before the call.
// The second argument is ignored.
struct FixedQuestions : Questions {
    Answer answer = Answer::Yes;
    std::vector<std::string> asked;
    Answer ask(const std::string& text, bool) override {
        asked.push_back(text);
        return answer;
    }
};

constexpr int kdb = 1;
// Composes a record id from kdb, 1 and nr, matching the ORIG_ID 1 given to the records in SetUp;
// rid(2) is the id of the record with ID_NR 2.
std::int32_t rid(int nr) {
    return composeId(kdb, 1, nr);
}

// The catalogue module, making attachment and link keys as the team module does.
struct Module : testing::CatalogueModule {
    // Rows of the table compared against cdsAttach get the plain number as ID. Any other table
    // gets an id composed from kdb, 2 and the number, plus ORIG_ID 2 and ID_NR.
    void setNewRowKeys(std::int32_t number, Dataset& table) override {
        // Compared by address, so only that exact dataset object takes the short-key branch.
        const bool link = &table == t.cdsAttach.get();
        table.setValue("ID", link ? number : composeId(kdb, 2, number));
        table.setValue("KDB_ID", kdb);
        if (link) return;
        table.setValue("ORIG_ID", 2);
        table.setValue("ID_NR", number);
    }
};

class AttachmentCommandsTest : public ::testing::Test {
protected:
    // The monitor is attached to the status line first, so any warning raised during the setup
    // already lands in line.
    void SetUp() override {
        monitor.attachStatusLine(&line);
        // The folder is named after the running test so tests never share files, and it is wiped
        // first so files left by an aborted earlier run cannot change the result.
        root = fs::temp_directory_path() /
               ("kivo-attm-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(root);
        fs::create_directories(root / "docs");
        fs::create_directories(root / "alternate");
        std::ofstream(root / "docs" / "a.txt") << "a";
        // Two records with ID_NR 1 and 2 and topics "Record 1" and "Record 2"; each is posted
        // before the next append.
        for (int nr : {1, 2}) {
            Dataset& r = m.recordTable();
            r.append();
            r.setValue("ID", rid(nr));
            r.setValue("KDB_ID", kdb);
            r.setValue("ORIG_ID", 1);
            r.setValue("STATUS", 0);
            r.setValue("ID_NR", nr);
            r.setValue("TOPIC", "Record " + std::to_string(nr));
            r.post();
        }
        m.setDefaultOrder();
        // Moves to the first row in the default order, so every test starts on a known current
        // record.
        m.recordTable().first();
        // The commands keep references to fixture members. Because c is declared last it is
        // destroyed first, before anything it refers to.
        c = std::make_unique<AttachmentCommands>(m, mapper, shell, view, questions, timers);
        // Sets the substitute folder to the existing alternate folder with false as the second
        // argument, so setup itself shows no warning.
        c->setSubstituteFolder((root / "alternate").string(), false);
    }
    void TearDown() override { fs::remove_all(root); }

    // Carries a trailing slash, the folder form the tests expect back from the commands.
    std::string docs() const { return (root / "docs").string() + "/"; }
    // Returns a reference, so when nothing was written it falls back to a static empty string that
    // outlives the call.
    const std::string& lastWarning() const {
        static const std::string none;
        return line.right().empty() ? none : line.right().back();
    }
    std::int64_t indicator() { return m.attachmentTable().value("AMPEL").toInt(); }
    bool attach(const std::string& path, const std::string& note = "") {
        return c->attachWithNote(path, note);
    }

    Module m;
    KivoMapper mapper;
    FakeShell shell;
    FakeView view;
    FixedQuestions questions;
    testing::ManualTimers timers;
    testing::ShownBoxes boxes;
    // Declared after boxes, so the pointer handed to the monitor already points to a constructed
    // object.
    ExceptionMonitor monitor{&boxes};
    testing::RecordingStatusLine line;
    std::unique_ptr<AttachmentCommands> c;
    fs::path root;
};

// AMPEL reads 2 when the file is found at its stored path, 4 when it is found only in the
// substitute folder, and 1 when it is found nowhere.
TEST_F(AttachmentCommandsTest, OpeningFindsTheFileWhereItIsAndTheIndicatorSaysWhere) {
    ASSERT_TRUE(attach(docs() + "a.txt"));
    EXPECT_EQ(view.count, formatMessage(tr(Msg::strrstrAttachmentCount), 1));
    c->open();
    ASSERT_EQ(shell.files.size(), 1u);
    // The shell receives the bare file name, with the folder passed separately as the working
    // folder.
    EXPECT_EQ(shell.files.back().first, "a.txt");
    EXPECT_EQ(indicator(), 2);

    // Moved to the substitute folder: found there.
    fs::rename(root / "docs" / "a.txt", root / "alternate" / "a.txt");
    c->open();
    ASSERT_EQ(shell.files.size(), 2u);
    EXPECT_EQ(fs::path(shell.files.back().second), fs::path((root / "alternate").string() + "/"));
    EXPECT_EQ(indicator(), 4);
    // hintFor depends on the column: AMPEL names the substitute folder, FILEPATH gives the full
    // path inside it, and NOTE gives no hint.
    EXPECT_EQ(c->hintFor("AMPEL", 4, docs(), "a.txt"),
              tr(Msg::strrstrHintAlternatePath) + (root / "alternate").string() + "/");
    EXPECT_EQ(c->hintFor("FILEPATH", 4, docs(), "a.txt"), (root / "alternate" / "a.txt").string());
    EXPECT_EQ(c->hintFor("NOTE", 4, docs(), "a.txt"), "");

    // Gone everywhere: not opened, marked not found.
    fs::remove(root / "alternate" / "a.txt");
    // A missing file never reaches the shell, so the shell's call count stays at 2.
    c->open();
    EXPECT_EQ(shell.files.size(), 2u);
    EXPECT_EQ(indicator(), 1);
}

TEST_F(AttachmentCommandsTest, LinksOpenByTheirKindAndUnknownConnectorsLeaveTheIndicator) {
    // A web address goes to openWebAddress unchanged, with its letter case kept.
    ASSERT_TRUE(attach("https://Example.org/Path/A.html"));
    c->open();
    EXPECT_EQ(shell.addresses, (std::vector<std::string>{"https://Example.org/Path/A.html"}));

    // This connector is not handled: opening it only warns that the function is not available, and
    // AMPEL keeps its earlier value.
    ASSERT_TRUE(attach("NOTES://local\\85255F53006D6ADD\\_.7D7C6B5A"));
    const std::int64_t before = indicator();
    c->open();
    EXPECT_EQ(lastWarning(), "WARNING: " + tr(Msg::strrstrFunctionNotAvailableYet));
    EXPECT_EQ(indicator(), before);
}

TEST_F(AttachmentCommandsTest, RecordLinksMoveToTheirRecordOrAreMarkedNotFound) {
    c->dropRecord(rid(2), "Record 2", "/data/Cat");
    EXPECT_EQ(m.attachmentTable().value("FILEPATH").toString(), "kivo://cat\\");
    c->open();
    EXPECT_EQ(m.currentRecordId(), rid(2));

    m.locateRecord(rid(1));
    // A record cannot be linked to itself; the attempt only produces a warning.
    c->dropRecord(rid(1), "itself", "/data/Cat");
    EXPECT_EQ(lastWarning(), "WARNING: " + tr(Msg::strrstrCantAttachRecordToItself));

    // A link to a record id that does not exist warns that the attachment was not found and sets
    // AMPEL to 1.
    ASSERT_TRUE(attach("KIVO://Cat\\#999"));
    c->open();
    EXPECT_EQ(lastWarning(), "WARNING: " + tr(Msg::strrstrAttachmentNotFound));
    EXPECT_EQ(indicator(), 1);
}

TEST_F(AttachmentCommandsTest, WithoutAnAttachmentOpeningSaysNoneIsSelected) {
    c->open();
    EXPECT_EQ(lastWarning(), "WARNING: " + tr(Msg::strrstrNoAttachmentSelected));
    c->openFolder();
    EXPECT_EQ(lastWarning(), "WARNING: " + tr(Msg::strrstrNoAttachmentSelected));
    // With no attachment row, the view is either switched to read-only or the table is simply
    // empty.
    EXPECT_TRUE(view.readOnly || m.attachmentTable().isEmpty());
}

TEST_F(AttachmentCommandsTest, OpenFolderShowsTheFolderOrSaysItIsMissing) {
    ASSERT_TRUE(attach(docs() + "a.txt"));
    c->openFolder();
    // The shell gets the file's folder with its trailing slash; a missing folder ends in a "path
    // does not exist" warning.
    EXPECT_EQ(shell.folders, (std::vector<std::string>{docs()}));
    ASSERT_TRUE(attach((root / "gone").string() + "/b.txt"));
    c->openFolder();
    EXPECT_EQ(lastWarning(), "WARNING: " + tr(Msg::strrstrPathDoesNotExist));
}

TEST_F(AttachmentCommandsTest, DeleteHereAsksFirstAndDeleteEverywhereDoesNot) {
    ASSERT_TRUE(attach(docs() + "a.txt"));
    // A No answer makes deleteHere return false and keeps the row.
    questions.answer = Answer::No;
    EXPECT_FALSE(c->deleteHere(true));
    EXPECT_EQ(m.attachmentTable().rowCount(), 1);
    questions.answer = Answer::Yes;
    EXPECT_TRUE(c->deleteHere(true));
    EXPECT_EQ(questions.asked.size(), 2u);
    EXPECT_EQ(m.attachmentTable().rowCount(), 0);

    ASSERT_TRUE(attach(docs() + "a.txt"));
    m.locateRecord(rid(2));
    // The clipboard made here is a temporary that lives to the end of this statement. It is empty,
    // so with no text this paste is rejected as invalid.
    c->paste("", *std::make_unique<KivoClipboard>(), "Cat"); // nothing copied: invalid
    EXPECT_EQ(lastWarning(), "WARNING: " + tr(Msg::strrstrInvalidOperation));
    m.locateRecord(rid(1));
    // The attachment is copied on record 1 and pasted on record 2. The paste empties the
    // attachment clipboard and leaves two link rows, one per record.
    c->copy();
    m.locateRecord(rid(2));
    KivoClipboard branch;
    c->paste("", branch, "Cat");
    EXPECT_TRUE(c->attachmentClipboard().empty());
    EXPECT_EQ(m.linkTable().rowCount(), 2);
    // deleteEverywhere removes the attachment and both links without asking, so the question count
    // stays at 2.
    EXPECT_TRUE(c->deleteEverywhere());
    EXPECT_EQ(m.attachmentTable().rowCount(), 0);
    EXPECT_EQ(m.linkTable().rowCount(), 0);
    EXPECT_EQ(questions.asked.size(), 2u);
}

TEST_F(AttachmentCommandsTest, PastingTakesNotesLinksWebAddressesAndOneRecordOfTheBranchClipboard) {
    KivoClipboard branch;
    // The text inside the REM tag becomes the note.
    c->paste("<REPLICA 85255F53:006D6ADD>\n<REM>Minutes</REM>", branch, "Cat");
    EXPECT_EQ(m.attachmentTable().value("NOTE").toString(), "Minutes");
    // A pasted web address is stored without its scheme, with "URL" as the note.
    c->paste("https://Example.org/CaseMatters", branch, "Cat");
    EXPECT_EQ(m.attachmentTable().value("FILENAME").toString(), "Example.org/CaseMatters");
    EXPECT_EQ(m.attachmentTable().value("NOTE").toString(), "URL");

    BranchEntry record;
    record.leaf = true;
    record.value = rid(2);
    record.text = "Record 2";
    // assign resets the clipboard into Branch mode before the record entry is written, so the
    // paste sees exactly one leaf.
    branch.assign({}, KivoClipboard::Mode::Branch);
    branch.writeBranchEntry(record);
    c->paste("", branch, "/data/Cat");
    // A single record leaf becomes a record link with the leaf's text as its note. The same
    // "/data/Cat" gives a different path here than in dropRecord.
    EXPECT_EQ(m.attachmentTable().value("FILEPATH").toString(), "kivo://kdb cat\\");
    EXPECT_EQ(m.attachmentTable().value("NOTE").toString(), "Record 2");

    // The second write leaves two entries, and a paste then accepts none of them.
    branch.writeBranchEntry(record); // two items
    c->paste("", branch, "Cat");
    EXPECT_EQ(lastWarning(), "WARNING: " + tr(Msg::strrstrInvalidOperation));

    KivoClipboard self;
    record.value = rid(1);
    self.assign({}, KivoClipboard::Mode::Branch);
    self.writeBranchEntry(record);
    c->paste("", self, "Cat");
    EXPECT_EQ(lastWarning(), "WARNING: " + tr(Msg::strrstrCantAttachRecordToItself));
}

// Second argument false for every drop in this test.
TEST_F(AttachmentCommandsTest, DroppedAddressesAreUncheckedAndUnknownDropsSaySo) {
    DropData web;
    web.webAddress = "https://example.org/x";
    c->dropFromOutside(web, false);
    // A dropped web address gets the note "INTERNET" and AMPEL 0. The file drop below gets "no Doc
    // Info" and AMPEL 2 because a.txt exists.
    EXPECT_EQ(m.attachmentTable().value("NOTE").toString(), "INTERNET");
    EXPECT_EQ(indicator(), 0);

    DropData text;
    text.textLines = {"just text"};
    c->dropFromOutside(text, false);
    EXPECT_EQ(lastWarning(), "WARNING: " + tr(Msg::strrstrUnknownAttachmentType));

    DropData files;
    files.files = {docs() + "a.txt"};
    c->dropFromOutside(files, false);
    EXPECT_EQ(m.attachmentTable().value("NOTE").toString(), "no Doc Info");
    EXPECT_EQ(indicator(), 2);
}

TEST_F(AttachmentCommandsTest, DroppedMailsAreKeptAsFilesInOneChosenFolder) {
    DropData mails;
    const std::string mail =
        "From: Ann <ann@x.org>\r\nSubject: Budget/2027\r\nDate: Mon, 7 Dec 2026\r\n\r\nbody";
    mails.mails = {mail, mail};
    view.folderAnswer = ""; // cancelled: nothing is attached
    // Both mails cause a single folder question. Cancelling it attaches neither mail.
    c->dropFromOutside(mails, true);
    EXPECT_EQ(view.folderQuestions, 1);
    EXPECT_EQ(m.attachmentTable().rowCount(), 0);

    view.folderAnswer = (root / "docs").string();
    c->dropFromOutside(mails, true);
    EXPECT_EQ(view.folderQuestions, 2);
    EXPECT_EQ(m.attachmentTable().rowCount(), 2);
    // The file names come from the subject with the slash removed. The second mail with the same
    // subject gets " (2)" added instead of overwriting the first.
    EXPECT_TRUE(fs::exists(root / "docs" / "Budget2027.eml"));
    EXPECT_TRUE(fs::exists(root / "docs" / "Budget2027 (2).eml"));
    // The note is "Msg: " followed by the sender and the start of the Date header.
    EXPECT_EQ(m.attachmentTable().value("NOTE").toString(), "Msg: Ann <ann@x.org>, Mon,");
}

TEST_F(AttachmentCommandsTest, TheIndicatorCheckRunsOnlyForTheRecordThatIsStillCurrent) {
    ASSERT_TRUE(attach(docs() + "a.txt"));
    fs::remove(root / "docs" / "a.txt");
    // recordChanged does not check the indicator at once; it starts the timer with refreshDelayMs.
    c->recordChanged(rid(1));
    ASSERT_TRUE(timers.last->running());
    EXPECT_EQ(timers.last->interval(), AttachmentCommands::refreshDelayMs);
    c->recordChanged(rid(2)); // moved on: the tick for record 1 would be stale
    // By the time of this tick the current record is rid(2), so no check runs and AMPEL stays 2
    // even though the file is gone.
    timers.last->tick();
    EXPECT_EQ(indicator(), 2);
    c->recordChanged(rid(1));
    timers.last->tick();
    // For the record that is still current, the tick finds the file gone, sets AMPEL to 1 and
    // stops the timer.
    EXPECT_EQ(indicator(), 1);
    EXPECT_FALSE(timers.last->running());
}

TEST_F(AttachmentCommandsTest, TheSubstituteFolderIsTakenEvenWhenTypedMissingAndRemembered) {
    // With true, a missing folder produces a warning but is still taken, stored with a trailing
    // slash and shown in the label.
    c->setSubstituteFolder((root / "nowhere").string(), true);
    EXPECT_EQ(lastWarning(), "WARNING: " + tr(Msg::strrstrPathDoesNotExist));
    EXPECT_EQ(c->substituteFolder(), (root / "nowhere").string() + "/");
    EXPECT_EQ(view.label, formatMessage(tr(Msg::strrstrAlternatePath), c->substituteFolder()));
    // Six different folders have been set by now, counting alternate and nowhere, yet four are
    // kept. The most recent comes first and "b", set twice, appears once: b, d, c, a.
    for (const char* f : {"a", "b", "c", "d", "b"})
        c->setSubstituteFolder((root / f).string(), false);
    const auto& recent = c->recentSubstituteFolders();
    ASSERT_EQ(recent.size(), 4u);
    EXPECT_EQ(recent.front(), (root / "b").string() + "/");
    EXPECT_EQ(std::count(recent.begin(), recent.end(), (root / "b").string() + "/"), 1);
}

TEST_F(AttachmentCommandsTest, AnAttachmentThatCannotBeMadeIsReportedInABox) {
    // With no record there is nothing to attach to: attach returns false and one box shows the
    // error text, then CRLF, then the path.
    m.recordTable().emptyDataset();
    EXPECT_FALSE(attach(docs() + "a.txt"));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes.front(), tr(Msg::strrstrErrorWhileAttaching) + "\r\n" + docs() + "a.txt");
}

} // namespace
} // namespace kivo
