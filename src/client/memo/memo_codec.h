#pragma once

#include <string>
#include <string_view>

// How memos are stored wherever a MEMO field is read or written: record memos are zlib streams of their
// text (RTF or plain text); memos written by older clients may be the text itself, uncompressed.
// Attachment memos and the memos in private files are stored uncompressed: their callers store the text
// as it is and do not use encode(), but decode() reads them all the same.
namespace kivo::memo {

// The inflated text of a stored zlib stream; bytes that are not a complete zlib stream are the text.
std::string decode(std::string_view stored);

// The text as a zlib stream at the default level; the empty text gives the compressed empty text.
std::string encode(std::string_view text);

// Whether the text is RTF (it contains "{\rtf").
bool isRichText(std::string_view text);

} // namespace kivo::memo
