/*
 * Tests the maildir mail client against a store built from fixture mails in a temporary folder,
 * plus an mbox file. The fixture places four mails in the inbox, one in .Sent and one in .Drafts.
 * It also adds a hidden file and a file named with a bar, which listing must skip. Each test
 * builds a client from settings() and checks listing, reading, refusing auxiliary texts that leave
 * the store, saving attachments, storing drafts and refusing mails without recipients.
 */
#include "client/memo/plain_text.h"
#include "client/memo/rtf_reader.h"
#include "maildir/list_line.h"
#include "maildir/maildir_client.h"
#include "maildir_test_support.h"

#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::maildir;
using kivo::testing::allBytes;
using kivo::testing::fileBytes;
using kivo::testing::mailFixture;
using kivo::testing::writeBytes;
namespace fs = std::filesystem;

namespace {

// Splits at every bar, so n bars give n+1 fields and an empty line gives one empty field.
std::vector<std::string> fieldsOf(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t bar; (bar = line.find('|', start)) != std::string::npos; start = bar + 1)
        fields.push_back(line.substr(start, bar - start));
    fields.push_back(line.substr(start));
    return fields;
}

// The fields as the program takes them: four from the left, two from the right, the subject between.
std::vector<std::string> programFields(const std::string& line) {
    // Needs at least seven fields. For "1|d|s|r|a | b|0|x", the eight fields rejoin f[4] and f[5]
    // into the subject "a | b", and the last two are 0 and x.
    const std::vector<std::string> f = fieldsOf(line);
    std::string subject = f[4];
    for (std::size_t i = 5; i + 2 < f.size(); ++i)
        subject += "|" + f[i];
    return {f[0], f[1], f[2], f[3], subject, f[f.size() - 2], f.back()};
}

// Puts CR LF between lines and none after the last; it is used to rebuild an RTF body split over
// lines.
std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines)
        out += (out.empty() ? "" : "\r\n") + l;
    return out;
}

// temp is declared before root, and members are built in that order, so root can use temp.path().
class MaildirClientTest : public ::testing::Test {
protected:
    kivo::testing::TempFolder temp;
    fs::path root = temp.path() / "Maildir";

    void SetUp() override {
        // Names follow the maildir form: mails in new/ carry no flags, while names in cur/ carry
        // ":2," and flags such as S.
        copy("encoded_headers.eml", "new/1704189600.1.host");
        copy("html_only.eml", "cur/1704280000.2.host:2,S");
        copy("pipe_subject.eml", "cur/1704356100.3.host:2,S");
        copy("hostile_names.eml", "cur/1704477600.4.host:2,");
        copy("pipe_subject.eml", ".Sent/cur/1704356100.5.host:2,S");
        copy("html_only.eml", ".Drafts/new/1704280000.6.host");
        fs::create_directories(root / "tmp");
        // Neither file may appear in a listing, since the inbox test expects only the four mails
        // and the two mbox mails.
        writeBytes(root / "cur" / ".hidden", "x");
        writeBytes(root / "cur" / "bar|name", "x");
    }

    void copy(const std::string& fixture, const std::string& name) {
        writeBytes(root / name, fileBytes(mailFixture(fixture)));
    }

    // Passing false leaves mboxFile unset, for the case where only the maildir is read.
    MaildirSettings settings(bool withMbox = true) const {
        MaildirSettings s;
        s.maildirPath = root.string();
        if (withMbox) s.mboxFile = mailFixture("inbox.mbox").string();
        s.smtpUrl = "smtp://127.0.0.1:1";
        s.fromAddress = "Me <me@example.org>";
        return s;
    }
};

