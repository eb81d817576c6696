/*
 * Turns a Document into RTF text in one pass. The constructor fixes the font numbers, and write()
 * emits the header with the font and colour tables, then each paragraph with its runs. cur_ tracks
 * the character format in effect at the current point of the output, so format() writes only the
 * words that change it. delimit_ records whether the last output was a control word, so literal()
 * knows when a space must separate it from following text. Paragraph words are compared against
 * the previous paragraph's format in the same way.
 */
#include "rtf_writer.h"

#include "code_pages.h"

#include <algorithm>
#include <set>
#include <string_view>

namespace kivo::memo {
namespace {

// Indexed by Font::family modulo the array size, so any family value picks one of these eight
// names.
constexpr std::string_view familyNames[] = {"fnil",    "froman", "fswiss", "fmodern",
                                            "fscript", "fdecor", "ftech",  "fbidi"};
constexpr char hexDigits[] = "0123456789abcdef";

class Writer {
public:
    // The document's own font numbers are kept only if all are non-negative and distinct;
    // otherwise each font is numbered by its index. For example, numbers {3, 3} collide and are
    // written as 0 and 1.
    explicit Writer(const Document& doc) : doc_(doc) {
        numbers_.resize(doc.fonts.size());
        std::set<int> seen;
        bool own = true;
        for (const Font& f : doc.fonts)
            own = own && f.number >= 0 && seen.insert(f.number).second;
        for (std::size_t i = 0; i < doc.fonts.size(); ++i)
            numbers_[i] = own ? doc.fonts[i].number : static_cast<int>(i);
        cur_ = plainFormat();
    }

    // write() moves out_ out, so each Writer produces its output once. The default ParaFormat in
    // previous means the first paragraph gets \pard only if its format differs from the default.
    std::string write() {
        out_.reserve(256 + doc_.paragraphs.size() * 64);
        header();
        ParaFormat previous;
        for (const Paragraph& p : doc_.paragraphs)
            paragraph(p, previous);
        out_ += "}\r\n";
        return std::move(out_);
    }

private:
    // A reference: the Writer must not outlive the document it writes.
    const Document& doc_;
    std::string out_;
    // The RTF font number written for each index in doc_.fonts.
    std::vector<int> numbers_;
    // The character format the output is in at this point. format() compares against it.
    CharFormat cur_;
    bool delimit_ = false; // a control word was written last and text must not run into it

    // Falls back to the first font when the document's default font is out of range, and to -1
    // when there are no fonts.
    int defaultFont() const {
        if (doc_.defaultFont >= 0 && doc_.defaultFont < static_cast<int>(doc_.fonts.size()))
            return doc_.defaultFont;
        return doc_.fonts.empty() ? -1 : 0;
    }

    CharFormat plainFormat() const {
        CharFormat f;
        f.font = defaultFont();
        return f;
    }

    bool validFont(int font) const { return font >= 0 && font < static_cast<int>(doc_.fonts.size()); }

    // A font without a valid index uses the document's code page (\ansicpg).
    int codePageOf(int font) const {
        if (!validFont(font)) return doc_.codePage;
        return codepage::forCharset(doc_.fonts[static_cast<std::size_t>(font)].charset, doc_.codePage);
    }

    void word(std::string_view name) {
        out_ += '\\';
        out_ += name;
        delimit_ = true;
    }

    // delimit_ stays true after the digits, since text that follows them must also be separated.
    void word(std::string_view name, int value) {
        word(name);
        out_ += std::to_string(value);
    }

    // Writes "\b" for on and "\b0" for off.
    void toggle(std::string_view name, bool on) {
        word(name);
        if (!on) out_ += '0';
    }

    // Writes the separating space only when needed. For example, "\b" followed by "x" becomes "\b
    // x".
    void literal(char c) {
        if (delimit_) out_ += ' ';
        delimit_ = false;
        out_ += c;
    }

    void raw(std::string_view bytes) {
        out_ += bytes;
        delimit_ = false;
    }

