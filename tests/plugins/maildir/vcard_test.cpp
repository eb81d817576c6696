#include "maildir/address_book.h"
#include "maildir/maildir_client.h"
#include "maildir_test_support.h"

#include <gtest/gtest.h>

using namespace kivo::maildir;

namespace {

const char* const vcards = "BEGIN:VCARD\r\n"
                           "VERSION:3.0\r\n"
                           "N:Müller;Hans;;Dr.;\r\n"
                           "FN:Dr. Hans Müller\r\n"
                           "ORG:Acme\\, Inc.;Research\r\n"
                           "EMAIL;TYPE=work:hans@acme.example\r\n"
                           "item1.EMAIL;TYPE=home:hans.mueller@ho\r\n"
                           " me.example\r\n"
                           "END:VCARD\r\n"
                           "BEGIN:VCARD\n"
                           "VERSION:4.0\n"
                           "FN:Pipe|Person\n"
                           "EMAIL:pp@example.org\n"
                           "END:VCARD\n"
                           "BEGIN:VCARD\n"
                           "VERSION:2.1\n"
                           "N;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:J=F6rg;Sch=\n"
                           "=E4fer\n"
                           "EMAIL;INTERNET:joerg@example.de\n"
                           "END:VCARD\n"
                           "BEGIN:VCARD\n"
                           "VERSION:3.0\n"
                           "N:Without;Mail\n"
                           "END:VCARD\n";

TEST(MaildirVCard, ContactsAreRead) {
    const std::vector<Contact> contacts = readVCards(vcards);
    ASSERT_EQ(contacts.size(), 4u);
    EXPECT_EQ(contacts[0].familyName, "Müller");
    EXPECT_EQ(contacts[0].givenName, "Hans");
    EXPECT_EQ(contacts[0].fullName, "Dr. Hans Müller");
    EXPECT_EQ(contacts[0].organisation, "Acme, Inc.");
    EXPECT_EQ(contacts[0].emails,
              (std::vector<std::string>{"hans@acme.example", "hans.mueller@home.example"}));
    EXPECT_EQ(contacts[2].familyName, "Jörg");
    EXPECT_EQ(contacts[2].givenName, "Schäfer");
    EXPECT_TRUE(contacts[3].emails.empty());
}

TEST(MaildirVCard, AddressBookLinesAreFilteredByTheStartOfTheName) {
    const std::vector<Contact> contacts = readVCards(vcards);
    const std::string hans1 = "Hans|Müller|Acme, Inc.|hans@acme.example";
    const std::string hans2 = "Hans|Müller|Acme, Inc.|hans.mueller@home.example";
    const std::string pipe = "-|Pipe/Person|-|pp@example.org";
    const std::string joerg = "Schäfer|Jörg|-|joerg@example.de";
    struct Case {
        std::string filter;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"", {hans1, hans2, pipe, joerg}},
        {"*", {hans1, hans2, pipe, joerg}},
        {"mü", {hans1, hans2}},
        {"MÜL*", {hans1, hans2}},
        {"hans", {hans1, hans2}},
        {"jö", {joerg}},
        {"pipe", {pipe}},
        {"üller", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(addressBookLines(contacts, c.filter), c.lines) << c.filter;
}

TEST(MaildirVCard, TheClientReadsEveryVcfFileOfItsFolder) {
    kivo::testing::TempFolder temp;
    kivo::testing::writeBytes(temp.path() / "contacts" / "b.vcf",
                              "BEGIN:VCARD\nVERSION:3.0\nN:Zeta;Zoe\nEMAIL:zoe@example.org\nEND:VCARD\n");
    kivo::testing::writeBytes(temp.path() / "contacts" / "sub" / "a.VCF",
                              "BEGIN:VCARD\nVERSION:3.0\nN:Alpha;Al\nEMAIL:al@example.org\nEND:VCARD\n");
    kivo::testing::writeBytes(temp.path() / "contacts" / "c.txt",
                              "BEGIN:VCARD\nVERSION:3.0\nN:Not;Read\nEMAIL:no@example.org\nEND:VCARD\n");
    MaildirSettings settings;
    settings.maildirPath = (temp.path() / "Maildir").string();
    settings.addressBookFolder = (temp.path() / "contacts").string();
    MaildirMailClient client(settings);
    EXPECT_EQ(client.addressBook("*"),
              (std::vector<std::string>{"Zoe|Zeta|-|zoe@example.org", "Al|Alpha|-|al@example.org"}));
    EXPECT_EQ(client.addressBook("al"), (std::vector<std::string>{"Al|Alpha|-|al@example.org"}));
}

} // namespace
