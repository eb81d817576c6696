#include "maildir/mime_reader.h"
#include "maildir_test_support.h"

#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::maildir;
using kivo::testing::mailFixture;

namespace {

TEST(MaildirMimeReader, EncodedHeadsAreDecoded) {
    MessagePtr message = parseMessageFile(mailFixture("encoded_headers.eml"));
    ASSERT_TRUE(message);
    const MailHeads heads = readHeads(message.get());
    EXPECT_EQ(heads.subject, "Grüße aus Köln");                     // Q ISO-8859-1 + B UTF-8
    EXPECT_EQ(heads.sender, "Jürgen Müller <juergen@example.org>"); // Q UTF-8
    EXPECT_EQ(heads.recipients, "Søren Hansen <soeren@example.dk>, plain@example.net"); // B ISO-8859-1
    EXPECT_EQ(heads.copyRecipients, "René Dupont <rene@example.fr>");                   // q lower case
    ASSERT_TRUE(heads.date);
    EXPECT_EQ(*heads.date, 1704189600);
}

TEST(MaildirMimeReader, TextIsTakenIntoUtf8AndAttachmentNamesAreDecoded) {
    MessagePtr message = parseMessageFile(mailFixture("encoded_headers.eml"));
    ASSERT_TRUE(message);
    const MailText text = readText(message.get());
    ASSERT_TRUE(text.plain);
    EXPECT_EQ(*text.plain, "Schöne Grüße\nzweite Zeile\n");
    EXPECT_FALSE(text.html);
    // RFC 2231 with a charset, RFC 2231 continued in ISO-8859-1, and RFC 2047 words in a quoted name.
    EXPECT_EQ(attachmentNames(message.get()),
              (std::vector<std::string>{"Übersicht März.pdf", "Präsentation.txt", "Bericht Köln.txt"}));
    EXPECT_EQ(attachmentContent(message.get(), "Übersicht März.pdf"), "%PDF-1.4\n");
}

TEST(MaildirMimeReader, HostileNamesAreKeptAndFoundByExactlyThatName) {
    MessagePtr message = parseMessageFile(mailFixture("hostile_names.eml"));
    ASSERT_TRUE(message);
    const std::vector<std::string> expected = {"../../evil.sh", "a/b\\c.txt", "bad\x01name\n.txt",
                                               "att0004.htm", "bytes.bin"};
    EXPECT_EQ(attachmentNames(message.get()), expected);
    struct Case {
        std::string name;
        std::optional<std::string> content;
    };
    const Case cases[] = {
        {"../../evil.sh", "#!/bin/sh"},
        {"a/b\\c.txt", "slashes"},
        {"bad\x01name\n.txt", "control"},
        {"att0004.htm", "<p>inline html</p>"},
        {"bytes.bin", kivo::testing::allBytes()},
        {"evil.sh", std::nullopt},
        {"att0001.txt", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(attachmentContent(message.get(), c.name), c.content) << c.name;
}

TEST(MaildirMimeReader, UnnamedPartsBeyondTheTextAreNamedByTypeAndPlace) {
    const std::string mail = "MIME-Version: 1.0\n"
                             "Content-Type: multipart/mixed; boundary=\"x\"\n\n"
                             "--x\nContent-Type: multipart/alternative; boundary=\"y\"\n\n"
                             "--y\nContent-Type: text/plain\n\nplain\n"
                             "--y\nContent-Type: text/html\n\n<b>html</b>\n--y--\n"
                             "--x\nContent-Type: image/png\nContent-Disposition: inline\n\nPNG\n"
                             "--x\nContent-Type: text/plain\nContent-Disposition: attachment\n\nmore\n"
                             "--x\nContent-Type: message/rfc822\n\nSubject: inner\n\ninner body\n"
                             "--x\nContent-Type: application/x-unknown\n\n?\n--x--\n";
    MessagePtr message = parseMessage(mail);
    ASSERT_TRUE(message);
    EXPECT_EQ(attachmentNames(message.get()),
              (std::vector<std::string>{"att0001.png", "att0002.txt", "att0003.eml", "att0004.dat"}));
    const MailText text = readText(message.get());
    EXPECT_EQ(text.plain, "plain");
    EXPECT_EQ(text.html, "<b>html</b>");
    const std::optional<std::string> inner = attachmentContent(message.get(), "att0003.eml");
    ASSERT_TRUE(inner);
    EXPECT_NE(inner->find("Subject: inner"), std::string::npos);
    EXPECT_NE(inner->find("inner body"), std::string::npos);
}

TEST(MaildirMimeReader, AttachmentsOfOneNameAreNumberedAndEachIsFoundByItsName) {
    const std::string mail =
        "MIME-Version: 1.0\n"
        "Content-Type: multipart/mixed; boundary=\"x\"\n\n"
        "--x\nContent-Type: text/plain\n\nbody\n"
        "--x\nContent-Type: text/plain\nContent-Disposition: attachment; filename=\"scan.pdf\"\n\nfirst\n"
        "--x\nContent-Type: text/plain\nContent-Disposition: attachment; filename=\"scan (2).pdf\"\n\n"
        "second\n"
        "--x\nContent-Type: text/plain\nContent-Disposition: attachment; filename=\"scan.pdf\"\n\nthird\n"
        "--x\nContent-Type: text/plain\nContent-Disposition: attachment; filename=\"README\"\n\nr1\n"
        "--x\nContent-Type: text/plain\nContent-Disposition: attachment; filename=\"README\"\n\nr2\n"
        "--x--\n";
    MessagePtr message = parseMessage(mail);
    ASSERT_TRUE(message);
    const std::vector<std::string> names = attachmentNames(message.get());
    EXPECT_EQ(names,
              (std::vector<std::string>{"scan.pdf", "scan (2).pdf", "scan (3).pdf", "README", "README (2)"}));
    const std::pair<const char*, const char*> contents[] = {{"scan.pdf", "first"},
                                                            {"scan (2).pdf", "second"},
                                                            {"scan (3).pdf", "third"},
                                                            {"README", "r1"},
                                                            {"README (2)", "r2"}};
    for (const auto& [name, content] : contents) {
        const std::optional<std::string> bytes = attachmentContent(message.get(), name);
        ASSERT_TRUE(bytes) << name;
        EXPECT_EQ(bytes->substr(0, bytes->find('\n')), content) << name;
    }
}

} // namespace