    void header() {
        raw("{");
        word("rtf1");
        word("ansi");
        word("ansicpg", doc_.codePage);
        const int deff = defaultFont();
        if (deff >= 0) {
            // \deff must name the written number of the default font, not its index.
            word("deff", numbers_[static_cast<std::size_t>(deff)]);
        } else {
            word("deff", 0);
        }
        if (doc_.language != 0) word("deflang", doc_.language);
        raw("{");
        word("fonttbl");
        for (std::size_t i = 0; i < doc_.fonts.size(); ++i) {
            const Font& f = doc_.fonts[i];
            raw("{");
            word("f", numbers_[i]);
            // The font name is written in the charset's code page. A Symbol font's name is written
            // in the document code page instead, because its symbol bytes are not ordinary
            // letters. With fontName set, ';' is escaped because it ends the table entry.
            word(familyNames[static_cast<std::size_t>(f.family) % std::size(familyNames)]);
            if (f.pitch != 0) word("fprq", f.pitch);
            word("fcharset", f.charset);
            int cp = codepage::forCharset(f.charset, doc_.codePage);
            if (cp == codepage::symbol) cp = doc_.codePage;
            text(f.name, cp, true);
            raw(";}");
        }
        raw("}");
        if (!doc_.colors.empty()) {
            raw("\r\n{");
            word("colortbl");
            // The leading ";" leaves the first colour entry empty, as RTF uses it for the
            // automatic colour.
            raw(" ;");
            for (const Color& c : doc_.colors) {
                word("red", c.red);
                word("green", c.green);
                word("blue", c.blue);
                raw(";");
            }
            raw("}");
        }
        raw("\r\n");
        word("viewkind", 4);
        word("uc", 1);
    }

    // Characters as RTF text in a font of the given code page.
    void text(std::string_view utf8, int codePage, bool fontName = false) {
        const std::string s(utf8);
        for (std::size_t i = 0; i < s.size();) {
            const auto b = static_cast<unsigned char>(s[i]);
            // The fast path is skipped for Symbol fonts, where even ASCII bytes may stand for
            // other characters. If the first byte is special (for example '\\'), j equals i and
            // the byte goes through character().
            if (b >= 0x20 && b < 0x7F && codePage != codepage::symbol) {
                // The common case: a stretch of plain ASCII.
                std::size_t j = i;
                while (j < s.size()) {
                    const auto c = static_cast<unsigned char>(s[j]);
                    if (c < 0x20 || c >= 0x7F || c == '\\' || c == '{' || c == '}' || (fontName && c == ';'))
                        break;
                    ++j;
                }
                if (j > i) {
                    // literal() inserts any needed separating space before the first byte; the
                    // rest of the stretch is appended unchanged.
                    literal(s[i]);
                    out_.append(s, i + 1, j - i - 1);
                    i = j;
                    continue;
                }
            }
            // nextUtf8 advances i past the whole UTF-8 sequence.
            character(codepage::nextUtf8(s, i), codePage, fontName);
        }
    }

    void character(char32_t c, int codePage, bool fontName) {
        if (c == '\t') {
            if (!fontName) word("tab");
            return;
        }
        if (c == '\n') {
            if (!fontName) word("line");
            return;
        }
        // Other control characters and DEL are dropped.
        if (c < 0x20 || c == 0x7F) return;
        if (c < 0x7F && codepage::decode(codePage, static_cast<unsigned char>(c)) == c) {
            if (c == '\\' || c == '{' || c == '}') {
                raw("\\");
                out_ += static_cast<char>(c);
            } else if (fontName && c == ';') {
                raw("\\'3b");
            } else {
                literal(static_cast<char>(c));
            }
            return;
        }
        if (c >= 0x10000) {
            const char32_t v = c - 0x10000;
            unicode(0xD800 + (v >> 10), '?');
            unicode(0xDC00 + (v & 0x3FF), -1);
            return;
        }
        unicode(c, codepage::encode(codePage, c));
    }

    void unicode(char32_t c, int fallback) {
        word("u", c > 0x7FFF ? static_cast<int>(c) - 0x10000 : static_cast<int>(c));
        // A fallback below 0x20 (including -1) or equal to '?' is written as a plain '?'; any
        // other fallback is written as a hex byte. Either way the fallback ends the control word,
        // so no delimiter space is needed.
        if (fallback >= 0x20 && fallback != '?') {
            out_ += "\\'";
            out_ += hexDigits[(fallback >> 4) & 0xF];
            out_ += hexDigits[fallback & 0xF];
            delimit_ = false;
        } else {
            out_ += '?';
            delimit_ = false;
        }
    }

