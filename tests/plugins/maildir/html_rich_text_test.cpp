/*
 * Tests the maildir HTML reader and writer against the memo document model. HTML turned into
 * documents is checked through its plain text and run formats, and it must survive an RTF round
 * trip. Documents read from RTF must be written back as escaped HTML.
 */
#include "client/memo/plain_text.h"
#include "client/memo/rtf_reader.h"
#include "client/memo/rtf_writer.h"
#include "maildir/html_reader.h"
#include "maildir/html_writer.h"

#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::maildir;

namespace {

// Collects only top-level text runs; the runs inside a hyperlink are not collected.
std::vector<memo::TextRun> textRuns(const memo::Document& doc) {
    std::vector<memo::TextRun> runs;
    for (const memo::Paragraph& p : doc.paragraphs)
        for (const memo::Run& r : p.runs)
            if (const auto* t = std::get_if<memo::TextRun>(&r)) runs.push_back(*t);
    return runs;
}

// Returns nullptr when the document holds no hyperlink.
const memo::Hyperlink* firstLink(const memo::Document& doc) {
    for (const memo::Paragraph& p : doc.paragraphs)
        for (const memo::Run& r : p.runs)
            if (const auto* l = std::get_if<memo::Hyperlink>(&r)) return l;
    return nullptr;
}

TEST(MaildirHtmlReader, TextOfTheHtml) {
    struct Case {
        std::string_view html;
        std::string_view text;
    };
    // Whitespace collapses outside pre, and script, style, comments and head are dropped. Unknown
    // entities and a '<' that starts no tag stay as text, and an image gives its alt text. List
    // items get the marker bytes and a tab; table cells are split by tabs and rows by newlines.
    const Case cases[] = {
        {"<p>one</p><p>two</p>", "one\ntwo"},
        {"  a \n\t b  ", "a b"},
        {"line<br>break<br/>", "line\nbreak"},
        {"<div>a</div><div><br></div><div>b</div>", "a\n\nb"},
        {"&lt;tag&gt; &amp; &quot;q&quot; &#228;&#xE4; &euro; &unknown;", "<tag> & \"q\" ää € &unknown;"},
        {"a&nbsp;&nbsp;b", "a  b"},
        {"<script>var x = '<p>no</p>';</script>yes<style>p{}</style>", "yes"},
        {"<!-- hidden <b>x</b> -->shown", "shown"},
        {"<head><title>Title</title></head><body>Body</body>", "Body"},
        {"<ul><li>Eins<li>Zwei</ul>", "\xE2\x80\xA2\tEins\n\xE2\x80\xA2\tZwei"},
        {"<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>", "a\tb\nc"},
        {"<pre>\n  keep  this\nand that</pre>", "  keep  this\nand that"},
        {"1 < 2 and <3", "1 < 2 and <3"},
        {"<img src=\"x.png\" alt=\"Logo\"> text", "Logo text"},
        {"<b>unclosed <i>tags", "unclosed tags"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(memo::plainText(readHtml(c.html)), c.text) << c.html;
}

TEST(MaildirHtmlReader, FormatsHeadingsAndLinks) {
    const memo::Document doc = readHtml("<h1>Head</h1><p><b>bold</b> <i>it</i> <u>under</u> "
                                        "<span style=\"font-weight: bold\">styled</span> "
                                        "<a href=\"https://example.com/?a=1&amp;b=2\">link <b>x</b></a> "
                                        "<a href=\"javascript:alert(1)\">not a link</a></p>");
    // Keyed by text, so a later run with the same text replaces an earlier one.
    std::map<std::string, memo::CharFormat> formats;
    for (const memo::TextRun& r : textRuns(doc))
        formats[r.text] = r.format;
    EXPECT_TRUE(formats["Head"].bold);
    EXPECT_GT(formats["Head"].size, 24);
    EXPECT_TRUE(formats["bold"].bold);
    EXPECT_TRUE(formats["it"].italic);
    EXPECT_TRUE(formats["under"].underline);
    EXPECT_TRUE(formats["styled"].bold);
    // The space between "bold" and "it" carries no bold.
    EXPECT_FALSE(formats[" "].bold);
    const memo::Hyperlink* link = firstLink(doc);
    ASSERT_NE(link, nullptr);
    // The &amp; in the attribute is decoded.
    EXPECT_EQ(link->url, "https://example.com/?a=1&b=2");
    ASSERT_EQ(link->runs.size(), 2u);
    EXPECT_EQ(link->runs[0].text, "link ");
    EXPECT_TRUE(link->runs[1].format.bold);
    // The javascript anchor makes no hyperlink, yet its text stays in the paragraph.
    EXPECT_NE(memo::plainText(doc).find(" not a link"), std::string::npos);
}

TEST(MaildirHtmlReader, TheRtfOfTheDocumentReadsBackTheSame) {
    const memo::Document doc = readHtml(
        "<h2>Titel</h2><p>Grüße <b>fett</b> <a href=\"mailto:a@b.de\">Mail</a></p><ul><li>x</li></ul>");
    // Writing to RTF and reading back must give an equal document.
    EXPECT_EQ(memo::readRtf(memo::writeRtf(doc)), doc);
}

TEST(MaildirHtmlWriter, EscapesTextAndWritesFormatsLinksAndLists) {
    const memo::Document doc = memo::readRtf(
        R"({\rtf1\ansi{\fonttbl{\f0 Arial;}}\f0 a <b> & "c"  d\par\b bold\b0  \i it\i0  \ul under\ulnone\par)"
        R"({\field{\*\fldinst HYPERLINK "https://x.org/?a=1&b=<2>"}{\fldrslt link}}\par)"
        R"({\pntext\'b7\tab}{\*\pn\pnlvlblt\pntxtb\'b7}item\par})");
    const std::string html = writeHtml(doc);
    // The two spaces before d come out as a space and &nbsp;, so both survive.
    EXPECT_NE(html.find("a &lt;b&gt; &amp; &quot;c&quot; &nbsp;d"), std::string::npos) << html;
    EXPECT_NE(html.find("<b>bold</b>"), std::string::npos);
    EXPECT_NE(html.find("<i>it</i>"), std::string::npos);
    EXPECT_NE(html.find("<u>under</u>"), std::string::npos);
    // The URL is escaped inside the attribute too.
    EXPECT_NE(html.find("<a href=\"https://x.org/?a=1&amp;b=&lt;2&gt;\">link</a>"), std::string::npos);
    EXPECT_NE(html.find("<ul"), std::string::npos);
    EXPECT_NE(html.find(">item</li>"), std::string::npos);
    EXPECT_NE(html.find("charset=\"utf-8\""), std::string::npos);
}

} // namespace
