/*
 * Checks the memo RTF reader, writer and plain-text conversion against the shared sample cases and
 * small hand-made documents. Most tests read RTF with readRtf and compare the Document's
 * paragraphs, runs, tables or plainText. They then write it with writeRtf and read it again,
 * expecting an equal document, so every feature checked must also survive writing. body wraps a
 * fragment in a fixed header, and para and runAt reach into the result with bounds-checked access.
 * One parametrized test compares against unrtf's text output when that program is installed, after
 * bringing both sides to one form.
 */
#include "client/memo/plain_text.h"
#include "client/memo/rtf_reader.h"
#include "client/memo/rtf_writer.h"
#include "rtf_cases.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <string>
#include <unistd.h>

using namespace kivo::memo;
using namespace std::string_view_literals;
using kivo::memo::test::RtfCase;
using kivo::memo::test::rtfCases;

namespace {

// RTF for a piece of body text, with an Arial (f0), a Symbol (f1) and a Greek (f2) font.
std::string body(std::string_view text) {
    return std::string(R"({\rtf1\ansi\ansicpg1252\deff0{\fonttbl{\f0\fswiss\fcharset0 Arial;})"
                       R"({\f1\fnil\fcharset2 Symbol;}{\f2\fswiss\fcharset161 Arial Greek;}})"
                       R"({\colortbl ;\red255\green0\blue0;}\viewkind4\uc1\pard\f0\fs20 )") +
           std::string(text) + "\\par\n}";
}

// Two hex digits make each byte; a lone last digit is dropped.
std::string hexBytes(std::string_view hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

// at() throws on a missing paragraph, so a short document fails the test instead of reading out of
// range.
const Paragraph& para(const Document& d, std::size_t i) {
    return d.paragraphs.at(i);
}

// std::get throws std::bad_variant_access when the run at that place holds another kind, which
// also fails the test.
template <typename T> const T& runAt(const Document& d, std::size_t p, std::size_t r) {
    return std::get<T>(d.paragraphs.at(p).runs.at(r));
}

class RtfCases : public ::testing::TestWithParam<RtfCase> {};

// Beyond equality, the second write must give the same text as the first, so writing is a fixed
// point after one read.
TEST_P(RtfCases, ReadWriteReadGivesTheSameDocument) {
    const Document once = readRtf(GetParam().rtf);
    const std::string written = writeRtf(once);
    const Document again = readRtf(written);
    EXPECT_TRUE(once == again) << written;
    EXPECT_EQ(writeRtf(again), written);
}

TEST_P(RtfCases, PlainText) {
    EXPECT_EQ(plainText(readRtf(GetParam().rtf)), GetParam().plain);
}

// unrtf's text output: a header block ending in a line of dashes, "###" comments (also after text, for
// pictures), each character as the low byte of its code point, a HYPERLINK field as its quoted target,
// tabs as spaces and line ends of its own. Both sides are brought to that form and their white space
// collapsed.
std::string collapseSpace(std::string_view s) {
    std::string out;
    bool space = false;
    for (char c : s) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            // Whitespace only sets a flag: one space goes out before the next other character, and
            // none at the start or end, so "  a \n b  " becomes "a b".
            space = !out.empty();
            continue;
        }
        if (space) out += ' ';
        space = false;
        out += c;
    }
    return out;
}

// Decodes UTF-8 and keeps the low byte of each code point: "€", which is E2 82 AC, gives 0x20AC
// and keeps 0xAC.
std::string unrtfForm(const std::string& utf8) {
    std::string bytes;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        char32_t c = b;
        // The lead byte gives the number of continuation bytes, and the mask keeps its payload
        // bits: for E2, more = 2 and c = 0xE2 & 0x0F = 2, then (2 << 6) | 0x02 = 0x82, then (0x82
        // << 6) | 0x2C = 0x20AC.
        int more = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
        if (more) c = b & (0x3F >> more);
        for (++i; more > 0 && i < utf8.size(); --more, ++i)
            c = (c << 6) | (static_cast<unsigned char>(utf8[i]) & 0x3Fu);
        // Only the low byte is kept, as unrtf writes characters above 0xFF.
        bytes += static_cast<char>(c & 0xFF);
    }
    return collapseSpace(bytes);
}

