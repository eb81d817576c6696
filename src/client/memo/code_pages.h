#pragma once

#include <string>

// The code pages of RTF text (\'hh and 8-bit characters): single-byte ones as tables of their upper
// halves (our own for the common ones, made once from glibc's converter for the others), double-byte
// ones through the converter.
namespace kivo::memo::codepage {

// Windows' number for the Symbol font's own encoding.
inline constexpr int symbol = 42;

// The code page of a font charset (\fcharset); DEFAULT_CHARSET (1) and unknown charsets give
// documentCodePage.
int forCharset(int charset, int documentCodePage);

// Whether the code page is known here (or to the converter); text in other code pages is read as 1252.
bool known(int codePage);

// Shift-JIS (932), GBK (936), Korean (949), Big5 (950) and Johab (1361): a lead byte and the byte after it
// make one character.
inline bool isDoubleByte(int codePage) {
    return codePage == 932 || codePage == 936 || codePage == 949 || codePage == 950 || codePage == 1361;
}
inline bool isLeadByte(int codePage, unsigned char byte) {
    if (byte < 0x81 || !isDoubleByte(codePage)) return false;
    if (codePage == 932) return byte <= 0x9F || (byte >= 0xE0 && byte <= 0xFC);
    if (codePage == 1361) return (byte >= 0x84 && byte <= 0xD3) || (byte >= 0xD8 && byte <= 0xF9);
    return byte <= 0xFE;
}
// The character of a lead and trail byte; U+FFFD when they make none.
char32_t decodePair(int codePage, unsigned char lead, unsigned char trail);

// The character of one byte. Bytes a code page leaves undefined stand for the C1 control characters.
char32_t decode(int codePage, unsigned char byte);

// The byte of a character, or -1 when the code page has none.
int encode(int codePage, char32_t c);

void appendUtf8(std::string& out, char32_t c);

// The next character of UTF-8 text from position i (moved past it); malformed bytes give U+FFFD.
char32_t nextUtf8(const std::string& text, std::size_t& i);

} // namespace kivo::memo::codepage