TEST_F(MaildirClientTest, AnswersItsInterfaces) {
    MaildirMailClient client(settings());
    auto* asPlugin = static_cast<plugin::IupfPlugin*>(&client);
    // Each interface comes back as the address of the matching base, and navigator is not
    // answered.
    EXPECT_EQ(plugin::query<plugin::IMailClientPlugIn>(asPlugin, plugin::iid::mailClient),
              static_cast<plugin::IMailClientPlugIn*>(&client));
    EXPECT_EQ(plugin::query<plugin::IupfPlugin>(asPlugin, plugin::iid::plugin), asPlugin);
    EXPECT_EQ(asPlugin->queryInterface(plugin::iid::navigator), nullptr);
    EXPECT_EQ(client.name(), "Maildir");
}

TEST_F(MaildirClientTest, ConnectMakesTheStoreOfANewUserAndRefusesWhatIsNoMaildir) {
    MaildirSettings s = settings();
    // The path does not exist yet, so connect must create it.
    s.maildirPath = (temp.path() / "new-user" / "Maildir").string();
    MaildirMailClient client(s);
    EXPECT_FALSE(client.isConnected());
    client.connect();
    EXPECT_TRUE(client.isConnected());
    // The inbox, .Sent and .Drafts each get cur, new and tmp.
    for (const char* folder : {"", ".Sent/", ".Drafts/"})
        for (const char* sub : {"cur", "new", "tmp"})
            EXPECT_TRUE(fs::is_directory(fs::path(s.maildirPath + "/" + folder + sub))) << folder << sub;
    EXPECT_TRUE(client.listFolder(plugin::mail_folder::drafts).empty());
    client.disconnect();
    EXPECT_FALSE(client.isConnected());

    writeBytes(temp.path() / "a-file", "x");
    // An existing folder without cur, new and tmp counts as no maildir, just like a plain file.
    fs::create_directories(temp.path() / "plain-folder");
    for (const fs::path& wrong : {temp.path() / "a-file", temp.path() / "plain-folder"}) {
        s.maildirPath = wrong.string();
        MaildirMailClient refusing(s);
        EXPECT_THROW(refusing.connect(), plugin::MailError) << wrong;
        EXPECT_FALSE(refusing.isConnected());
    }
}

TEST_F(MaildirClientTest, ListsInboxWithMboxSentAndDrafts) {
    MaildirMailClient client(settings());
    const std::vector<std::string> inbox = client.listFolder(plugin::mail_folder::incoming);
    // Six lines: the four maildir mails, new/ before cur/, then the two mbox mails.
    ASSERT_EQ(inbox.size(), 6u);
    struct Expected {
        std::string sender, recipients, subject, attachments, aux;
    };
    const Expected expected[] = {
        {"Jürgen Müller <juergen@example.org>", "Søren Hansen <soeren@example.dk>, plain@example.net",
         "Grüße aus Köln", "3", "new/1704189600.1.host"},
        {"Shop <shop@example.com>", "me@example.org", "Angebot", "0", "cur/1704280000.2.host:2,S"},
        {"A/B Team <ab@example.org>", "X/Y <xy@example.org>", "Status | weekly | report", "0",
         "cur/1704356100.3.host:2,S"},
        {"Mallory <mallory@example.net>", "victim@example.org", "Hostile names", "5",
         "cur/1704477600.4.host:2,"},
        {"Alice <alice@example.org>", "me@example.org", "First mbox mail", "0", "mbox:0"},
        {"Bob <bob@example.org>", "me@example.org", "Zweite Mail €", "1", ""},
    };
    // Numbers run from 1 in list order; f[5] is the attachment count and f[6] the auxiliary text.
    for (std::size_t i = 0; i < inbox.size(); ++i) {
        const std::vector<std::string> f = programFields(inbox[i]);
        EXPECT_EQ(f[0], std::to_string(i + 1));
        EXPECT_EQ(f[2], expected[i].sender) << inbox[i];
        EXPECT_EQ(f[3], expected[i].recipients) << inbox[i];
        EXPECT_EQ(f[4], expected[i].subject) << inbox[i];
        EXPECT_EQ(f[5], expected[i].attachments) << inbox[i];
        // The second mbox mail's text depends on the fixture's byte layout, so it is checked below
        // instead.
        if (!expected[i].aux.empty()) {
            EXPECT_EQ(f[6], expected[i].aux);
        }
    }
    EXPECT_EQ(programFields(inbox[0])[1], localDateTime(1704189600));
    const std::string secondMbox = programFields(inbox[5])[6];
    const std::string mbox = fileBytes(mailFixture("inbox.mbox"));
    // An mbox text is "mbox:" plus the byte offset of the mail's "From " line; the first mail sits
    // at 0.
    EXPECT_EQ(secondMbox, "mbox:" + std::to_string(mbox.find("From bob@example.org")));

    const std::vector<std::string> sent = client.listFolder(plugin::mail_folder::outgoing);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(programFields(sent[0])[6], ".Sent/cur/1704356100.5.host:2,S");
    const std::vector<std::string> drafts = client.listFolder(plugin::mail_folder::drafts);
    ASSERT_EQ(drafts.size(), 1u);
    EXPECT_EQ(programFields(drafts[0])[6], ".Drafts/new/1704280000.6.host");
    // Folder number 2 is refused.
    EXPECT_THROW(client.listFolder(2), plugin::MailError);
}