std::optional<std::string> unrtfText(std::string_view name, std::string_view rtf) {
    // No unrtf on the path gives nullopt, which the test turns into a skip.
    if (std::system("command -v unrtf >/dev/null 2>&1") != 0) return std::nullopt;
    // The process id and the case name keep parallel runs and different cases from sharing a file.
    const auto path = std::filesystem::temp_directory_path() /
                      ("kivo-unrtf-" + std::to_string(::getpid()) + "-" + std::string(name) + ".rtf");
    std::ofstream(path, std::ios::binary).write(rtf.data(), static_cast<std::streamsize>(rtf.size()));
    const std::string command = "unrtf --nopict --text '" + path.string() + "' 2>/dev/null";
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buf[4096];
        std::size_t n = 0;
        while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0)
            out.append(buf, n);
        ::pclose(pipe);
    }
    std::filesystem::remove(path);
    // Drops the header block that ends in the dashed rule.
    const auto rule = out.find("\n-----------------\n");
    if (rule != std::string::npos) out.erase(0, rule + 19);
    // Each "###" comment is erased up to, but not including, its line end; with no line end after
    // it, the erase count runs past the end and the rest goes. The search restarts at the same
    // place, since the following text has moved up.
    for (auto hash = out.find("###"); hash != std::string::npos; hash = out.find("###", hash))
        out.erase(hash, out.find('\n', hash) - hash);
    return collapseSpace(out);
}

TEST_P(RtfCases, PlainTextAsUnrtfHasIt) {
    const auto theirs = unrtfText(GetParam().name, GetParam().rtf);
    if (!theirs) GTEST_SKIP() << "unrtf is not installed";
    const Document doc = readRtf(GetParam().rtf);
    // linkTargets makes plainText write each hyperlink as its quoted target, as unrtf does.
    EXPECT_EQ(unrtfForm(plainText(doc, {.linkTargets = true})), *theirs);
}

// Names each instance after its case's name field.
INSTANTIATE_TEST_SUITE_P(RtfRichEdit, RtfCases, ::testing::ValuesIn(rtfCases),
                         [](const auto& test) { return std::string(test.param.name); });

const RtfCase& caseNamed(std::string_view name) {
    for (const auto& c : rtfCases)
        if (c.name == name) return c;
    // A misspelt name throws, which fails the test that asked for it.
    throw std::logic_error("no such case");
}

