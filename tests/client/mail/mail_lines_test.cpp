/*
 * Tests the plain-text helpers of the mail client. These are parsing of pipe-separated mail list
 * lines, reducing attachment names to a base name, and an address book built from pipe-separated
 * contact lines, sorted and made unique by name.
 */
#include "client/mail/address_book.h"
#include "client/mail/mail_lines.h"

#include <gtest/gtest.h>

namespace kivo {
namespace {

using mail_lines::parseMailEntry;

// A line is id|date time|from|to|subject|count|aux. The subject is everything between the
// addresses and the last two fields, so its own pipes stay in it. A count that is not a number
// becomes nullopt while the entry still parses, and with only six fields aux is empty.
TEST(MailLines, FieldsAreTakenByPositionAndTheSubjectKeepsItsSeparators) {
    struct Case {
        const char* line;
        const char* subject;
        std::optional<int> count;
        const char* aux;
    } cases[] = {
        {"3|2026-12-01 09:30:00|ann@x.org|bob@y.org|Plain|2|cur/a:2,S", "Plain", 2, "cur/a:2,S"},
        {"3|2026-12-01 09:30:00|ann@x.org|bob@y.org|a | b || c|2|id", "a | b || c", 2, "id"},
        {"3|2026-12-01 09:30:00|ann@x.org|bob@y.org|Only six|4", "Only six", 4, ""},
        {"3|2026-12-01 09:30:00|ann@x.org|bob@y.org|Bad count|x|id", "Bad count", std::nullopt, "id"},
        {"3|2026-12-01 09:30:00|ann@x.org||bob@y.org|Empty skipped|1|id", "Empty skipped", 1, "id"},
    };
    // Every case must give the same id, date, time and addresses. The date and time are split at
    // the space of the second field.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const auto entry = parseMailEntry(c.line);
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->id, 3);
        EXPECT_EQ(entry->date, "2026-12-01");
        EXPECT_EQ(entry->time, "09:30:00");
        EXPECT_EQ(entry->from, "ann@x.org");
        EXPECT_EQ(entry->to, "bob@y.org");
        EXPECT_EQ(entry->subject, c.subject);
        EXPECT_EQ(entry->attachmentCount, c.count);
        EXPECT_EQ(entry->aux, c.aux);
    }
    // A non-numeric id rejects the line, and so does a line with too few fields.
    EXPECT_FALSE(parseMailEntry("no|2026-12-01 09:30|a|b|c|1|x"));
    EXPECT_FALSE(parseMailEntry("1|2026-12-01|a|b"));
}

// Only the text after the last "/" or "\" is kept, control characters are dropped, and surrounding
// spaces and dots are trimmed. When nothing is left, the name becomes "attachment". Non-ASCII
// letters stay.
TEST(MailLines, AttachmentNamesKeepOnlyASafeBaseName) {
    const std::pair<const char*, const char*> cases[] = {
        {"report.pdf", "report.pdf"},
        {"../../etc/passwd", "passwd"},
        {"C:\\Windows\\evil.exe", "evil.exe"},
        {"a/b\\c.txt", "c.txt"},
        {"bell\x07name\x1b.txt", "bellname.txt"},
        {"..", "attachment"},
        {"dir/", "attachment"},
        {"  spaced . ", "spaced"},
        {"Grüße.odt", "Grüße.odt"},
    };
    for (const auto& [name, safe] : cases)
        EXPECT_EQ(mail_lines::safeAttachmentName(name), safe) << name;
}

// Contact lines are first|name|company|address, and "-" means empty. The duplicate Adler keeps its
// first line, and the all-empty line is dropped. The rest sort by name: Adler, Meier, Zeller.
// addressOf falls back to the name when there is no address.
TEST(MailLines, AddressBookRowsAreUniqueByNameInNameOrder) {
    AddressBook book;
    book.setLines({"Ann|Zeller|ACME|ann@acme.org", "Bob|Adler|-|bob@x.org", "Bob|Adler|Other|dup@x.org",
                   "Carl|Meier|-|-", "|||"});
    ASSERT_EQ(book.rows().size(), 3u);
    EXPECT_EQ(book.rows()[0].name, "Adler");
    EXPECT_EQ(book.rows()[0].company, "");
    EXPECT_EQ(book.rows()[1].name, "Meier");
    EXPECT_EQ(AddressBook::addressOf(book.rows()[1]), "Meier");
    // nearest gives the first row whose name is at or after the prefix. A prefix past every name
    // gives the last row.
    EXPECT_EQ(book.nearest("m"), 1);
    EXPECT_EQ(book.nearest("zz"), 2);
    EXPECT_EQ(AddressBook::displayName(book.rows()[2]), "Zeller Ann");
}

} // namespace
} // namespace kivo