TEST_F(MaildirClientTest, ReadsMailsByTheirAuxiliaryText) {
    MaildirMailClient client(settings());
    // The mail number is taken from the argument, not the list position; the auxiliary text alone
    // picks the file.
    const plugin::MailItemData mail = client.getMail(3, "new/1704189600.1.host");
    EXPECT_EQ(mail.mailNumber, 3u);
    EXPECT_EQ(mail.recipients, "Søren Hansen <soeren@example.dk>, plain@example.net");
    EXPECT_EQ(mail.copyRecipients, "René Dupont <rene@example.fr>");
    EXPECT_EQ(mail.subject, "Grüße aus Köln");
    EXPECT_EQ(mail.body, (std::vector<std::string>{"Schöne Grüße", "zweite Zeile"}));
    EXPECT_EQ(mail.attachments,
              (std::vector<std::string>{"Übersicht März.pdf", "Präsentation.txt", "Bericht Köln.txt"}));

    const std::string mbox = fileBytes(mailFixture("inbox.mbox"));
    const plugin::MailItemData fromMbox =
        client.getMail(6, "mbox:" + std::to_string(mbox.find("From bob@example.org")));
    EXPECT_EQ(fromMbox.mailNumber, 6u);
    EXPECT_EQ(fromMbox.subject, "Zweite Mail €");
    EXPECT_EQ(fromMbox.body, (std::vector<std::string>{"Bob's text"}));
    EXPECT_EQ(fromMbox.attachments, (std::vector<std::string>{"note.txt"}));
}

TEST_F(MaildirClientTest, AnHtmlOnlyMailBecomesRichText) {
    MaildirMailClient client(settings());
    const plugin::MailItemData mail = client.getMail(2, "cur/1704280000.2.host:2,S");
    // The RTF comes split into lines, and joining them restores it before parsing.
    const std::string body = joined(mail.body);
    ASSERT_TRUE(body.starts_with("{\\rtf")) << body;
    const memo::Document doc = memo::readRtf(body);
    const std::string text = memo::plainText(doc);
    EXPECT_EQ(text, "Willkommen\nHallo fett und kursiv & übrig.\nSiehe unsere Seite.\nZeile zwei\n"
                    "\xE2\x80\xA2\tEins\n\xE2\x80\xA2\tZwei");
    bool boldFett = false;
    const memo::Hyperlink* link = nullptr;
    for (const memo::Paragraph& p : doc.paragraphs)
        for (const memo::Run& r : p.runs) {
            // Keeps the bold flag of the run "fett".
            if (const auto* t = std::get_if<memo::TextRun>(&r); t && t->text == "fett")
                boldFett = t->format.bold;
            if (const auto* l = std::get_if<memo::Hyperlink>(&r)) link = l;
        }
    EXPECT_TRUE(boldFett);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->url, "https://example.com/a?x=1&y=2");
    // The HTML-only mail lists no attachments.
    EXPECT_TRUE(mail.attachments.empty());
}