    void format(const CharFormat& target) {
        // RTF has no word for "no font", so leaving a valid font for an invalid one resets with
        // \plain. cur_ then becomes the plain format, and every property that differs from it is
        // written again below.
        if (target.font != cur_.font && !validFont(target.font) && validFont(cur_.font)) {
            word("plain");
            cur_ = plainFormat();
        }
        if (target.font != cur_.font && validFont(target.font)) {
            word("f", numbers_[static_cast<std::size_t>(target.font)]);
            cur_.font = target.font;
        }
        if (target.size != cur_.size) word("fs", target.size);
        if (target.bold != cur_.bold) toggle("b", target.bold);
        if (target.italic != cur_.italic) toggle("i", target.italic);
        if (target.underline != cur_.underline) word(target.underline ? "ul" : "ulnone");
        if (target.strike != cur_.strike) toggle("strike", target.strike);
        if (target.color != cur_.color) word("cf", target.color);
        if (target.background != cur_.background) word("highlight", target.background);
        if (target.vertical != cur_.vertical)
            word(target.vertical == VerticalAlign::Superscript ? "super"
                 : target.vertical == VerticalAlign::Subscript ? "sub"
                                                               : "nosupersub");
        if (target.protect != cur_.protect) toggle("protect", target.protect);
        if (target.disabled != cur_.disabled) toggle("disabled", target.disabled);
        if (target.hidden != cur_.hidden) toggle("v", target.hidden);
        const int font = cur_.font;
        cur_ = target;
        // When the target font is invalid no \f was written, so the font that is still in effect
        // is kept in cur_.
        cur_.font = validFont(target.font) ? target.font : font;
    }

    // The bullet text in the bullet font's own bytes, as older controls expect it.
    void bulletText(const ParaFormat& f, int codePage) {
        const std::string& s = f.bulletText;
        for (std::size_t i = 0; i < s.size();) {
            const char32_t c = codepage::nextUtf8(s, i);
            const int b = c >= 0x20 ? codepage::encode(codePage, c) : -1;
            if (b >= 0x80 || (b >= 0x20 && codePage == codepage::symbol && b != static_cast<int>(c))) {
                raw("\\'");
                out_ += hexDigits[(b >> 4) & 0xF];
                out_ += hexDigits[b & 0xF];
            } else {
                character(c, codePage, false);
            }
        }
    }

    void bulletFontWord(const ParaFormat& f, std::string_view name) {
        if (validFont(f.bulletFont)) word(name, numbers_[static_cast<std::size_t>(f.bulletFont)]);
    }

    // \pard resets every paragraph property, so only values differing from the defaults (Left,
    // zero, no multiple) are written. The bullet is described in a \* \pn group, which readers
    // that do not know it skip.
    void pard(const ParaFormat& f) {
        word("pard");
        if (f.bullet) {
            raw("{\\*");
            word("pn");
            word("pnlvlblt");
            bulletFontWord(f, "pnf");
            word("pnindent", 0);
            raw("{");
            word("pntxtb");
            // Without a bullet font, the code page comes from cur_, which is the previous
            // paragraph mark's format at this point.
            bulletText(f, validFont(f.bulletFont) ? codePageOf(f.bulletFont) : codePageOf(cur_.font));
            raw("}}");
        }
        switch (f.alignment) {
        case Alignment::Left:
            break;
        case Alignment::Right:
            word("qr");
            break;
        case Alignment::Center:
            word("qc");
            break;
        case Alignment::Justify:
            word("qj");
            break;
        }
        if (f.firstIndent != 0) word("fi", f.firstIndent);
        if (f.leftIndent != 0) word("li", f.leftIndent);
        if (f.rightIndent != 0) word("ri", f.rightIndent);
        if (f.spaceBefore != 0) word("sb", f.spaceBefore);
        if (f.spaceAfter != 0) word("sa", f.spaceAfter);
        if (f.lineSpacing != 0) word("sl", f.lineSpacing);
        if (f.lineMultiple) word("slmult", 1);
    }

