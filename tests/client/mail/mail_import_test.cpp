/*
 * Tests the mail import model against a fake mail plugin without any window. The fixture opens the
 * team main window as "anna", connects a MailClient to a FakeMailPlugin that holds three mails,
 * and builds a MailImport whose view is a recording stub. Each test drives the importer through
 * filters, the current row, the new-record and attachments-only switches, renames and imports into
 * a MailIntoRecord target. It then checks the records dataset, the decoded memo, the attachment
 * table and the files in a temporary detach folder. openImport must run before any importer call,
 * because it creates both the target and the importer.
 */
#include "../mainwindow/team_main_fixture.h"
#include "client/app/format.h"
#include "client/app/language.h"
#include "client/mail/mail_client.h"
#include "client/mail/mail_import.h"
#include "client/mainwindow/mail_into_record.h"
#include "client/memo/memo_codec.h"
#include "client/memo/plain_text.h"
#include "client/memo/rtf_reader.h"
#include "common/catalogue_schema.h"
#include "fake_mail_plugin.h"
#include "server/storage/sqlite_store.h"

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace kivo::testing {
namespace {

namespace fs = std::filesystem;

// Stands in for the import window and records the model's output in order: message boxes in boxes,
// questions in questions and shown bodies in bodies. Every yes/no/cancel question gets the current
// value of answer, which is Yes unless a test changes it, so a test sets it before an import that
// may ask.
struct RecordingImportView : MailImportView {
    std::vector<std::string> boxes, questions, bodies;
    std::string selection;
    MailAnswer answer = MailAnswer::Yes;
    bool closed = false;
    void rowsChanged() override {}
    void showBody(const std::string& body) override { bodies.push_back(body); }
    void attachmentsChanged() override {}
    void optionsChanged() override {}
    void messageBox(const std::string& text) override { boxes.push_back(text); }
    MailAnswer askYesNoCancel(const std::string& text) override {
        questions.push_back(text);
        return answer;
    }
    // Returns selection, which no test sets, so it stays empty.
    std::string selectedBody() override { return selection; }
    void setBusy(bool) override {}
    void closeWindow() override { closed = true; }
};

// Reads the whole file in binary mode so embedded NUL bytes survive the comparison. A missing file
// yields an empty string, because the stream fails at once.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Fixture shared by all model tests: the plugin feeds the client, the client feeds the importer,
// and the importer writes through target into the main window's records.
class MailIntoRecords : public TeamMainCommands {
protected:
    FakeMailPlugin plugin;
    MailClient client;
    RecordingImportView importView;
    // Temporary folder used as the detach folder. Attachments saved by an import land here, and
    // attached() only counts paths that begin with it.
    QTemporaryDir detach;
    std::unique_ptr<MailImport> importer;
    std::unique_ptr<MailIntoRecord> target;

    // Mail ids 11, 12 and 13 are dated Dec 1, Dec 2 and Nov 30, so newest-first order is 12, 11,
    // 13. The PDF content is built with an explicit length of 15 because the literal holds a NUL.
    // Mail 12 has an RTF body and a pipe in its subject.
    void SetUp() override {
        TeamMainCommands::SetUp();
        client.setPlugin(&plugin);
        plugin.addMail(
            11, "2026-12-01 10:00:00", "ann@example.org", "Offer for the roof",
            {"Dear team,", "the offer is attached."},
            {{"offer.pdf", std::string("%PDF-1.4\0binary", 15)}, {"att0001.htm", "<p>html copy</p>"}});
        plugin.addMail(12, "2026-12-02 08:15:00", "bob@example.org", "Re: roof | second offer",
                       {"{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 Rich \\b bold\\b0  body\\par}"});
        plugin.addMail(13, "2026-11-30 17:45:00", "carl@example.org", "Minutes", {"plain minutes"},
                       {{"notes.txt", "line one\n"}});
    }
    // Order matters: opening as anna creates main and dm, which the target needs. allowNew and the
    // detach folders are set on the client before the importer is built and started. Because
    // ASSERT only leaves this helper, callers wrap it in ASSERT_NO_FATAL_FAILURE.
    void openImport(bool allowNew = true) {
        ASSERT_NO_FATAL_FAILURE(openAs("anna"));
        target = std::make_unique<MailIntoRecord>(*main, *dm, nullptr);
        client.allowNew = allowNew;
        client.detachFolders = {detach.path().toStdString()};
        importer = std::make_unique<MailImport>(client, importView);
        ASSERT_TRUE(importer->start());
    }
    // Linear search of the current, possibly filtered list by exact subject. It returns -1 when no
    // row matches.
    int rowOf(const std::string& subject) {
        for (std::size_t i = 0; i < importer->rows().size(); ++i)
            if (importer->rows()[i].subject == subject) return static_cast<int>(i);
        return -1;
    }
    std::string memoText() { return memo::memoPlainText(records().value("MEMO").toString()); }
    // True only when an attachment-table row has this file name, the note "MAIL" and a file path
    // starting with the detach folder (find(...) == 0 is a prefix test).
    bool attached(const std::string& fileName) {
        Dataset& a = dm->attachmentTable();
        for (int i = 0; i < a.recordCount(); ++i) {
            const RowRef row = a.rowAt(i);
            if (row.value(a.fieldIndex("FILENAME")).toString() == fileName &&
                row.value(a.fieldIndex("NOTE")).toString() == "MAIL" &&
                row.value(a.fieldIndex("FILEPATH")).toString().find(detach.path().toStdString()) == 0)
                return true;
        }
        return false;
    }
};

// Rows are expected newest first: 12 (Dec 2), then 11, then 13 (Nov 30).
TEST_F(MailIntoRecords, TheListShowsNewestFirstAndFiltersBySubject) {
    ASSERT_NO_FATAL_FAILURE(openImport());
    ASSERT_EQ(importer->rows().size(), 3u);
    EXPECT_EQ(importer->rows()[0].id, 12);
    EXPECT_EQ(importer->rows()[0].subject, "Re: roof | second offer");
    EXPECT_EQ(importer->rows()[2].id, 13);
    // The first row is shown: its body and its attachments.
    EXPECT_EQ(importer->shownMail().mailNumber, 12u);

    // The filter is a wildcard pattern over the subject. "re:*" matches "Re: roof | second offer"
    // regardless of case, and "?" stands for one character.
    importer->setFilter("re:*");
    ASSERT_EQ(importer->rows().size(), 1u);
    EXPECT_EQ(importer->rows()[0].id, 12);
    importer->setFilter("Off?r");
    ASSERT_EQ(importer->rows().size(), 1u);
    EXPECT_EQ(importer->rows()[0].id, 11);
    // Quote and semicolon characters are plain pattern text and match no subject.
    importer->setFilter("'; DROP");
    EXPECT_TRUE(importer->rows().empty());
    importer->setFilter("*");
    EXPECT_EQ(importer->rows().size(), 3u);
    importer->setView(MailImport::View::BySender);
    EXPECT_EQ(importer->rows()[0].from, "ann@example.org");

    // Listing the empty drafts folder switches the view to DefaultDraft and reports through a
    // message box that the folder is empty.
    importer->listFolder(plugin::mail_folder::drafts);
    EXPECT_EQ(importer->view(), MailImport::View::DefaultDraft);
    EXPECT_EQ(importView.boxes.back(), tr(Msg::strrstrMailFolderEmpty));
}

TEST_F(MailIntoRecords, WithNewEachMailBecomesARecordWithItsCheckedAttachments) {
    ASSERT_NO_FATAL_FAILURE(openImport());
    importer->setNewRecord(true);
    const int offer = rowOf("Offer for the roof");
    // Making a row current loads its attachments. offer.pdf starts checked and att0001.htm does
    // not.
    importer->setCurrentRow(offer);
    ASSERT_EQ(importer->attachments().size(), 2u);
    for (const auto& attachment : importer->attachments())
        EXPECT_EQ(attachment.checked, attachment.name == "offer.pdf")
            << attachment.name; // att0001.htm is not
    const int before = records().recordCount();

    // With new-record on, each selected mail becomes one record, and the imported rows leave the
    // list so only mail 13 remains.
    importer->import({offer, rowOf("Re: roof | second offer")}, *target);

    EXPECT_TRUE(importView.boxes.empty());
    EXPECT_EQ(records().recordCount(), before + 2);
    ASSERT_EQ(importer->rows().size(), 1u);
    EXPECT_EQ(importer->rows()[0].id, 13);

    ASSERT_TRUE(records().locate("TOPIC", {Value(std::string("Offer for the roof"))}));
    const std::string text = memoText();
    // The expected first memo line is built from the record's own ID_NR, ORIGINATOR and displayed
    // CREATIONDATE, so the check does not depend on the generated id or the clock. Example: "#42:
    // Offer for the roof / anna : <date>\n".
    const std::string head =
        "#" + std::to_string(records().value("ID_NR").toInt()) + ":  Offer for the roof / " +
        std::string(records().value("ORIGINATOR").textOrEmpty()) + " : " +
        records().displayText(records().fieldIndex("CREATIONDATE"), records().current()) + "\n";
    EXPECT_EQ(text.rfind(head, 0), 0u) << text;
    EXPECT_NE(text.find("*** MAIL 2026-12-01 10:00:00, ann@example.org: Offer for the roof"),
              std::string::npos);
    EXPECT_NE(text.find("Dear team,\nthe offer is attached."), std::string::npos) << text;
    // The header is bold, the body is not.
    const memo::Document memo = memo::readMemoText(memo::decode(records().value("MEMO").toString()));
    // Walks every text run. When several runs match, the last one decides the flag.
    bool headerBold = false, bodyPlain = false;
    for (const auto& p : memo.paragraphs)
        for (const auto& run : p.runs)
            if (const auto* t = std::get_if<memo::TextRun>(&run)) {
                if (t->text.find("*** MAIL") != std::string::npos) headerBold = t->format.bold;
                if (t->text.find("Dear team") != std::string::npos) bodyPlain = !t->format.bold;
            }
    EXPECT_TRUE(headerBold);
    EXPECT_TRUE(bodyPlain);
    EXPECT_TRUE(attached("offer.pdf"));
    EXPECT_FALSE(attached("att0001.htm"));
    // The checked attachment is written byte for byte, NUL included, and the unchecked one is
    // never written.
    EXPECT_EQ(readFile(fs::path(detach.path().toStdString()) / "offer.pdf"),
              std::string("%PDF-1.4\0binary", 15));
    EXPECT_FALSE(fs::exists(fs::path(detach.path().toStdString()) / "att0001.htm"));

    // A rich body stays rich: its bold word is bold in the memo.
    ASSERT_TRUE(records().locate("TOPIC", {Value(std::string("Re: roof | second offer"))}));
    const memo::Document rich = memo::readMemoText(memo::decode(records().value("MEMO").toString()));
    bool richBold = false;
    for (const auto& p : rich.paragraphs)
        for (const auto& run : p.runs)
            if (const auto* t = std::get_if<memo::TextRun>(&run);
                t && t->text.find("bold") != std::string::npos)
                richBold = t->format.bold;
    EXPECT_TRUE(richBold);

    // Saved, the records and the attachment reach the server.
    ASSERT_TRUE(main->save());
    // After save(), the rows are read straight from the server's SQLite file to show that both new
    // records were stored.
    SqliteStore store(database);
    auto rows = catalogue::createDataset(catalogue::recordTable());
    const std::vector<int> three{3};
    store.loadRows(serverTable("RECORDS"), *rows, &three);
    EXPECT_TRUE(rows->locate("TOPIC", {Value(std::string("Offer for the roof"))}));
    EXPECT_TRUE(rows->locate("TOPIC", {Value(std::string("Re: roof | second offer"))}));
}

TEST_F(MailIntoRecords, WithoutNewTheMailIsAppendedToTheCurrentMemoAndRenamedAttachmentsKeepTheirName) {
    ASSERT_NO_FATAL_FAILURE(openImport());
    const std::int32_t id = newRecordTitled("Roof");
    records().edit();
    // Gives the record earlier memo text so the test can check that the import appends to it
    // rather than replacing it.
    records().setValue("MEMO", memo::encode("Earlier notes"));
    records().post();
    importer->setCurrentRow(rowOf("Minutes"));
    // A rename keeps only the base name, so "../minutes 2026.txt" is shown as "minutes 2026.txt".
    importer->rename(0, "../minutes 2026.txt");
    EXPECT_EQ(importer->attachments()[0].shownName, "minutes 2026.txt");
    importer->import({}, *target); // three rows and none selected: nothing happens
    EXPECT_EQ(status.right().back(), tr(Msg::strrstrNoMailItemSelected));

    // In this mode the memo keeps its old text, followed by a blank line, the "*** MAIL" header,
    // another blank line and the body. No "#id" head line is added.
    importer->import({importer->currentRow()}, *target);
    ASSERT_TRUE(locate(id));
    EXPECT_EQ(
        memoText().rfind(
            "Earlier notes\n\n*** MAIL 2026-11-30 17:45:00, carl@example.org: Minutes\n\nplain minutes", 0),
        0u)
        << memoText();
    EXPECT_TRUE(attached("minutes 2026.txt"));
    EXPECT_EQ(readFile(fs::path(detach.path().toStdString()) / "minutes 2026.txt"), "line one\n");
}

TEST_F(MailIntoRecords, AttachmentsOnlyLeaveTheMemoAndNewIsOffInTheCatalogueList) {
    ASSERT_NO_FATAL_FAILURE(openImport());
    const std::int32_t id = newRecordTitled("Minutes record");
    importer->setNewRecord(true);
    // Attachments-only forces newRecord() to false even after setNewRecord(true).
    importer->setAttachmentsOnly(true);
    EXPECT_FALSE(importer->newRecord());
    const int count = records().recordCount();
    importer->setCurrentRow(rowOf("Minutes"));
    // The mail's attachment is linked to the current record, while record count and memo stay
    // unchanged.
    importer->import({importer->currentRow()}, *target);
    EXPECT_EQ(records().recordCount(), count);
    ASSERT_TRUE(locate(id));
    EXPECT_EQ(memoText().find("*** MAIL"), std::string::npos);
    EXPECT_TRUE(attached("notes.txt"));

    // When new records are not allowed, the switch is disabled and cannot be turned on.
    importer->setAllowNew(false);
    importer->setNewRecord(true);
    EXPECT_FALSE(importer->newRecord());
    EXPECT_FALSE(importer->newEnabled());
}

TEST_F(MailIntoRecords, CancelInTheOverwriteQuestionStopsBeforeAnythingIsWritten) {
    ASSERT_NO_FATAL_FAILURE(openImport());
    const fs::path existing = fs::path(detach.path().toStdString()) / "offer.pdf";
    // A file already named offer.pdf in the detach folder makes the import ask before overwriting
    // it.
    std::ofstream(existing) << "mine";
    importer->setNewRecord(true);
    const int count = records().recordCount();
    importView.answer = MailAnswer::Cancel;
    // Cancel on the single question aborts the whole batch: the second mail is not imported
    // either, no record is added, the file keeps "mine" and all three rows stay listed.
    importer->import({rowOf("Offer for the roof"), rowOf("Minutes")}, *target);
    EXPECT_EQ(importView.questions.size(), 1u);
    EXPECT_NE(importView.questions[0].find("offer.pdf"), std::string::npos);
    EXPECT_EQ(records().recordCount(), count);
    EXPECT_EQ(readFile(existing), "mine");
    EXPECT_EQ(importer->rows().size(), 3u);

    // No keeps the file and imports the mail without that attachment.
    importView.answer = MailAnswer::No;
    importer->import({rowOf("Offer for the roof")}, *target);
    EXPECT_EQ(records().recordCount(), count + 1);
    EXPECT_EQ(readFile(existing), "mine");
    EXPECT_FALSE(attached("offer.pdf"));
}

TEST_F(MailIntoRecords, AMissingDetachFolderOrAVanishedMailIsReported) {
    ASSERT_NO_FATAL_FAILURE(openImport());
    importer->chooseDetachFolder("/nonexistent/kivo-detach");
    importer->setNewRecord(true);
    const int count = records().recordCount();
    importer->import({rowOf("Minutes")}, *target);
    ASSERT_EQ(importView.boxes.size(), 1u);
    // The message box text is two translated messages joined by CR LF, the first formatted with
    // the missing path.
    EXPECT_EQ(importView.boxes[0],
              formatMessage(tr(Msg::strrstrDetachPathDoesNotExist), std::string("/nonexistent/kivo-detach")) +
                  "\r\n" + tr(Msg::strrstrChooseValidDetachPath));
    EXPECT_EQ(records().recordCount(), count);

    importer->chooseDetachFolder(detach.path().toStdString());
    // Emptying the plugin's inbox after listing leaves a row whose mail is gone, so the import
    // reports it as not found.
    plugin.folders[plugin::mail_folder::incoming].clear();
    importer->import({rowOf("Minutes")}, *target);
    EXPECT_EQ(importView.boxes.back(), tr(Msg::strrstrEmailNotFound));
    EXPECT_EQ(records().recordCount(), count);
}

TEST_F(MailIntoRecords, TwoAttachmentsOfOneNameAreSavedUnderTwoNames) {
    // Two attachments whose base names are both scan.pdf. The second is shown as "scan (2).pdf",
    // with the counter placed before the extension.
    plugin.addMail(14, "2026-12-03 09:00:00", "dora@example.org", "Scans", {"two scans"},
                   {{"first/scan.pdf", "first"}, {"second/scan.pdf", "second"}});
    ASSERT_NO_FATAL_FAILURE(openImport());
    importer->setNewRecord(true);
    importer->setCurrentRow(rowOf("Scans"));
    ASSERT_EQ(importer->attachments().size(), 2u);
    EXPECT_EQ(importer->attachments()[0].shownName, "scan.pdf");
    EXPECT_EQ(importer->attachments()[1].shownName, "scan (2).pdf");
    // Renaming onto a name that is already taken is ignored, and the old shown name stays.
    importer->rename(1, "scan.pdf"); // renaming onto the other's name is refused the same way
    EXPECT_EQ(importer->attachments()[1].shownName, "scan (2).pdf");
    importer->import({importer->currentRow()}, *target);
    const fs::path folder(detach.path().toStdString());
    EXPECT_EQ(readFile(folder / "scan.pdf"), "first");
    EXPECT_EQ(readFile(folder / "scan (2).pdf"), "second");
    EXPECT_TRUE(attached("scan (2).pdf"));
}

TEST_F(MailIntoRecords, TheShownMailIsTheCurrentRowAfterEveryChangeOfTheList) {
    ASSERT_NO_FATAL_FAILURE(openImport());
    // Every change of the filter, including the empty one, makes row 0 current and shows that
    // row's mail.
    for (const char* filter : {"", "Min", "Off", "*"}) {
        importer->setFilter(filter);
        ASSERT_FALSE(importer->rows().empty()) << filter;
        EXPECT_EQ(importer->currentRow(), 0) << filter;
        EXPECT_EQ(importer->shownMail().mailNumber, static_cast<std::uint32_t>(importer->rows()[0].id)) << filter;
    }
}

TEST_F(MailIntoRecords, AMailThatCannotBeWrittenStaysListed) {
    ASSERT_NO_FATAL_FAILURE(openImport());
    // Back in the catalogue list, the import writes nothing: no record is added, all rows stay,
    // and the status line shows a rights warning.
    ASSERT_TRUE(main->backToCatalogue()); // the catalogue list's memos are not written by an import
    const int count = records().recordCount();
    importer->import({rowOf("Minutes")}, *target);
    EXPECT_EQ(records().recordCount(), count);
    EXPECT_EQ(importer->rows().size(), 3u);
    EXPECT_EQ(status.right().back(), "WARNING: " + tr(Msg::strrstrUnsufficentRightsForAction));
}

TEST_F(MailIntoRecords, WithoutAConnectableMailSystemTheWindowClosesItself) {
    // If the plugin cannot connect, start() returns false and closes the window through the view.
    plugin.connectable = false;
    ASSERT_NO_FATAL_FAILURE(openAs("anna"));
    MailImport closing(client, importView);
    EXPECT_FALSE(closing.start());
    EXPECT_TRUE(importView.closed);
    // A client without a plugin reports the name "unkown" and lists nothing.
    MailClient none;
    EXPECT_EQ(none.name(), "unkown");
    EXPECT_TRUE(none.listFolder(0).empty());
}

} // namespace
} // namespace kivo::testing
