/*
 * Tests composing and sending mail from records through MailExport, a MailClient and the fake
 * plugin. A recording view stands in for the window: it collects messages and questions, answers
 * yes or no as told, supplies edited text and notes when it is closed. The fixture writes one
 * attachment into a temporary folder and another into a substitute folder the mapper searches. The
 * tests cover combining memos and attachments, asking about missing files, drafts and send errors,
 * filling receivers from the address book, editing the body, and a mail system that cannot
 * connect.
 */
#include "client/app/format.h"
#include "client/app/language.h"
#include "client/attachments/path_mapper.h"
#include "client/mail/mail_client.h"
#include "client/mail/mail_export.h"
#include "client/memo/memo_codec.h"
#include "client/memo/plain_text.h"
#include "client/memo/rtf_reader.h"
#include "fake_mail_plugin.h"

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace kivo::testing {
namespace {

namespace fs = std::filesystem;

// Records everything the export shows. askYesNo returns answer, and editBody fails when edited is
// empty, like a cancelled editor, or else replaces the text with edited.
struct RecordingExportView : MailExportView {
    std::vector<std::string> infos, errors, questions;
    bool answer = true;
    bool closed = false;
    bool shownBook = false;
    std::string edited;
    void contentChanged() override {}
    void infoBox(const std::string& text) override { infos.push_back(text); }
    void errorBox(const std::string& text) override { errors.push_back(text); }
    bool askYesNo(const std::string& text) override {
        questions.push_back(text);
        return answer;
    }
    bool editBody(std::string& richText, const std::string&) override {
        if (edited.empty()) return false;
        richText = edited;
        return true;
    }
    void showAddressBook() override { shownBook = true; }
    void setBusy(bool) override {}
    void closeWindow() override { closed = true; }
};

// Ends every line with "\n", including the last, before the memo reader parses the body.
std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines)
        text += line + "\n";
    return text;
}

class MailCompose : public ::testing::Test {
protected:
    FakeMailPlugin plugin;
    MailClient client;
    RecordingExportView view;
    KivoMapper mapper;
    QTemporaryDir files;
    QTemporaryDir substitute;
    // Declared last so the client, view and mapper it refers to are built before it.
    MailExport mail{client, view, &mapper};

    void SetUp() override {
        client.setPlugin(&plugin);
        // plan.txt exists where its record says. moved.txt exists only in the substitute folder,
        // so only the mapper can find it.
        std::ofstream(folder() + "/plan.txt") << "the plan";
        std::ofstream(substitute.path().toStdString() + "/moved.txt") << "moved here";
        mapper.setSubstituteFolder(substitute.path().toStdString() + "/");
        // Pipe-separated entries. The tests find Adler at row 0 and Zeller at row 1, the reverse
        // of this list.
        plugin.addresses = {"Ann|Zeller|ACME|ann@acme.org", "Bob|Adler|-|bob@x.org"};
    }
    std::string folder() const { return files.path().toStdString(); }
    // The first record has an RTF memo plus one file in place and one whose recorded folder does
    // not exist. The second has a plain memo and a web address with no file name.
    std::vector<MailRecord> twoRecords() {
        return {{"Roof",
                 memo::encode("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 First \\b memo\\b0\\par}"),
                 {{"plan.txt", "plan", folder() + "/"}, {"moved.txt", "", "/gone/folder/"}}},
                {"Second", "Second memo", {{"", "URL", "https://example.org/page"}}}};
    }
    std::string bodyText(const plugin::MailItemData& m) {
        return memo::plainText(memo::readMemoText(joined(m.body)));
    }
};

// The records are passed with decoded memos. With no receiver yet, the lookup field shows its
// placeholder text.
TEST_F(MailCompose, TwoRecordsGiveBothMemosAndAllTheirAttachments) {
    std::vector<MailRecord> records = twoRecords();
    for (auto& r : records)
        r.memo = memo::decode(r.memo);
    ASSERT_TRUE(mail.start(records));
    EXPECT_EQ(mail.subject, "Roof");
    EXPECT_EQ(mail.lookup, ">>> Addr. LookUp");
    const std::string body = memo::plainText(mail.body());
    // The memos are joined with a blank line between them.
    EXPECT_EQ(body, "First memo\n\nSecond memo") << body;
    ASSERT_EQ(mail.attachments().size(), 3u);
    // The listing line is name, tab, second field plus "_", tab, folder; here "plan" becomes
    // "plan_".
    EXPECT_EQ(mail.attachments()[0].line(), "plan.txt\tplan_\t" + folder() + "/");

    ASSERT_TRUE(mail.send());
    ASSERT_EQ(plugin.sent.size(), 1u);
    const plugin::MailItemData& sent = plugin.sent[0];
    // No recipient: a single blank, which the mail system refuses or asks about.
    EXPECT_EQ(sent.recipients, " ");
    EXPECT_TRUE(sent.keepCopy);
    // The file found at its folder and the one the mapper found in the substitute folder are attached; the
    // web address is listed in the body only.
    EXPECT_EQ(sent.attachments, (std::vector<std::string>{folder() + "/plan.txt",
                                                          substitute.path().toStdString() + "/moved.txt"}));
    const std::string text = bodyText(sent);
    // After the memos, the body lists a heading and then every attachment name and the web
    // address, each on its own line.
    EXPECT_NE(text.find("Second memo\n\n" + tr(Msg::strrstrAttachmentsHeading) +
                        "\nplan.txt\nmoved.txt\nhttps://example.org/page"),
              std::string::npos)
        << text;
    // Every file was found, so nothing was asked and one info message reports the hand-over.
    EXPECT_EQ(view.infos, std::vector<std::string>{tr(Msg::strrstrEmailHandedOver)});
    EXPECT_TRUE(view.questions.empty());
}