    void paragraph(const Paragraph& p, ParaFormat& previous) {
        // Paragraph words are written only when the format changes. Consecutive paragraphs with
        // equal formats share one \pard.
        if (p.format != previous) {
            pard(p.format);
            previous = p.format;
        }
        // \pntext carries the visible bullet and tab for readers that ignore \pn. Its \f sits
        // inside the group, which restores the font at the closing brace, so cur_ is left
        // unchanged.
        if (p.format.bullet) {
            raw("{");
            word("pntext");
            bulletFontWord(p.format, "f");
            bulletText(p.format, validFont(p.format.bulletFont) ? codePageOf(p.format.bulletFont)
                                                                : codePageOf(cur_.font));
            word("tab");
            raw("}");
        }
        for (const Run& run : p.runs)
            std::visit([this](const auto& r) { this->run(r); }, run);
        // The paragraph mark's own format is set before \par; the CR LF after \par is only line
        // breaking, which RTF ignores.
        format(p.mark);
        word("par");
        raw("\r\n");
    }

    void run(const TextRun& r) {
        format(r.format);
        // The code page comes from cur_ after format(), so a run with an invalid font is encoded
        // in the font that is still in effect.
        text(r.text, codePageOf(cur_.font));
    }

    void run(const Hyperlink& link) {
        // The field's groups restore the formatting at their closing braces, so the state the runs
        // leave inside must be discarded afterwards.
        const CharFormat saved = cur_;
        raw("{");
        word("field");
        raw("{\\*");
        word("fldinst");
        raw("{");
        std::string_view url = link.url;
        std::string inst = "HYPERLINK ";
        // A URL starting with '#' and longer than that character becomes a local link (\l) to the
        // rest. '"' and '\\' are escaped for the field instruction, and text() escapes the
        // backslashes again for RTF. For example, a"b becomes HYPERLINK "a\\"b".
        if (url.size() > 1 && url.front() == '#') {
            inst += "\\l ";
            url.remove_prefix(1);
        }
        inst += '"';
        for (char c : url) {
            if (c == '"' || c == '\\') inst += '\\';
            inst += c;
        }
        inst += '"';
        text(inst, codePageOf(cur_.font));
        raw("}}{");
        word("fldrslt");
        raw("{");
        for (const TextRun& r : link.runs)
            run(r);
        raw("}}}");
        cur_ = saved;
    }

    void run(const Picture& p) {
        raw("{");
        word("pict");
        // Any format other than PNG is written as JPEG.
        word(p.format == PictureFormat::Png ? "pngblip" : "jpegblip");
        word("picw", p.width);
        word("pich", p.height);
        word("picwgoal", p.goalWidth);
        word("pichgoal", p.goalHeight);
        if (p.scaleX != 100) word("picscalex", p.scaleX);
        if (p.scaleY != 100) word("picscaley", p.scaleY);
        raw("\r\n");
        // The picture data is written as two hex digits per byte, with CR LF after every 64 bytes;
        // the reserve covers both.
        out_.reserve(out_.size() + p.data.size() * 2 + p.data.size() / 64 + 8);
        for (std::size_t i = 0; i < p.data.size(); ++i) {
            const auto b = static_cast<unsigned char>(p.data[i]);
            out_ += hexDigits[b >> 4];
            out_ += hexDigits[b & 0xF];
            if (i % 64 == 63) out_ += "\r\n";
        }
        raw("}");
    }

    void run(const KeptGroup& k) {
        format(k.format);
        // Outside kept groups \uc stays 1, as the \u this writer writes needs.
        if (k.unicodeSkip != 1) word("uc", k.unicodeSkip);
        // The bytes of the kept group are copied unchanged, so they must be complete RTF groups.
        raw(k.rtf);
        if (k.unicodeSkip != 1) word("uc", 1);
    }
};

} // namespace

// A fresh Writer is built for each call.
std::string writeRtf(const Document& document) {
    return Writer(document).write();
}

} // namespace kivo::memo
