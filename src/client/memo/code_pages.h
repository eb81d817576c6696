#pragma once

#include <string>

// The single-byte code pages of RTF text (\'hh and 8-bit characters), as tables of their upper halves.
namespace kivo::memo::codepage {

// Windows' number for the Symbol font's own encoding.
inline constexpr int symbol = 42;

// The code page of a font charset (\fcharset); DEFAULT_CHARSET (1) and unknown charsets give
// documentCodePage.
int forCharset(int charset, int documentCodePage);

// Whether the code page has a table here; text in other code pages is read as 1252.
bool known(int codePage);

// The character of one byte. Bytes a code page leaves undefined stand for the C1 control characters.
char32_t decode(int codePage, unsigned char byte);

// The byte of a character, or -1 when the code page has none.
int encode(int codePage, char32_t c);

void appendUtf8(std::string& out, char32_t c);

// The next character of UTF-8 text from position i (moved past it); malformed bytes give U+FFFD.
char32_t nextUtf8(const std::string& text, std::size_t& i);

} // namespace kivo::memo::codepage
