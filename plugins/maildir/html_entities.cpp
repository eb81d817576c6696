/*
 * Decodes HTML character references into UTF-8 and escapes the five characters that matter in
 * markup. decodeEntities scans for '&' and hands each candidate to decodeReference, which
 * recognises decimal or hex numeric references and a fixed table of names, appends the UTF-8 bytes
 * through appendUtf8 and reports how many input bytes it used. Unrecognised references are copied
 * through unchanged. escapeHtml works on its own, one character at a time, and its output decodes
 * back to its input.
 */
#include "html_entities.h"

#include <cctype>
#include <cstdint>

namespace kivo::maildir {
namespace {

struct Named {
    std::string_view name;
    char32_t code;
};

// Names are matched case-sensitively and in full, so "auml" and "Auml" are separate entries.
constexpr Named namedEntities[] = {
    {"amp", U'&'},      {"lt", U'<'},       {"gt", U'>'},      {"quot", U'"'},     {"apos", U'\''},
    {"nbsp", 0xA0},     {"copy", 0xA9},     {"reg", 0xAE},     {"trade", 0x2122},  {"euro", 0x20AC},
    {"pound", 0xA3},    {"yen", 0xA5},      {"cent", 0xA2},    {"sect", 0xA7},     {"deg", 0xB0},
    {"plusmn", 0xB1},   {"times", 0xD7},    {"divide", 0xF7},  {"middot", 0xB7},   {"para", 0xB6},
    {"laquo", 0xAB},    {"raquo", 0xBB},    {"lsquo", 0x2018}, {"rsquo", 0x2019},  {"sbquo", 0x201A},
    {"ldquo", 0x201C},  {"rdquo", 0x201D},  {"bdquo", 0x201E}, {"ndash", 0x2013},  {"mdash", 0x2014},
    {"hellip", 0x2026}, {"bull", 0x2022},   {"shy", 0xAD},     {"iexcl", 0xA1},    {"iquest", 0xBF},
    {"auml", 0xE4},     {"ouml", 0xF6},     {"uuml", 0xFC},    {"Auml", 0xC4},     {"Ouml", 0xD6},
    {"Uuml", 0xDC},     {"szlig", 0xDF},    {"aacute", 0xE1},  {"eacute", 0xE9},   {"iacute", 0xED},
    {"oacute", 0xF3},   {"uacute", 0xFA},   {"agrave", 0xE0},  {"egrave", 0xE8},   {"igrave", 0xEC},
    {"ograve", 0xF2},   {"ugrave", 0xF9},   {"acirc", 0xE2},   {"ecirc", 0xEA},    {"icirc", 0xEE},
    {"ocirc", 0xF4},    {"ucirc", 0xFB},    {"ccedil", 0xE7},  {"Ccedil", 0xC7},   {"ntilde", 0xF1},
    {"Ntilde", 0xD1},   {"aring", 0xE5},    {"Aring", 0xC5},   {"aelig", 0xE6},    {"AElig", 0xC6},
    {"oslash", 0xF8},   {"Oslash", 0xD8},   {"Eacute", 0xC9},  {"Egrave", 0xC8},   {"Aacute", 0xC1},
    {"Agrave", 0xC0},   {"euml", 0xEB},     {"iuml", 0xEF},    {"yuml", 0xFF},     {"zwnj", 0x200C},
    {"zwj", 0x200D},    {"thinsp", 0x2009}, {"ensp", 0x2002},  {"emsp", 0x2003},   {"larr", 0x2190},
    {"rarr", 0x2192},   {"uarr", 0x2191},   {"darr", 0x2193},  {"hearts", 0x2665}, {"check", 0x2713},
};

void appendUtf8(std::string& out, char32_t c) {
    // Zero, values beyond 0x10FFFF and surrogates become U+FFFD, so "&#0;" never puts a NUL byte
    // into the output.
    if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The reference at text[at] == '&': its length (with the ';' when there is one), 0 when it is none.
std::size_t decodeReference(std::string_view text, std::size_t at, std::string& out) {
    std::size_t i = at + 1;
    if (i < text.size() && text[i] == '#') {
        ++i;
        const bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
        if (hex) ++i;
        const std::size_t digits = i;
        std::uint32_t code = 0;
        while (i < text.size() && (hex ? std::isxdigit(static_cast<unsigned char>(text[i]))
                                       : std::isdigit(static_cast<unsigned char>(text[i])))) {
            const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
            // Once the value passes 0x10FFFF it stops growing, so a long run of digits cannot
            // overflow and is still consumed whole; the result then becomes U+FFFD.
            if (code <= 0x10FFFF)
                code = code * (hex ? 16 : 10) + static_cast<std::uint32_t>(c <= '9' ? c - '0' : c - 'a' + 10);
            ++i;
        }
        // "&#;" or "&#x" has no digits; returning 0 makes the caller copy the '&' literally.
        if (i == digits) return 0;
        appendUtf8(out, static_cast<char32_t>(code));
        // The semicolon is optional: "&#65x" yields 'A', uses four bytes and leaves the 'x' as it
        // is.
        if (i < text.size() && text[i] == ';') ++i;
        return i - at;
    }
    const std::size_t nameStart = i;
    // The name is the whole alphanumeric run, capped at 10 characters, so "&copy2024" matches no
    // entry and stays literal.
    while (i < text.size() && std::isalnum(static_cast<unsigned char>(text[i])) && i - nameStart < 10)
        ++i;
    const std::string_view name = text.substr(nameStart, i - nameStart);
    for (const Named& n : namedEntities) {
        if (n.name != name) continue;
        appendUtf8(out, n.code);
        if (i < text.size() && text[i] == ';') ++i;
        return i - at;
    }
    return 0;
}

} // namespace

std::string decodeEntities(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == '&') {
            // A zero length falls through, and the '&' is copied like any other character.
            if (const std::size_t length = decodeReference(text, i, out)) {
                i += length;
                continue;
            }
        }
        out += text[i++];
    }
    return out;
}

std::string escapeHtml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            // The apostrophe uses a numeric reference, which decodeEntities also turns back into
            // the same character.
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace kivo::maildir
