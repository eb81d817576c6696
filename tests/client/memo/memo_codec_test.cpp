/*
 * Checks memo storage, where encode writes zlib-compressed text and decode returns the inflated
 * text. decode hands back the stored bytes unchanged when they are not one complete stream, so
 * uncompressed memos, truncated streams and streams with trailing bytes pass through as stored. It
 * also checks RTF detection and the conversion of stored memos to plain text.
 */
#include "client/memo/memo_codec.h"
#include "client/memo/plain_text.h"
#include "common/zlib_codec.h"

#include <gtest/gtest.h>
#include <string>

using namespace kivo;

namespace {

TEST(MemoCodec, StoredFormsDecode) {
    const std::string rtf = R"({\rtf1\ansi{\fonttbl{\f0 Arial;}}\f0 Memo\par})";
    const std::string compressed = memo::encode(rtf);
    struct Case {
        std::string_view name;
        std::string stored;
        std::string text;
    };
    const Case cases[] = {
        {"compressed RTF", compressed, rtf},
        {"compressed plain text", memo::encode("just text"), "just text"},
        {"uncompressed older memo", rtf, rtf},
        {"uncompressed plain text", "Hello\r\nworld", "Hello\r\nworld"},
        {"damaged stream", compressed.substr(0, compressed.size() - 3),
         compressed.substr(0, compressed.size() - 3)},
        {"stream with bytes after it", compressed + "x", compressed + "x"},
        {"empty field", "", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(memo::decode(c.stored), c.text) << c.name;
}

TEST(MemoCodec, EmptyMemoEncodesToTheCompressedEmptyText) {
    const std::string stored = memo::encode("");
    // Encoding empty text still yields a non-empty stored value, namely zlib's compressed empty
    // string.
    EXPECT_EQ(stored, zlib::compress(""));
    EXPECT_FALSE(stored.empty());
    EXPECT_EQ(memo::decode(stored), "");
}

TEST(MemoCodec, RichTextIsRecognised) {
    EXPECT_TRUE(memo::isRichText(R"({\rtf1\ansi x})"));
    // Leading CR LF before the RTF header still counts as rich text.
    EXPECT_TRUE(memo::isRichText("\r\n{\\rtf1 x}"));
    // Braces around "rtf" without the backslash header are not rich text.
    EXPECT_FALSE(memo::isRichText("Plain memo about {rtf}"));
    EXPECT_FALSE(memo::isRichText(""));
}

TEST(MemoCodec, PlainTextOfStoredMemos) {
    // Font table and control words vanish and each \par becomes a newline, so "a" and "b" join and
    // "c" follows on the next line.
    EXPECT_EQ(memo::memoPlainText(memo::encode(R"({\rtf1{\fonttbl{\f0 Arial;}}\f0 a\b b\par c\par})")),
              "ab\nc");
    // An uncompressed plain memo is returned with CR LF turned into LF.
    EXPECT_EQ(memo::memoPlainText("older plain\r\nmemo"), "older plain\nmemo");
    EXPECT_EQ(memo::memoPlainText(memo::encode("")), "");
}

} // namespace
