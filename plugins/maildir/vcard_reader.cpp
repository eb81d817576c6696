/*
 * Reads vCard text in three stages. unfold builds logical lines, and parseLine splits each into an
 * upper-case name, encoding flags and a raw value. text then decodes quoted-printable and converts
 * the charset to UTF-8. readVCards keeps state across lines: properties count only between
 * BEGIN:VCARD and END:VCARD. A card is stored only when its END is seen, so a card cut off at the
 * end of the input is dropped.
 */
#include "vcard_reader.h"

#include <algorithm>
#include <cctype>
#include <glib.h>

namespace kivo::maildir {
namespace {

std::string upper(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return out;
}

std::string_view trim(std::string_view s) {
    const std::size_t first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

struct Property {
    std::string name; // upper case, without the group
    bool quotedPrintable = false;
    std::string charset;
    std::string value; // raw
};

// The logical lines: folded lines (starting with a blank) joined, and quoted-printable soft breaks too.
std::vector<std::string> unfold(std::string_view text) {
    std::vector<std::string> lines;
    bool softBreak = false;
    std::size_t start = 0;
    // Running up to text.size() means a text ending in "\n" yields one last empty line, which
    // parseLine gives no name and readVCards skips.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        start = end + 1;
        // A soft break joins the next line with its blanks trimmed: "NOTE;QUOTED-PRINTABLE:a="
        // then "  b" gives "NOTE;QUOTED-PRINTABLE:ab".
        if (!lines.empty() && softBreak) {
            lines.back().pop_back(); // the "=" of the soft break
            lines.back() += trim(line);
        } else if (!lines.empty() && !line.empty() && (line[0] == ' ' || line[0] == '\t')) {
            // Only the one leading blank of a folded line is dropped; further blanks stay in the
            // value.
            lines.back() += line.substr(1);
        } else {
            lines.emplace_back(line);
        }
        const std::string head = upper(lines.back().substr(0, lines.back().find(':')));
        // A trailing '=' is a soft break only when the name and parameters mention
        // QUOTED-PRINTABLE; elsewhere it stays as text.
        softBreak = lines.back().ends_with('=') && head.find("QUOTED-PRINTABLE") != std::string::npos;
        if (end == text.size()) break;
    }
    return lines;
}

Property parseLine(const std::string& line) {
    Property p;
    // The name and parameters end at the first ':' outside a quoted parameter value.
    bool quoted = false;
    std::size_t colon = std::string::npos;
    for (std::size_t i = 0; i < line.size(); ++i) {
        // A ':' inside a quoted parameter such as TYPE="a:b" does not end the head.
        if (line[i] == '"') quoted = !quoted;
        if (line[i] == ':' && !quoted) {
            colon = i;
            break;
        }
    }
    // A line without ':' gives an empty name, which readVCards skips.
    if (colon == std::string::npos) return p;
    p.value = line.substr(colon + 1);
    const std::string head = line.substr(0, colon);
    std::size_t at = 0;
    bool first = true;
    while (at <= head.size()) {
        std::size_t semicolon = head.find(';', at);
        if (semicolon == std::string::npos) semicolon = head.size();
        const std::string item = upper(trim(std::string_view(head).substr(at, semicolon - at)));
        if (first) {
            const std::size_t dot = item.rfind('.');
            // A group prefix is dropped: "ITEM1.EMAIL" gives "EMAIL".
            p.name = dot == std::string::npos ? item : item.substr(dot + 1);
            first = false;
        } else if (item == "QUOTED-PRINTABLE" || item == "ENCODING=QUOTED-PRINTABLE") {
            p.quotedPrintable = true;
        } else if (item.starts_with("CHARSET=")) {
            // The charset is kept upper-cased and without quotes: CHARSET="iso-8859-1" gives
            // ISO-8859-1.
            p.charset = item.substr(8);
            p.charset.erase(std::remove(p.charset.begin(), p.charset.end(), '"'), p.charset.end());
        }
        at = semicolon + 1;
    }
    return p;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string decodeQuotedPrintable(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // An '=' without two hex digits after it is kept as is: "=41" gives "A", while "=4G" stays
        // "=4G".
        if (s[i] == '=' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::string toUtf8(const std::string& bytes, const std::string& charset) {
    if (charset.empty() || charset == "UTF-8" || charset == "UTF8") return bytes;
    gsize written = 0;
    gchar* converted = g_convert(bytes.data(), static_cast<gssize>(bytes.size()), "UTF-8", charset.c_str(),
                                 nullptr, &written, nullptr);
    // A charset g_convert does not know, or bytes it cannot convert, leave the input bytes
    // unchanged.
    if (!converted) return bytes;
    std::string out(converted, written);
    g_free(converted);
    return out;
}

// The components of a structured value (N, ORG) split at ';' that are not escaped, each unescaped.
std::vector<std::string> components(std::string_view value) {
    std::vector<std::string> parts(1);
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '\\' && i + 1 < value.size()) {
            const char next = value[++i];
            // An escaped n becomes a space, flattening line breaks; any other escaped character,
            // such as ';' or ',', is kept literally.
            parts.back() += next == 'n' || next == 'N' ? ' ' : next;
        } else if (c == ';') {
            parts.emplace_back();
        } else {
            parts.back() += c;
        }
    }
    for (std::string& part : parts)
        part = std::string(trim(part));
    return parts;
}

std::string text(const Property& p) {
    std::string bytes = p.quotedPrintable ? decodeQuotedPrintable(p.value) : p.value;
    return toUtf8(bytes, p.charset);
}

} // namespace

std::vector<Contact> readVCards(std::string_view input) {
    std::vector<Contact> contacts;
    Contact current;
    bool inside = false;
    for (const std::string& line : unfold(input)) {
        const Property p = parseLine(line);
        if (p.name.empty()) continue;
        const std::string value = text(p);
        // A BEGIN:VCARD starts a fresh card even when the previous one had no END, discarding that
        // one.
        if (p.name == "BEGIN" && upper(trim(value)) == "VCARD") {
            current = Contact{};
            inside = true;
        } else if (!inside) {
            continue;
        } else if (p.name == "END" && upper(trim(value)) == "VCARD") {
            contacts.push_back(std::move(current));
            inside = false;
        } else if (p.name == "N") {
            const std::vector<std::string> n = components(value);
            // components returns at least one element, so n[0] exists even for an empty value.
            current.familyName = n[0];
            current.givenName = n.size() > 1 ? n[1] : std::string();
        } else if (p.name == "FN") {
            current.fullName = components(value)[0];
        } else if (p.name == "ORG") {
            current.organisation = components(value)[0];
        } else if (p.name == "EMAIL") {
            std::string address = components(value)[0];
            // A "mailto:" prefix in any case is stripped when an address follows it; empty
            // addresses are not stored.
            if (address.size() > 7 && upper(address.substr(0, 7)) == "MAILTO:") address = address.substr(7);
            if (!address.empty()) current.emails.push_back(std::move(address));
        }
    }
    return contacts;
}

} // namespace kivo::maildir