// A font table hidden inside a damaged one still leaves every text in one of the document's fonts, so
// that writing and reading again gives the same document (found by the fuzzer).
TEST(RtfReader, ANestedFontTableLeavesEveryTextInAFont) {
    // An empty read means the data file was missing, and the first ASSERT reports that before
    // parsing.
    std::ifstream in(std::filesystem::path(KIVO_TEST_DATA_DIR) / "rtf" / "nested-font-table.rtf",
                     std::ios::binary);
    const std::string rtf{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(rtf.empty());
    const Document once = readRtf(rtf);
    ASSERT_FALSE(once.fonts.empty());
    EXPECT_EQ(once.defaultFont, 0);
    const std::string written = writeRtf(once);
    const Document again = readRtf(written);
    EXPECT_TRUE(again == once);
    EXPECT_EQ(writeRtf(again), written);
}

TEST(RtfReader, FontAndColourTablesAndCharacterFormats) {
    const Document d = readRtf(caseNamed("Formatted").rtf);
    EXPECT_EQ(d.codePage, 1252);
    EXPECT_EQ(d.language, 1031);
    EXPECT_EQ(d.defaultFont, 0);
    ASSERT_EQ(d.fonts.size(), 2u);
    // The three numbers follow \fcharset, \fprq and the \f number of the font table: Times New
    // Roman is f1 with \fprq2.
    EXPECT_TRUE((d.fonts[0] == Font{"Arial", FontFamily::Swiss, 0, 0, 0}));
    EXPECT_TRUE((d.fonts[1] == Font{"Times New Roman", FontFamily::Roman, 0, 2, 1}));
    // The colour table's leading empty entry is not stored, so colors[0] is \cf1's colour, while a
    // run's color counts from 1 and uses 0 for the default.
    ASSERT_EQ(d.colors.size(), 2u);
    EXPECT_TRUE((d.colors[0] == Color{255, 0, 0}));
    EXPECT_TRUE((d.colors[1] == Color{0, 128, 0}));

    struct Expected {
        std::string text;
        bool bold, italic, underline;
        int color, background;
    };
    const Expected runs[] = {
        {"Plain ", false, false, false, 0, 0}, {"bold", true, false, false, 0, 0},
        {", ", false, false, false, 0, 0},     {"italic", false, true, false, 0, 0},
        {", ", false, false, false, 0, 0},     {"under", false, false, true, 0, 0},
        {", ", false, false, false, 0, 0},     {"red", false, false, false, 1, 0},
        {" and ", false, false, false, 0, 0},  {"green on red", false, false, false, 2, 1},
        {".", false, false, false, 0, 0}};
    ASSERT_EQ(para(d, 0).runs.size(), std::size(runs));
    for (std::size_t i = 0; i < std::size(runs); ++i) {
        const auto& r = runAt<TextRun>(d, 0, i);
        SCOPED_TRACE(r.text);
        EXPECT_EQ(r.text, runs[i].text);
        EXPECT_EQ(r.format.bold, runs[i].bold);
        EXPECT_EQ(r.format.italic, runs[i].italic);
        EXPECT_EQ(r.format.underline, runs[i].underline);
        EXPECT_EQ(r.format.color, runs[i].color);
        EXPECT_EQ(r.format.background, runs[i].background);
        EXPECT_EQ(r.format.font, 0);
        // \fs20 is in half points and is stored as written.
        EXPECT_EQ(r.format.size, 20);
    }

    EXPECT_EQ(para(d, 1).format.alignment, Alignment::Center);
    EXPECT_EQ(runAt<TextRun>(d, 1, 0).format.font, 1);
    EXPECT_EQ(runAt<TextRun>(d, 1, 0).format.size, 28);

    const ParaFormat& f = para(d, 2).format;
    EXPECT_EQ(f.alignment, Alignment::Justify);
    // Indents and spacing stay in twips as written; \slmult1 marks \sl360 as a multiple of single
    // spacing.
    EXPECT_EQ(f.leftIndent, 720);
    EXPECT_EQ(f.rightIndent, 360);
    EXPECT_EQ(f.spaceBefore, 120);
    EXPECT_EQ(f.spaceAfter, 240);
    EXPECT_EQ(f.lineSpacing, 360);
    EXPECT_TRUE(f.lineMultiple);

    const auto& p3 = para(d, 3).runs;
    // The runs are "E = mc", "2", " and H", "2", "O, " and "struck".
    ASSERT_EQ(p3.size(), 6u);
    EXPECT_EQ(std::get<TextRun>(p3[1]).format.vertical, VerticalAlign::Superscript);
    EXPECT_EQ(std::get<TextRun>(p3[3]).format.vertical, VerticalAlign::Subscript);
    EXPECT_EQ(std::get<TextRun>(p3[5]).text, "struck");
    EXPECT_TRUE(std::get<TextRun>(p3[5]).format.strike);
}

TEST(RtfReader, BulletsOfOlderRichEditControls) {
    const Document d = readRtf(caseNamed("Bullets").rtf);
    // \pard on the fifth paragraph ends the bullets; paragraphs 1 to 3 keep the format set on the
    // first of them, and their \pntext groups only repeat the bullet.
    ASSERT_EQ(d.paragraphs.size(), 5u);
    for (std::size_t i : {0u, 4u})
        EXPECT_FALSE(para(d, i).format.bullet) << i;
    for (std::size_t i : {1u, 2u, 3u}) {
        const ParaFormat& f = para(d, i).format;
        EXPECT_TRUE(f.bullet) << i;
        // The Symbol byte \'B7 in f1 comes out as the bullet character.
        EXPECT_EQ(f.bulletText, "•");
        EXPECT_EQ(f.bulletFont, 1);
        EXPECT_EQ(f.firstIndent, -200);
        EXPECT_EQ(f.leftIndent, 200);
    }
    EXPECT_TRUE(runAt<TextRun>(d, 3, 0).format.bold);

    // Numbered paragraphs carry their number as the bullet text.
    const Document n = readRtf(body(R"(\pard{\pntext\f0 1.\tab}{\*\pn\pnlvlbody\pndec\pnstart1{\pntxta.}})"
                                    R"(\fi-360\li360 one\par{\pntext\f0 2.\tab}two)"));
    // Each number comes from its own \pntext, not counted from \pnstart.
    EXPECT_EQ(para(n, 0).format.bulletText, "1.");
    EXPECT_EQ(para(n, 1).format.bulletText, "2.");
    EXPECT_EQ(plainText(n), "1.\tone\n2.\ttwo");
}

TEST(RtfReader, HyperlinkField) {
    const Document d = readRtf(caseNamed("Hyperlink").rtf);
    // Run 0 is "See ", so the field is run 1.
    const auto& link = runAt<Hyperlink>(d, 0, 1);
    EXPECT_EQ(link.url, "http://www.example.com/a?b=1");
    ASSERT_EQ(link.runs.size(), 1u);
    EXPECT_EQ(link.runs[0].text, "the example page");
    EXPECT_TRUE(link.runs[0].format.underline);
    EXPECT_EQ(link.runs[0].format.color, 1);
    EXPECT_EQ(runAt<TextRun>(d, 0, 2).text, " for details.");
    // \cf1 was set inside the field's result group, so the text after the field is back at colour
    // 0.
    EXPECT_EQ(runAt<TextRun>(d, 0, 2).format.color, 0);

    struct Case {
        std::string_view inst, url;
    };
    // \l makes the target a "#" fragment, doubled backslashes in a quoted target become one, the
    // \o tip is not part of the url, and a lower-case HYPERLINK with an unquoted target is still a
    // link.
    for (const Case& c :
         {Case{R"(HYPERLINK \\l "chapter2")", "#chapter2"},
          Case{R"(HYPERLINK "file:///C:\\\\data\\\\a b.txt" \\o "tip")", "file:///C:\\data\\a b.txt"},
          Case{" hyperlink mailto:anna@example.com ", "mailto:anna@example.com"}}) {
        const Document l = readRtf(body("{\\field{\\*\\fldinst{" + std::string(c.inst) + "}}{\\fldrslt x}}"));
        EXPECT_EQ(runAt<Hyperlink>(l, 0, 0).url, c.url) << c.inst;
        EXPECT_TRUE(l == readRtf(writeRtf(l))) << writeRtf(l);
    }

    // Other fields are kept as they are and show their result.
    const std::string page = R"({\field{\*\fldinst{ PAGE }}{\fldrslt{\b 3}}})";
    const Document f = readRtf(body("Page " + page));
    // A field other than HYPERLINK is kept as its exact RTF, with only its result's text, "3"
    // without the bold, for showing.
    const auto& kept = runAt<KeptGroup>(f, 0, 1);
    EXPECT_EQ(kept.kind, KeptKind::Field);
    EXPECT_EQ(kept.rtf, page);
    EXPECT_EQ(kept.text, "3");
}

TEST(RtfReader, GreekFromCodePageAndFromUnicodeAreTheSameText) {
    const Document cp = readRtf(caseNamed("GreekCodePage").rtf);
    const Document uni = readRtf(caseNamed("GreekUnicode").rtf);
    EXPECT_EQ(runAt<TextRun>(cp, 0, 0).text, "Καλημέρα λάθος ");
    // The name is the one after the \*\fname group, and charset 161 chooses the code page in which
    // the \' bytes are read.
    EXPECT_EQ(cp.fonts[0].charset, 161);
    EXPECT_EQ(cp.fonts[0].name, "Arial Greek");
    EXPECT_EQ(runAt<TextRun>(uni, 0, 1).text, "Καλημέρα");
}

TEST(RtfReader, PictureFromHexAndFromBinary) {
    const Document d = readRtf(caseNamed("Picture").rtf);
    const auto& pic = runAt<Picture>(d, 0, 1);
    EXPECT_EQ(pic.format, PictureFormat::Png);
    // Hex digits split over raw lines join into the same bytes.
    EXPECT_EQ(pic.data, hexBytes(kivo::memo::test::pngHex));
    EXPECT_EQ(pic.width, 2);
    EXPECT_EQ(pic.height, 2);
    EXPECT_EQ(pic.goalWidth, 300);
    EXPECT_EQ(pic.goalHeight, 300);

    const std::string png = hexBytes(kivo::memo::test::pngHex);
    // After \bin and its count comes one space, then exactly that many raw bytes; the format
    // follows the control word, so PNG bytes under \jpegblip are kept as Jpeg.
    const Document bin = readRtf(body("{\\pict\\jpegblip\\picw2\\pich2\\picscalex50\\bin" +
                                      std::to_string(png.size()) + " " + png + "}"));
    const auto& binPic = runAt<Picture>(bin, 0, 0);
    EXPECT_EQ(binPic.format, PictureFormat::Jpeg);
    EXPECT_EQ(binPic.data, png);
    EXPECT_EQ(binPic.scaleX, 50);
    EXPECT_TRUE(bin == readRtf(writeRtf(bin)));
}

TEST(RtfReader, ObjectsAndMetafilesAreKeptByteForByte) {
    const std::string_view rtf = caseNamed("Object").rtf;
    const Document d = readRtf(rtf);
    const auto& sheet = runAt<KeptGroup>(d, 0, 1);
    const auto start = rtf.find("{\\object");
    // The kept text reaches through the first "}}}", which closes the \f0 group, \result and
    // \object in turn.
    const auto end = rtf.find("}}}", start) + 3;
    EXPECT_EQ(sheet.kind, KeptKind::Object);
    EXPECT_EQ(sheet.rtf, rtf.substr(start, end - start));
    EXPECT_EQ(sheet.text, "Total 42");
    EXPECT_EQ(sheet.width, 2880);
    EXPECT_EQ(sheet.height, 720);
    // The kept group carries the \fs20 of the text around it.
    EXPECT_EQ(sheet.format.size, 20);
    const auto& chart = runAt<KeptGroup>(d, 1, 1);
    // Its result is a picture, so it has no text; its width still comes from \objw.
    EXPECT_EQ(chart.text, "");
    EXPECT_EQ(chart.width, 1440);
    const std::string written = writeRtf(d);
    EXPECT_NE(written.find(sheet.rtf), std::string::npos);
    EXPECT_NE(written.find(chart.rtf), std::string::npos);

    const Document m = readRtf(caseNamed("MetafileAndCyrillic").rtf);
    const auto& wmf = runAt<KeptGroup>(m, 0, 1);
    EXPECT_EQ(wmf.kind, KeptKind::Picture);
    // A metafile is not decoded but kept as a group, sized from \picwgoal and \pichgoal rather
    // than \picw and \pich.
    EXPECT_EQ(wmf.rtf, R"({\pict\wmetafile8\picw2000\pich1000\picwgoal1134\pichgoal567 010009000003})");
    EXPECT_EQ(wmf.width, 1134);
    EXPECT_EQ(wmf.height, 567);
}

TEST(RtfReader, TextOfControlWordsAndSymbols) {
    struct Case {
        std::string_view rtf;
        std::string_view plain;
    };
    const Case cases[] = {
        {R"(\uc2\u1084\'ec\'ec x)", "м x"},
        {R"(\uc0\u1084\'ecx)", "мìx"},
        {R"(\u-3913?)", "\uF0B7"},
        {R"(\u-10179?\u-8704?)", "\U0001F600"},
        {R"(\u-10179? lone)", "\uFFFD lone"},
        {R"(\u1084{\b\'ec}x)", "мìx"}, // the skip ends at a group
        {R"(\emdash \endash \ldblquote x\rdblquote \lquote \rquote \bullet)", "—–“x”‘’•"},
        {R"(a\~b\-c\_d)", "a\u00A0b\u00ADc\u2011d"},
        {R"({\*\unknown skipped {nested}}shown)", "shown"},
        {R"(\unknownword1 shown)", "shown"},
        {R"({\v hidden}shown)", "shown"},
        {R"(\{braces\} and \\backslash)", "{braces} and \\backslash"},
        {"line1\\line line2\\par para2\r\n\\par", "line1\nline2\npara2\n"},
        {R"({\f1 a\'b7}{\f2\'e1})", "α•α"},
        {R"(\'e4\'80\'9f)", "ä€Ÿ"},
        {R"(\b\'e4\b0 x)", "äx"},
        {R"(a\tab b\cell c\row d)", "a\tb\tc\nd"},
        {R"({\header head}{\footnote note}{\*\bkmkstart b}body)", "body"},
        {"{\\*\\objdata \\bin3 }}}}shown", "shown"},
    };
    for (const Case& c : cases) {
        const Document d = readRtf(body(c.rtf));
        EXPECT_EQ(plainText(d), c.plain) << c.rtf;
        const std::string written = writeRtf(d);
        // Every case, including those that drop text, must write RTF that reads back equal.
        EXPECT_TRUE(d == readRtf(written)) << c.rtf << "\n" << written;
    }
}

TEST(RtfReader, MalformedInputGivesWhatCanBeRead) {
    struct Case {
        std::string_view rtf;
        std::string_view plain;
    };
    // Broken input reads up to the damage or throws RtfError. The loop accepts a throw only for
    // input without "{\rtf", which here is just the empty string. A closer past the outer group
    // ends the document, so "b" is lost. A bad \' sequence shows its characters as text. A NUL
    // byte is dropped.
    const Case cases[] = {
        {R"({\rtf1 abc {\b def)", "abc def"},
        {R"({\rtf1 a}}}b)", "a"},
        {R"(junk {\rtf1 a})", "a"},
        {R"({\rtf1 a\)", "a"},
        {R"({\rtf1 a\')", "a"},
        {R"({\rtf1 a\'4)", "a4"},
        {R"({\rtf1 a\'zz b})", "azz b"},
        {R"({\rtf1 a\u)", "a"},
        {R"({\rtf1 a\u99999999999999999 b})", "a"},
        {R"({\rtf1 a\bin99999 xyz})", "a"},
        {R"({\rtf1 a\bin-5 b})", "ab"},
        {R"({\rtf1 a{\pict\pngblip 89504e4)", "a"},
        {R"({\rtf1 a{\field{\*\fldinst HYPERLINK "x)", "a"},
        {R"({\rtf1 a{\object\objemb{\result r})", "a"},
        {R"({\rtf1{\fonttbl{\f0 A)", ""},
        {R"({\rtf1\fonttbl\f0 Arial; text})", "Arial; text"},
        {R"({\rtf1 \pntext x\par y})", "x\ny"},
        {R"({\rtf1 a\pn b})", "ab"},
        {R"({\rtf1 {\fldrslt x}{\result y}\fldinst z})", "z"},
        {R"({\rtf1 {\field{\field x}{\fldrslt{\object{\result r}}}}})", "r"},
        {R"({\rtf1 \f99 x\cf99 y\fs0 z\fs-5 w})", "xyzw"},
        {R"({\rtf1{\colortbl\red300\green-1;;}\cf1 x\cf2 y})", "xy"},
        {"{\\rtf1 a\0b}"sv, "ab"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rtf);
        Document d;
        try {
            d = readRtf(c.rtf);
        } catch (const RtfError&) {
            EXPECT_TRUE(c.rtf.find("{\\rtf") == std::string_view::npos);
            continue;
        }
        EXPECT_EQ(plainText(d), c.plain);
        const std::string written = writeRtf(d);
        EXPECT_TRUE(d == readRtf(written)) << written;
    }
}

// The rules of the format where real documents differ from the simple case, each with the smallest
// document that shows it.
TEST(RtfReader, RulesRealDocumentsNeed) {
    // Builds a document from a given font table and \ansicpg, for cases that need fonts or a code
    // page other than body's.
    const auto withFonts = [](std::string_view fonts, std::string_view text, int codePage = 1252) {
        return "{\\rtf1\\ansi\\ansicpg" + std::to_string(codePage) + "\\deff0{\\fonttbl" +
               std::string(fonts) + "}\\pard " + std::string(text) + "\\par}";
    };
    struct Case {
        const char* what;
        std::string rtf;
        std::string_view plain;
    } cases[] = {
        {"\\* in mid-group means nothing", body(R"({a \*\unknownword b})"), "a b"},
        {"\\* at a group start skips it", body(R"(a{\*\unknownword b}c)"), "ac"},
        {"list groups outside a list table",
         body(R"({\list{\listlevel{\leveltext\'02\'00.;}{\levelnumbers\'01;}}{\listname Foo;}}x)"), "x"},
        {"\\upr prefers its Unicode text", body(R"({\upr{ansi}{\*\ud{uni}}})"), "uni"},
        {"a skipped \\' takes two characters", body(R"(x\u345\'3?x)"), "xřx"},
        {"nested-table fallback hidden", body(R"(a{\nonesttables fallback}b)"), "ab"},
        {"Symbol by name", withFonts(R"({\f0 Arial;}{\f1 Symbol;})", R"({\f1\'b7})"), "•"},
        {"font without a charset takes \\ansicpg", withFonts(R"({\f0 Times;})", R"(\'d3 \'d5)", 1251), "У Х"},
        {"Shift-JIS pairs", withFonts(R"({\f0\fcharset128 MS Mincho;})", R"(\'82\'a0\'82\'a2)"), "あい"},
        {"a pair's second byte as text", withFonts(R"({\f0\fcharset128 MS Mincho;})", R"(\'95\\x)"), "表x"},
        {"GBK", withFonts(R"({\f0\fcharset134 SimSun;})", R"(\'d0\'c2)"), "新"},
        {"Thai, a code page of the converter's", withFonts(R"({\f0\fcharset222 Tahoma;})", R"(\'e0)"), "เ"},
        {"a lead byte without its second", withFonts(R"({\f0\fcharset128 MS Mincho;})", R"({\'82}x)"), "x"},
    };
    // Each case prints its own description on failure.
    for (const auto& c : cases)
        EXPECT_EQ(plainText(readRtf(c.rtf)), c.plain) << c.what;
}

TEST(RtfReader, LimitsGiveErrors) {
    // deep opens 301 groups counting the outer one and must throw under maxDepth 256; fits opens
    // 255 and reads.
    const std::string deep = "{\\rtf1 " + std::string(300, '{') + "x" + std::string(300, '}') + "}";
    EXPECT_THROW(readRtf(deep, {.maxDepth = 256}), RtfError);
    const std::string fits = "{\\rtf1 " + std::string(254, '{') + "x" + std::string(254, '}') + "}";
    EXPECT_EQ(plainText(readRtf(fits, {.maxDepth = 256})), "x");
    // Mail programs nest thousands deep; the default limit is far beyond, and memory follows the input.
    const std::string mail = "{\\rtf1 " + std::string(20000, '{') + "x" + std::string(20000, '}') + "}";
    EXPECT_EQ(plainText(readRtf(mail)), "x");
    // 60001 opened groups go past the default limit and throw, even though the closing braces are
    // missing.
    EXPECT_THROW(readRtf("{\\rtf1 " + std::string(60000, '{') + "x}"), RtfError);

    // This \bin count throws, where \bin99999 in the malformed cases only ran past the end of the
    // input.
    EXPECT_THROW(readRtf(body("{\\pict\\pngblip\\bin40000000 x}")), RtfError);
    // Eight bytes of hex data are more than maxPicture 4.
    EXPECT_THROW(readRtf(body("{\\pict\\pngblip 0011223344556677}"), {.maxPicture = 4}), RtfError);
    // maxInput counts the whole input, which body makes far longer than 20.
    EXPECT_THROW(readRtf(body("x"), {.maxInput = 20}), RtfError);
    // Four paragraphs are more than maxItems 3.
    EXPECT_THROW(readRtf(body("a\\par b\\par c\\par d"), {.maxItems = 3}), RtfError);
    // Input without "{\rtf" is refused rather than read as text; readMemoText reads plain text.
    EXPECT_THROW(readRtf("plain text"), RtfError);
}

TEST(RtfWriter, DocumentMadeByHand) {
    Document d;
    // The numbers are charset, \fprq pitch and font number, as in the reader test; -1 means the
    // font has no number of its own.
    d.fonts = {{"Arial", FontFamily::Swiss, 0, 2, -1},
               {"Symbol", FontFamily::Nil, 2, 0, -1},
               {"Arial Greek", FontFamily::Swiss, 161, 0, -1}};
    d.defaultFont = 0;
    d.colors = {{0, 0, 255}};
    CharFormat plain;
    plain.font = 0;
    CharFormat greek = plain;
    greek.font = 2;
    greek.bold = true;
    CharFormat link = plain;
    link.underline = true;
    link.color = 1;

    Paragraph p1;
    p1.mark = plain;
    // One run holds a tab, a newline, braces, a backslash, Latin letters, the euro sign and an
    // emoji, so each escape shows up in the output checked below.
    p1.runs.emplace_back(TextRun{plain, "Tab\there, line\nthere, {braces} \\ and ä € 😀 "});
    p1.runs.emplace_back(TextRun{greek, "Ελληνικά"});
    Paragraph p2;
    p2.format.bullet = true;
    p2.format.bulletText = "•";
    p2.format.bulletFont = 1;
    p2.format.firstIndent = -360;
    p2.format.leftIndent = 360;
    p2.mark = plain;
    p2.runs.emplace_back(Hyperlink{"http://example.com/say \"hi\"\\", {TextRun{link, "link"}}});
    p2.runs.emplace_back(Hyperlink{"#top", {TextRun{link, "top"}}});
    p2.runs.emplace_back(
        Picture{PictureFormat::Jpeg, std::string("\xFF\xD8\xFF\x00\x01", 5), 4, 3, 60, 45, 100, 100});
    d.paragraphs = {p1, p2};

    const std::string rtf = writeRtf(d);
    EXPECT_NE(rtf.find(R"(\u228\'e4)"), std::string::npos) << rtf;
    EXPECT_NE(rtf.find(R"(\u8364\'80)"), std::string::npos) << rtf;
    EXPECT_NE(rtf.find(R"(\u-10179?\u-8704?)"), std::string::npos) << rtf;
    // Greek Ε in the charset-161 font falls back to its byte in that font's code page.
    EXPECT_NE(rtf.find(R"(\u917\'c5)"), std::string::npos) << rtf;
    // A bullet is written in the older \pntext and \pn form, with the Symbol byte for "•".
    EXPECT_NE(rtf.find(R"({\pntext\f1\'b7\tab})"), std::string::npos) << rtf;
    EXPECT_NE(rtf.find(R"({\*\pn\pnlvlblt\pnf1\pnindent0{\pntxtb\'b7}})"), std::string::npos) << rtf;
    // A "#" target is written as a local link with \l.
    EXPECT_NE(rtf.find(R"({\field{\*\fldinst{HYPERLINK \\l "top"}})"), std::string::npos) << rtf;
    // Picture data is written as lower-case hex.
    EXPECT_NE(rtf.find("ffd8ff0001"), std::string::npos) << rtf;

    // Fonts without a number of their own are written with their index and read back with it.
    Document expected = d;
    for (std::size_t i = 0; i < expected.fonts.size(); ++i)
        expected.fonts[i].number = static_cast<int>(i);
    const Document back = readRtf(rtf);
    EXPECT_TRUE(back == expected) << rtf;
    // Without linkTargets a link shows its text; with it, the link shows its target in quotes,
    // with the quotes and backslash inside the target left as they are.
    EXPECT_EQ(plainText(back), "Tab\there, line\nthere, {braces} \\ and ä € 😀 Ελληνικά\n•\tlinktop");
    EXPECT_EQ(plainText(back, {.linkTargets = true}),
              "Tab\there, line\nthere, {braces} \\ and ä € 😀 Ελληνικά\n•\t\"http://example.com/say "
              "\"hi\"\\\"\"#top\"");
}

TEST(RtfWriter, EmptyDocument) {
    const Document empty;
    const std::string rtf = writeRtf(empty);
    // rfind from position 0 can only match at the start, so this checks that the text begins with
    // "{\rtf1".
    EXPECT_EQ(rtf.rfind("{\\rtf1", 0), 0u);
    EXPECT_TRUE(readRtf(rtf) == empty) << rtf;
}

TEST(MemoText, PlainTextMemos) {
    struct Case {
        std::string_view text;
        std::size_t paragraphs;
        std::string_view plain;
    };
    // Empty text gives no paragraph, and each of \r\n, \n and \r ends one. A trailing line end
    // leaves an empty last paragraph. Bytes that are not UTF-8 are read in a code page.
    const Case cases[] = {
        {"", 0, ""},
        {"one line", 1, "one line"},
        {"a\r\nb\nc\rd", 4, "a\nb\nc\nd"},
        {"ends\r\n", 2, "ends\n"},
        {"tab\there", 1, "tab\there"},
        {"Gr\xFC\xDF"
         "e",
         1, "Grüße"}, // an older client's code-page text
    };
    for (const Case& c : cases) {
        const Document d = readMemoText(c.text);
        EXPECT_EQ(d.paragraphs.size(), c.paragraphs) << c.text;
        EXPECT_EQ(plainText(d), c.plain);
        EXPECT_TRUE(readRtf(writeRtf(d)) == d) << c.text;
    }
    // Text that is RTF is read as RTF, not as plain lines.
    EXPECT_EQ(plainText(readMemoText(caseNamed("Bullets").rtf)), caseNamed("Bullets").plain);
}

TEST(MemoText, NormalizeJoinsRunsOfOneFormat) {
    CharFormat bold;
    bold.bold = true;
    Document d;
    Paragraph& p = d.paragraphs.emplace_back();
    // The empty run is dropped, and "a" joins "b" since their formats match. Bold "c" stays apart,
    // and the link's two runs become one. Bold "d" stays separate because the link lies between it
    // and "c". That leaves "ab", "c", the link and "d".
    p.runs = {TextRun{{}, "a"},
              TextRun{{}, ""},
              TextRun{{}, "b"},
              TextRun{bold, "c"},
              Hyperlink{"u", {TextRun{{}, "x"}, TextRun{{}, "y"}}},
              TextRun{bold, "d"}};
    normalize(d);
    ASSERT_EQ(p.runs.size(), 4u);
    EXPECT_EQ(std::get<TextRun>(p.runs[0]).text, "ab");
    EXPECT_EQ(std::get<Hyperlink>(p.runs[2]).runs.size(), 1u);
    EXPECT_EQ(std::get<TextRun>(p.runs[3]).text, "d");
}

} // namespace
