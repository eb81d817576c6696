/*
 * Tests how a maildir list entry becomes one bar-separated line and how times are shown in the
 * local zone.
 */
#include "../../support/scoped_env.h"
#include "maildir/list_line.h"

#include <ctime>
#include <gtest/gtest.h>

using namespace kivo::maildir;

namespace {

TEST(MaildirListLine, FieldsAreKeptApartForTheProgramsParser) {
    struct Case {
        std::string sender, recipients, subject;
        std::string fields; // sender|recipients|subject
    };
    const Case cases[] = {
        {"A <a@x.org>", "b@x.org", "Hello", "A <a@x.org>|b@x.org|Hello"},
        {"A|B <a@x.org>", "X|Y <b@x.org>", "one | two", "A/B <a@x.org>|X/Y <b@x.org>|one | two"},
        {"", "  ", "", "???|???|???"},
        {"a\r\nb", "c\td", "line\nbreak", "a  b|c d|line break"},
    };
    for (const Case& c : cases) {
        ListEntry entry{7, 0, c.sender, c.recipients, c.subject, 2, "cur/mail"};
        EXPECT_EQ(listLine(entry), "7|" + localDateTime(0) + "|" + c.fields + "|2|cur/mail") << c.fields;
    }
}

TEST(MaildirListLine, TimesAreShownInLocalTime) {
    struct Case {
        const char* zone;
        std::string_view shown;
    };
    const Case cases[] = {
        {"UTC0", "2024-01-02 10:00:00"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", "2024-01-02 11:00:00"},
        {"EST5EDT,M3.2.0,M11.1.0", "2024-01-02 05:00:00"},
    };
    for (const Case& c : cases) {
        // CET-1 is one hour ahead of UTC and EST5 five hours behind; tzset makes the C library
        // reread TZ.
        kivo::testing::ScopedEnv zone("TZ", c.zone);
        tzset();
        EXPECT_EQ(localDateTime(1704189600), c.shown) << c.zone;
    }
    // Rereads TZ after the loop, so the zone in force matches TZ again for later tests.
    tzset();
}

} // namespace
