// Real RTF documents, written by word processors, mail programs and RTF libraries, read as users' memos
// would be: no document breaks the reader, normalizing is a fixed point that keeps the text, and text in
// code pages of its own comes out as the characters its writer meant.
#include "client/memo/plain_text.h"
#include "client/memo/rtf_reader.h"
#include "client/memo/rtf_writer.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>

using namespace kivo::memo;

namespace {

const std::filesystem::path folder = KIVO_RTF_REAL_DIR;

std::string bytesOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

TEST(RealRtf, EveryDocumentReadsAndNormalizingKeepsItsText) {
    if (!std::filesystem::is_directory(folder)) GTEST_SKIP() << folder << " is not there";
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() != ".rtf") continue;
        SCOPED_TRACE(entry.path().filename().string());
        ++files;
        const std::string bytes = bytesOf(entry.path());
        if (bytes.find("{\\rtf") == std::string::npos) continue; // a memo of plain text
        Document read;
        try {
            read = readRtf(bytes);
        } catch (const RtfError& e) {
            ADD_FAILURE() << "refused: " << e.what();
            continue;
        }
        const std::string once = writeRtf(read);
        const Document again = readRtf(once);
        EXPECT_EQ(writeRtf(again), once);
        EXPECT_EQ(plainText(again), plainText(read));
    }
    EXPECT_GE(files, 50);
}

TEST(RealRtf, TextInCodePagesOfItsOwnShowsTheRightCharacters) {
    if (!std::filesystem::is_directory(folder)) GTEST_SKIP() << folder << " is not there";
    const struct {
        const char* file;
        const char* words;
    } cases[] = {
        {"tika-testRTFJapanese.rtf", "ゾルゲと尾崎"},                            // Shift-JIS pairs
        {"rtfpipe-RtfParserTest_8.rtf", "新功能"},                               // GB2312 pairs
        {"tika-testRTFUnicodeUCNControlWordCharacterDoubling.rtf", "年 abc 念"}, // \uc2, then a pair
        {"striprtf-issue_55_1.rtf", "เ"},                                        // Thai, 874
        {"rtfpipe-char_upper_ranges_hex.rtf", "Ä:00C4"},                         // Mac Roman
        {"rtfpipe-Issue34.rtf", "У Х В А Л А"},                                  // \ansicpg1251, no \fcharset
        {"libreoffice-invalid-hex.rtf", "xřx"},                                  // \'3? skipped after \u345
        {"tika-testRTFIgnoredControlWord.rtf", "The quick brown fox"},           // \* in mid-group
        {"rtfpipe-Test01.rtf", "same but different: \"[Γ]\""},                   // \upr prefers \ud
        {"rtfpipe-lists.rtf", "•\thello world"},                                 // Symbol by name only
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string text = plainText(readRtf(bytesOf(folder / c.file)));
        EXPECT_NE(text.find(c.words), std::string::npos) << text.substr(0, 400);
        // Written back and read again, the characters stay.
        EXPECT_NE(plainText(readRtf(writeRtf(readRtf(bytesOf(folder / c.file))))).find(c.words),
                  std::string::npos);
    }
}

} // namespace