// The listing line of a missing entry with an empty second field is "lost.txt\t_\t/nowhere/",
// which the question must contain.
TEST_F(MailCompose, MissingAttachmentsAreAskedAboutAndNoStopsTheMail) {
    std::vector<MailRecord> records = {
        {"Gone", "text", {{"lost.txt", "", "/nowhere/"}, {"plan.txt", "", folder() + "/"}}}};
    ASSERT_TRUE(mail.start(records));
    mail.to = "team@example.org";
    view.answer = false;
    EXPECT_FALSE(mail.send());
    ASSERT_EQ(view.questions.size(), 1u);
    EXPECT_NE(view.questions[0].find("lost.txt\t_\t/nowhere/"), std::string::npos);
    EXPECT_EQ(view.errors, std::vector<std::string>{tr(Msg::strrstrAbortedMissingAttachments)});
    EXPECT_TRUE(plugin.sent.empty());
    // Answering no still leaves the missing attachment unchecked, so the next send goes without it
    // and asks nothing.
    EXPECT_FALSE(mail.attachments()[0].checked);

    // Yes sends without it, as plain text when asked.
    view.answer = true;
    mail.plainText = true;
    mail.keepCopy = false;
    EXPECT_TRUE(mail.send());
    ASSERT_EQ(plugin.sent.size(), 1u);
    EXPECT_EQ(plugin.sent[0].attachments, std::vector<std::string>{folder() + "/plan.txt"});
    EXPECT_FALSE(plugin.sent[0].keepCopy);
    // With plainText set, the body is sent as text, not RTF.
    EXPECT_FALSE(memo::isRichText(joined(plugin.sent[0].body)));
}

// The draft lands in the drafts folder. A failing send then shows the mail system's text inside
// the formatted error message, and the subject is kept until newMail clears the subject,
// attachments and body.
TEST_F(MailCompose, DraftsGoToTheDraftsFolderAndErrorsOfTheMailSystemAreShown) {
    ASSERT_TRUE(mail.start({{"Draft me", "draft text", {}}}));
    EXPECT_TRUE(mail.draft());
    ASSERT_EQ(plugin.stored.size(), 1u);
    EXPECT_EQ(plugin.stored[0].second, plugin::mail_folder::drafts);
    EXPECT_EQ(plugin.stored[0].first.subject, "Draft me");

    plugin.sendError = "550 mailbox unavailable";
    EXPECT_FALSE(mail.send());
    EXPECT_EQ(view.errors.back(),
              formatMessage(tr(Msg::strrstrFailedToHandleEmailMsg), std::string("550 mailbox unavailable")));
    // The window keeps what it had.
    EXPECT_EQ(mail.subject, "Draft me");

    mail.newMail();
    EXPECT_TRUE(mail.subject.empty());
    EXPECT_TRUE(mail.attachments().empty());
    EXPECT_TRUE(memo::plainText(mail.body()).empty());
}

TEST_F(MailCompose, TheAddressBookFillsTheReceivingField) {
    ASSERT_TRUE(mail.start({{"Hello", "text", {}}}));
    mail.chooseReceiver(MailExport::Receiver::To);
    EXPECT_TRUE(view.shownBook);
    ASSERT_EQ(mail.addressBook().rows().size(), 2u);
    // Row 1 is Zeller, so To gets that address and the lookup shows last name then first name.
    mail.pickAddress(1); // Zeller
    EXPECT_EQ(mail.to, "ann@acme.org");
    EXPECT_EQ(mail.lookup, "Zeller Ann");
    mail.chooseReceiver(MailExport::Receiver::Cc);
    mail.pickAddress(0);
    mail.pickAddress(1);
    // Cc grows in pick order with commas and leaves To untouched.
    EXPECT_EQ(mail.cc, "bob@x.org,ann@acme.org");
    EXPECT_EQ(mail.to, "ann@acme.org");

    // Typing completes the nearest name; Enter takes its address.
    mail.chooseReceiver(MailExport::Receiver::To);
    // The typed "ZEL" matches "Zeller Ann" without regard to case; typedLength tells the caller
    // how much of the completion was typed.
    const MailExport::Completion completion = mail.lookupTyped("ZEL");
    EXPECT_EQ(completion.text, "Zeller Ann");
    EXPECT_EQ(completion.typedLength, 3u);
    mail.lookupEnter();
    // Enter appends to the existing To, keeping a duplicate address.
    EXPECT_EQ(mail.to, "ann@acme.org,ann@acme.org");
}

TEST_F(MailCompose, EditingTheBodyTakesTheEditorsText) {
    ASSERT_TRUE(mail.start({{"Edit", "old", {}}}));
    view.edited = "{\\rtf1\\ansi new text\\par}";
    // The view returns the edited RTF, which replaces the old body.
    mail.editBody();
    EXPECT_EQ(memo::plainText(mail.body()), "new text");
}

TEST_F(MailCompose, WithoutAConnectableMailSystemTheWindowClosesItself) {
    plugin.connectable = false;
    // start fails when connecting fails, and the window is told to close.
    EXPECT_FALSE(mail.start({{"x", "y", {}}}));
    EXPECT_TRUE(view.closed);
}

} // namespace
} // namespace kivo::testing
