/*
 * Checks the string helpers behind attachment entries. It covers how stored paths split into
 * folder, file name and note, how record, web, Outlook and Notes link texts are made and
 * recognised, and which text and colours an indicator code gets. It also checks how dropped files,
 * addresses and mails become drop-list entries. Only DropListTest touches the disk, with a small
 * tree per test that TearDown removes.
 */
#include "client/attachments/attachment_path.h"
#include "client/attachments/drop_list.h"
#include "client/attachments/indicator.h"
#include "client/attachments/link_forms.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace kivo {
namespace {

// Plain paths keep their case and split after the last separator, or after a drive's ':'. For web
// and Outlook-entry links the folder is only the lower-cased scheme with '://', and the rest,
// slashes included, is the file name. Outlook folder paths and Notes and record links have their
// folder lower-cased. An empty note becomes a kind label, INTERNET or OUTLOOK, or for an Outlook
// folder a label quoting the last name.
TEST(SplitAttachmentPath, FilesKeepTheirCaseAndLinksTakeTheirStoredForm) {
    struct Case {
        const char* path;
        const char* note;
        SplitPath expected;
    } cases[] = {
        {"/home/ann/Docs/Report.DOC", "", {"/home/ann/Docs/", "Report.DOC", ""}},
        {"C:\\Docs\\Report.DOC", "mine", {"C:\\Docs\\", "Report.DOC", "mine"}},
        {"C:Report.DOC", "", {"C:", "Report.DOC", ""}},
        {"Report.DOC", "", {"", "Report.DOC", ""}},
        {"\\\\srv\\share\\x\\a.txt", "", {"\\\\srv\\share\\x\\", "a.txt", ""}},
        {"https://Example.org/A.html", "", {"https://", "Example.org/A.html", "INTERNET"}},
        {"HTTP://host:8080/a?b=c:d", "", {"http://", "host:8080/a?b=c:d", "INTERNET"}},
        {"http://host/", "link", {"http://", "host/", "link"}},
        {"OUTLOOK://00AB12CD", "", {"outlook://", "00AB12CD", "OUTLOOK"}},
        {"outlook:\\\\Personal Folders\\Inbox",
         "",
         {"outlook://personal folders\\", "Inbox", "OUTLOOK folder: \"Inbox\""}},
        {"NOTES://Srv/Org\\85255F53006D6ADD\\A.B", "r", {"notes://srv/org\\85255f53006d6add\\", "A.B", "r"}},
        {"KIVO://KDB Katalog 3\\#131075", "x", {"kivo://kdb katalog 3\\", "#131075", "x"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const SplitPath p = splitAttachmentPath(c.path, c.note);
        EXPECT_EQ(p.folder, c.expected.folder);
        EXPECT_EQ(p.fileName, c.expected.fileName);
        EXPECT_EQ(p.note, c.expected.note);
    }
}

// Either separator counts throughout. A bare drive 'c:' gets '\', an existing trailing separator
// is not doubled, and a folder ending in '//' is joined without another separator. isLinkFolder
// only looks at a scheme at the start, so '/home/http/' is a plain folder. isDriveFolder needs the
// drive letter at the start.
TEST(SplitAttachmentPath, PathHelpersTreatBothSeparatorsAlike) {
    EXPECT_EQ(withTrailingSeparator("/a/b"), "/a/b/");
    EXPECT_EQ(withTrailingSeparator("c:\\a"), "c:\\a\\");
    EXPECT_EQ(withTrailingSeparator("c:"), "c:\\");
    EXPECT_EQ(withTrailingSeparator("/a/"), "/a/");
    EXPECT_EQ(joinAttachmentPath("/a", "b.txt"), "/a/b.txt");
    EXPECT_EQ(joinAttachmentPath("https://", "host/x"), "https://host/x");
    EXPECT_EQ(joinAttachmentPath("", "b.txt"), "b.txt");
    EXPECT_EQ(lastPathComponent("/a\\b/c"), "c");
    EXPECT_EQ(folderOfPath("/a\\b/c"), "/a\\b/");
    EXPECT_TRUE(isLinkFolder("HTTPS://"));
    EXPECT_TRUE(isLinkFolder("outlook://personal\\"));
    EXPECT_FALSE(isLinkFolder("/home/http/"));
    EXPECT_TRUE(isRecordLinkFolder("kivo://kdb x\\"));
    EXPECT_TRUE(isDriveFolder("c:\\x"));
    EXPECT_FALSE(isDriveFolder("/c:/"));
}

// recordLinkText keeps only the last component of the catalogue path, after either separator,
// behind the prefix, so 'a\b' with 'KDB#' gives 'KDB#b'. recordKeyOfLinkName accepts '#' followed
// by digits only.
TEST(LinkForms, RecordLinksNameTheCatalogueAndTheKey) {
    EXPECT_EQ(recordLinkText("", "/data/Katalog 3", 131075), "KIVO://Katalog 3\\#131075");
    EXPECT_EQ(recordLinkText("KDB ", "Katalog", 7), "KIVO://KDB Katalog\\#7");
    EXPECT_EQ(recordLinkText("KDB#", "a\\b", 7), "KIVO://KDB#b\\#7");
    EXPECT_EQ(recordKeyOfLinkName("#131075"), 131075);
    EXPECT_EQ(recordKeyOfLinkName("#"), std::nullopt);
    EXPECT_EQ(recordKeyOfLinkName("#12x"), std::nullopt);
    EXPECT_EQ(recordKeyOfLinkName(""), std::nullopt);
}

TEST(LinkForms, PastedTextsAreRecognised) {
    EXPECT_TRUE(isPastedWebAddress("http://a"));
    EXPECT_TRUE(isPastedWebAddress("HTTPS://a"));
    EXPECT_FALSE(isPastedWebAddress("ftp://a"));
    EXPECT_FALSE(isPastedWebAddress("see http://a"));
    EXPECT_TRUE(isOutlookEntryId("00AB12CDEF"));
    EXPECT_FALSE(isOutlookEntryId("00ab"));
    EXPECT_FALSE(isOutlookEntryId("Inbox"));
    EXPECT_EQ(safeFileName(" Re: a/b \\ c?*<>|\"\t", "mail"), "Re ab  c");
    EXPECT_EQ(safeFileName("..", "mail"), "_.");
    EXPECT_EQ(safeFileName("/:", "mail"), "mail");
}

TEST(LinkForms, NotesDocumentAndViewLinksAreReadFromTheClipboardText) {
    const std::string document = "<NDL>\n<REPLICA 85255F53:006D6ADD>\n"
                                 "<VIEW OF7D7C6B5A:1234ABCD-ON85255E01:001C2D3E>\n"
                                 "<NOTE OFA4B7C5A0:B2D7F4D6-ON85255F53:006D6AE0>\n"
                                 "<HINT>CN=Srv/O=Org</HINT>\n<REM>Database 'x', Document 'y'</REM>\n</NDL>";
    const NotesLink d = readNotesLink(document);
    EXPECT_TRUE(d.found);
    EXPECT_EQ(d.link, "NOTES://CN=Srv/O=Org\\85255F53006D6ADD\\A4B7C5A0B2D7F4D685255F53006D6AE0."
                      "7D7C6B5A1234ABCD85255E01001C2D3E");
    EXPECT_EQ(d.note, "Database 'x', Document 'y'");

    // Without HINT the server is 'local', without NOTE the document part is '_', and without REM
    // the note is 'NOTES DOCUMENT'.
    const NotesLink view =
        readNotesLink("<REPLICA 85255F53:006D6ADD>\n<VIEW OF7D7C6B5A:1234ABCD-ON85255E01:001C2D3E>");
    EXPECT_EQ(view.link, "NOTES://local\\85255F53006D6ADD\\_.7D7C6B5A1234ABCD85255E01001C2D3E");
    EXPECT_EQ(view.note, "NOTES DOCUMENT");

    EXPECT_FALSE(readNotesLink("plain text").found);
    // A bare REPLICA keyword with no id still counts as found.
    EXPECT_TRUE(readNotesLink("REPLICA").found); // cut short: no crash
}

// Codes 0 to 5 have texts and any higher code gives empty text. codeColor keeps only the lowest
// seven bits, so 2|0x80 is coloured like 2, and unknown codes get a fallback colour.
TEST(Indicator, CodesHaveTheirTextsAndColours) {
    const char* texts[] = {"UKN", "NAV", "ONP", "map", "anp", "unc"};
    for (int code = 0; code <= 5; ++code)
        EXPECT_EQ(indicator::text(code), texts[code]);
    EXPECT_EQ(indicator::text(6), "");
    EXPECT_EQ(indicator::codeColor(1), 0x0000FFu);
    EXPECT_EQ(indicator::codeColor(3), 0x8AFFC8u);
    EXPECT_EQ(indicator::codeColor(2 | 0x80), 0x008000u); // only the lowest seven bits count
    EXPECT_EQ(indicator::codeColor(9), 0x808080u);
    EXPECT_EQ(indicator::textCellColor(3), indicator::yellow);
    EXPECT_NE(indicator::textCellFontColor(4), indicator::yellow); // readable on yellow
    EXPECT_EQ(indicator::textCellFontColor(1), 0x0000FFu);
}

// The folder name joins the run's random seed and the test's name, so repeated or parallel runs
// get separate folders, each with a plain file and a subfolder.
class DropListTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() /
                 ("kivo-drop-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder / "sub");
        std::ofstream(folder / "plain.txt") << "text";
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    std::filesystem::path folder;
};

// Files take precedence, then the web address, then mails; while files are present the address is
// ignored. text() joins type, path and note with tabs. Files are type 1, with 'no Doc Info' when
// no summary can be read, folders get the note ORDNER, and an address is type 2 with an empty
// note.
TEST_F(DropListTest, FilesComeFirstThenAddressesThenMails) {
    DropData drop;
    drop.files = {(folder / "plain.txt").string(), (folder / "sub").string()};
    drop.webAddress = "https://ignored";
    const auto files = buildDropList(drop);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].text(), "1\t" + (folder / "plain.txt").string() + "\tno Doc Info");
    EXPECT_EQ(files[1].note, "ORDNER");

    drop.files.clear();
    const auto web = buildDropList(drop);
    ASSERT_EQ(web.size(), 1u);
    EXPECT_EQ(web[0].text(), "2\thttps://ignored\t");

    // Only the header is read: the folded Subject line is joined with a blank, and the Subject
    // after the blank line is in the body and is ignored.
    DropData mail;
    mail.mails = {
        "From: Ann <ann@x.org>\r\nSubject: Budget\r\n  2027\r\nDate: Mon, 7 Dec 2026 10:00:00 +0100\r\n\r\n"
        "Subject: not a head\r\n"};
    const auto mails = buildDropList(mail);
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].type, 3);
    EXPECT_EQ(mails[0].note, "OUTL.Mail: Budget 2027");
    EXPECT_EQ(mails[0].date, "Mon, 7 Dec 2026 10:00:00 +0100");

    // Plain text lines make no entries.
    DropData text;
    text.textLines = {"some", "lines"};
    EXPECT_TRUE(buildDropList(text).empty());
}

} // namespace
} // namespace kivo
