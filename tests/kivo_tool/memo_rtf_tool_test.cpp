/*
 * Runs kivo-tool's memo decode, rtf text and rtf normalize on files written into a temporary
 * folder, and compares the output with the memo and RTF code the tool is built on. file writes
 * bytes under a name and returns the path. Reusing a name overwrites the file, so loops share one
 * file per name.
 */
#include "../client/memo/rtf_cases.h"
#include "client/memo/memo_codec.h"
#include "client/memo/rtf_reader.h"
#include "client/memo/rtf_writer.h"
#include "tool_runner.h"

#include <QTemporaryDir>

namespace kivo::testing {
namespace {

using Words = std::vector<std::string>;

class KivoToolText : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::string file(const std::string& name, std::string_view bytes) const {
        const std::string path = dir.path().toStdString() + "/" + name;
        writeBytes(path, bytes);
        return path;
    }
};

TEST_F(KivoToolText, MemoDecodeWritesTheStoredTextByteForByte) {
    // The length 10 is given because the bytes hold a zero that would end a C string. The literal
    // is split so that the following e is not read as another hex digit of the escape.
    const std::string binary("Gr\xc3\xb6\xc3\x9f"
                             "e\0\x01\xff",
                             10);
    const std::string longText(3000, 'x');
    // The first 20 bytes of an encoded 3000-character text are an incomplete stream. memo decode
    // writes them out as they are, just as it does plain text from an older client.
    const std::string truncated = memo::encode(longText).substr(0, 20);
    struct Case {
        const char* name;
        std::string stored;
        std::string text;
    };
    const Case cases[] = {
        {"compressed RTF", memo::encode("{\\rtf1 Hallo\\par}"), "{\\rtf1 Hallo\\par}"},
        {"compressed bytes", memo::encode(binary), binary},
        {"compressed empty text", memo::encode(""), ""},
        {"plain text of an older client", "plain old memo\r\n", "plain old memo\r\n"},
        {"empty value", "", ""},
        {"incomplete stream: the bytes themselves", truncated, truncated},
    };
    for (const auto& c : cases) {
        const auto run = runTool({"memo", "decode", file("memo.bin", c.stored)});
        EXPECT_EQ(run.exitCode, 0) << c.name;
        EXPECT_EQ(run.out, c.text) << c.name;
        EXPECT_TRUE(run.err.empty()) << c.name;
    }
}

TEST_F(KivoToolText, RtfTextIsThePlainTextSearchAndMailUse) {
    // Every shared RTF case must give its plain text followed by one newline.
    for (const auto& c : memo::test::rtfCases) {
        const auto run = runTool({"rtf", "text", file("memo.rtf", c.rtf)});
        EXPECT_EQ(run.exitCode, 0) << c.name;
        EXPECT_EQ(run.out, std::string(c.plain) + "\n") << c.name;
    }
    const std::string link =
        file("link.rtf", "{\\rtf1 See {\\field{\\*\\fldinst{HYPERLINK \"http://example.com/\"}}"
                         "{\\fldrslt the page}} and {\\v hidden words}.\\par}");
    struct Case {
        Words options;
        const char* text;
    };
    // By default a link shows its displayed result and hidden text is dropped. --link-targets
    // shows the quoted target instead, --hidden keeps the hidden words, and the two combine.
    for (const auto& c :
         {Case{{}, "See the page and .\n"}, Case{{"--link-targets"}, "See \"http://example.com/\" and .\n"},
          Case{{"--hidden"}, "See the page and hidden words.\n"},
          Case{{"--hidden", "--link-targets"}, "See \"http://example.com/\" and hidden words.\n"}}) {
        Words arguments{"rtf", "text"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        arguments.push_back(link);
        EXPECT_EQ(runTool(arguments).out, c.text);
    }
}

TEST_F(KivoToolText, RtfNormalizeIsTheModelWrittenAgainAndAFixedPoint) {
    // normalize must equal one pass of reading and writing the RTF model, must leave its own
    // output unchanged, and must keep the plain text.
    for (const auto& c : memo::test::rtfCases) {
        const auto first = runTool({"rtf", "normalize", file("memo.rtf", c.rtf)});
        ASSERT_EQ(first.exitCode, 0) << c.name;
        EXPECT_EQ(first.out, memo::writeRtf(memo::readRtf(c.rtf))) << c.name;
        const auto again = runTool({"rtf", "normalize", file("normal.rtf", first.out)});
        EXPECT_EQ(again.out, first.out) << c.name;
        EXPECT_EQ(runTool({"rtf", "text", file("normal.rtf", first.out)}).out, std::string(c.plain) + "\n")
            << c.name;
    }
}

TEST_F(KivoToolText, TextThatIsNoRtfIsRefused) {
    // Both rtf commands refuse input that is not RTF as it stands.
    for (const char* command : {"text", "normalize"}) {
        EXPECT_TRUE(failedWith(runTool({"rtf", command, file("plain.txt", "just a plain memo")}), "not RTF"));
        // A stored memo is RTF only once decoded.
        EXPECT_TRUE(
            failedWith(runTool({"rtf", command, file("memo.bin", memo::encode("{\\rtf1 x}"))}), "not RTF"));
    }
}

} // namespace
} // namespace kivo::testing
