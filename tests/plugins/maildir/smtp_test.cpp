#include "../../support/local_smtp_server.h"
#include "maildir/maildir_client.h"
#include "maildir/maildir_store.h"
#include "maildir/mime_reader.h"
#include "maildir/smtp_endpoint.h"
#include "maildir_test_support.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

using namespace kivo;
using namespace kivo::maildir;
using kivo::testing::allBytes;
using kivo::testing::fileBytes;
using kivo::testing::writeBytes;
namespace fs = std::filesystem;

namespace {

TEST(MaildirSmtp, TlsIsDemandedExceptOnThisMachine) {
    struct Case {
        std::string url;
        std::string host;
        SmtpTls tls;
    };
    const Case cases[] = {
        {"smtp://mail.example.org:587", "mail.example.org", SmtpTls::Required},
        {"smtp://mail.example.org", "mail.example.org", SmtpTls::Required},
        {"smtps://mail.example.org:465", "mail.example.org", SmtpTls::Implicit},
        {"smtps://localhost:465", "localhost", SmtpTls::Implicit},
        {"smtp://localhost:25", "localhost", SmtpTls::None},
        {"SMTP://LocalHost", "LocalHost", SmtpTls::None},
        {"smtp://127.0.0.1:25", "127.0.0.1", SmtpTls::None},
        {"smtp://127.45.6.7", "127.45.6.7", SmtpTls::None},
        {"smtp://[::1]:2525", "::1", SmtpTls::None},
        {"smtp://[::ffff:127.0.0.1]", "::ffff:127.0.0.1", SmtpTls::None},
        {"smtp://128.0.0.1", "128.0.0.1", SmtpTls::Required},
        {"smtp://127.example.org", "127.example.org", SmtpTls::Required},
        {"smtp://localhost.example.org", "localhost.example.org", SmtpTls::Required},
        {"smtp://[::2]", "::2", SmtpTls::Required},
        {"smtp://user@mail.example.org", "mail.example.org", SmtpTls::Required},
    };
    for (const Case& c : cases) {
        const SmtpEndpoint endpoint = smtpEndpoint(c.url);
        EXPECT_EQ(endpoint.host, c.host) << c.url;
        EXPECT_EQ(endpoint.tls, c.tls) << c.url;
    }
    for (const std::string url : {"http://mail.example.org", "mail.example.org:25", "", "smtp://",
                                  "smtp://user:secret@mail.example.org"}) {
        try {
            smtpEndpoint(url);
            ADD_FAILURE() << url;
        } catch (const plugin::MailError& e) {
            EXPECT_EQ(std::string(e.what()).find("secret"), std::string::npos) << e.what();
        }
    }
}

TEST(MaildirSmtp, SendsToALocalServerAndKeepsACopy) {
    const std::optional<std::string> python = kivo::testing::LocalSmtpServer::python();
    if (!python) GTEST_SKIP() << "python3 -m aiosmtpd is not available";
    kivo::testing::TempFolder temp;
    const fs::path received = temp.path() / "received";
    kivo::testing::LocalSmtpServer server(*python, received);
    ASSERT_TRUE(server.waitUntilListening());

    const fs::path binary = temp.path() / "bytes.bin";
    const fs::path textFile = temp.path() / "Notiz ü.txt";
    writeBytes(binary, allBytes());
    writeBytes(textFile, "eine Notiz\n");
    MaildirSettings settings;
    settings.maildirPath = (temp.path() / "Maildir").string();
    settings.smtpUrl = "smtp://127.0.0.1:" + std::to_string(server.port());
    settings.fromAddress = "Sender <sender@example.org>";
    MaildirMailClient client(settings);

    plugin::MailItemData mail;
    mail.recipients = "Anna <anna@example.org>, bert@example.org";
    mail.copyRecipients = "carla@example.org";
    mail.subject = "Grüße | Test";
    mail.body = {R"({\rtf1\ansi{\fonttbl{\f0 Arial;}}\f0 Hallo \b Welt\b0\par)", R"(. single dot line\par})"};
    mail.attachments = {binary.string(), textFile.string()};
    mail.keepCopy = true;
    client.send(mail);

    MaildirStore box(received);
    std::vector<std::string> mails = box.mails("");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (mails.empty() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        mails = box.mails("");
    }
    ASSERT_EQ(mails.size(), 1u);
    MessagePtr message = parseMessageFile(*box.find(mails[0]));
    ASSERT_TRUE(message);
    const MailHeads heads = readHeads(message.get());
    EXPECT_EQ(heads.sender, "Sender <sender@example.org>");
    EXPECT_EQ(heads.recipients, "Anna <anna@example.org>, bert@example.org");
    EXPECT_EQ(heads.copyRecipients, "carla@example.org");
    EXPECT_EQ(heads.subject, "Grüße | Test");
    const char* envelope = g_mime_object_get_header(gcast<GMimeObject>(message.get()), "X-RcptTo");
    ASSERT_NE(envelope, nullptr);
    EXPECT_EQ(std::string(envelope), "anna@example.org, bert@example.org, carla@example.org");
    const MailText text = readText(message.get());
    EXPECT_EQ(text.plain, "Hallo Welt\n. single dot line");
    ASSERT_TRUE(text.html);
    EXPECT_NE(text.html->find("<b>Welt</b>"), std::string::npos) << *text.html;
    EXPECT_EQ(attachmentNames(message.get()), (std::vector<std::string>{"bytes.bin", "Notiz ü.txt"}));
    EXPECT_EQ(attachmentContent(message.get(), "bytes.bin"), allBytes());
    EXPECT_EQ(attachmentContent(message.get(), "Notiz ü.txt"), "eine Notiz\n");

    const std::vector<std::string> sent = client.listFolder(plugin::mail_folder::outgoing);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].find("|Grüße | Test|2|.Sent/cur/"), std::string::npos) << sent[0];
    EXPECT_TRUE(sent[0].ends_with(":2,S"));
}

TEST(MaildirSmtp, ATransferFailureIsAMailError) {
    kivo::testing::TempFolder temp;
    MaildirSettings settings;
    settings.maildirPath = (temp.path() / "Maildir").string();
    settings.smtpUrl = "smtp://127.0.0.1:1";
    settings.fromAddress = "sender@example.org";
    MaildirMailClient client(settings);
    plugin::MailItemData mail;
    mail.recipients = "anna@example.org";
    mail.body = {"text"};
    mail.keepCopy = true;
    EXPECT_THROW(client.send(mail), plugin::MailError);
    EXPECT_TRUE(client.listFolder(plugin::mail_folder::outgoing).empty());
}

} // namespace