TEST_F(MaildirClientTest, AuxiliaryTextsOutsideTheStoreAreRefused) {
    const fs::path outside = temp.path() / "outside.eml";
    writeBytes(outside, fileBytes(mailFixture("hostile_names.eml")));
    // A symlink inside cur/ that points out of the store.
    fs::create_symlink(outside, root / "cur" / "link-out");
    fs::create_directories(root / "sub" / "cur");
    writeBytes(root / "sub" / "cur" / "m", fileBytes(mailFixture("hostile_names.eml")));
    writeBytes(root / "tmp" / "m", fileBytes(mailFixture("hostile_names.eml")));
    const fs::path target = temp.path() / "saved.bin";
    MaildirMailClient client(settings());
    // The refused texts are the empty text and absolute paths. Any '..', '.' or doubled slash is
    // refused even when it lands back inside, and so is a symlink leading out. Also refused:
    // folders other than the inbox, .Sent or .Drafts; tmp/; hidden names; a folder itself. Mbox
    // offsets are refused when not at a mail's start, negative, empty, hex or too large to hold.
    const std::vector<std::string> refused = {"",
                                              "/etc/passwd",
                                              outside.string(),
                                              "../outside.eml",
                                              "cur/../../outside.eml",
                                              "cur/../cur/1704477600.4.host:2,",
                                              ".Sent/../cur/1704477600.4.host:2,",
                                              "./cur/1704477600.4.host:2,",
                                              "cur//1704477600.4.host:2,",
                                              "cur/link-out",
                                              "sub/cur/m",
                                              "..Sent/cur/m",
                                              "tmp/m",
                                              "cur/.hidden",
                                              "cur",
                                              "cur/",
                                              "mbox:1",
                                              "mbox:-1",
                                              "mbox:",
                                              "mbox:0x0",
                                              "mbox:99999999999999999999"};
    for (const std::string& aux : refused) {
        // A refusal shows as mail number 0 rather than an exception, and saving returns false.
        EXPECT_EQ(client.getMail(1, aux).mailNumber, 0u) << aux;
        EXPECT_FALSE(client.saveAttachment(1, aux, target.string(), "bytes.bin")) << aux;
    }
    // No refused save left even an empty target file.
    EXPECT_FALSE(fs::exists(target));
    // The same mail still reads by its proper text, so each refusal applies only to its own text.
    EXPECT_EQ(client.getMail(4, "cur/1704477600.4.host:2,").mailNumber, 4u);

    MaildirMailClient withoutMbox(settings(false));
    // Without an mbox file in the settings, even offset 0 is refused.
    EXPECT_EQ(withoutMbox.getMail(5, "mbox:0").mailNumber, 0u);
}

TEST_F(MaildirClientTest, SavesTheExactBytesOfAnAttachment) {
    MaildirMailClient client(settings());
    const std::string aux = "cur/1704477600.4.host:2,";
    const fs::path folder = temp.path() / "saved";
    fs::create_directories(folder);
    const fs::path target = folder / "bytes.bin";
    // An existing target is overwritten.
    writeBytes(target, "older content");
    ASSERT_TRUE(client.saveAttachment(4, aux, target.string(), "bytes.bin"));
    EXPECT_EQ(fileBytes(target), allBytes());
    // The attachment name only picks the attachment; the bytes go to the given target path, not to
    // where the name's '..' steps lead.
    ASSERT_TRUE(client.saveAttachment(4, aux, (folder / "evil").string(), "../../evil.sh"));
    EXPECT_EQ(fileBytes(folder / "evil"), "#!/bin/sh");
    // No attachment has that name, so nothing is written.
    EXPECT_FALSE(client.saveAttachment(4, aux, (folder / "none").string(), "evil.sh"));
    // A target whose folder is missing fails rather than creating the folder.
    EXPECT_FALSE(client.saveAttachment(4, aux, (folder / "missing" / "x").string(), "bytes.bin"));
    std::vector<std::string> left;
    // The listing shows that the failed saves left no partial files.
    for (const fs::directory_entry& e : fs::directory_iterator(folder))
        left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"bytes.bin", "evil"}));
}

TEST_F(MaildirClientTest, DraftsAreStoredWithoutRecipients) {
    const fs::path attachment = temp.path() / "Bild ä.png";
    writeBytes(attachment, allBytes());
    plugin::MailItemData draft;
    draft.subject = "Entwurf | eins";
    draft.body = {R"({\rtf1\ansi{\fonttbl{\f0 Arial;}}\f0 Erste \b Zeile\b0\par zweite\par})"};
    draft.attachments = {attachment.string()};
    MaildirMailClient client(settings());
    client.store(draft, plugin::mail_folder::drafts);

    const std::vector<std::string> drafts = client.listFolder(plugin::mail_folder::drafts);
    ASSERT_EQ(drafts.size(), 2u);
    // The stored draft goes to .Drafts/cur/ with flag D, so it follows the fixture draft.
    const std::vector<std::string> f = programFields(drafts[1]); // new/ is listed before cur/
    EXPECT_EQ(f[2], "Me <me@example.org>");
    EXPECT_EQ(f[3], "???");
    EXPECT_EQ(f[4], "Entwurf | eins");
    EXPECT_EQ(f[5], "1");
    EXPECT_TRUE(f[6].starts_with(".Drafts/cur/") && f[6].ends_with(":2,D")) << f[6];

    const plugin::MailItemData read = client.getMail(1, f[6]);
    EXPECT_EQ(read.subject, "Entwurf | eins");
    // The RTF body comes back as plain lines.
    EXPECT_EQ(read.body, (std::vector<std::string>{"Erste Zeile", "zweite"}));
    // Only the file name of the attachment path is kept.
    EXPECT_EQ(read.attachments, (std::vector<std::string>{"Bild ä.png"}));
    const fs::path saved = temp.path() / "saved.png";
    ASSERT_TRUE(client.saveAttachment(1, f[6], saved.string(), "Bild ä.png"));
    EXPECT_EQ(fileBytes(saved), allBytes());
    const std::string stored = fileBytes(root / f[6]);
    EXPECT_NE(stored.find("filename*="), std::string::npos) << stored; // RFC 2231, in the charset GMime picks
    // The RTF body is stored with an HTML part.
    EXPECT_NE(stored.find("Content-Type: text/html"), std::string::npos);

    // Storing to outgoing adds a second mail beside the fixture's.
    client.store(draft, plugin::mail_folder::outgoing);
    EXPECT_EQ(client.listFolder(plugin::mail_folder::outgoing).size(), 2u);
    // Storing into the inbox is refused, and so is a draft whose attachment file is missing.
    EXPECT_THROW(client.store(draft, plugin::mail_folder::incoming), plugin::MailError);
    draft.attachments = {(temp.path() / "missing.pdf").string()};
    EXPECT_THROW(client.store(draft, plugin::mail_folder::drafts), plugin::MailError);
}

TEST_F(MaildirClientTest, AMailWithoutRecipientsIsNotSent) {
    MaildirMailClient client(settings());
    plugin::MailItemData mail;
    mail.subject = "nobody";
    mail.body = {"text"};
    // Blank recipients count as none, so separators and spaces alone are refused too.
    for (const auto& [to, cc] : {std::pair<std::string, std::string>{"", ""}, {" , ", "  "}}) {
        mail.recipients = to;
        mail.copyRecipients = cc;
        try {
            client.send(mail);
            // Reached only when send returned without throwing.
            ADD_FAILURE() << "sent without recipients";
        } catch (const plugin::MailError& e) {
            EXPECT_STREQ(e.what(), "The mail has no recipients.");
        }
    }
}

} // namespace
