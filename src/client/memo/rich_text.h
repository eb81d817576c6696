#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// The rich text of a memo without any toolkit: the RTF reader fills it, the RTF writer and the plain-text
// extraction read it, and the Qt editor converts it to and from its own document. Lengths stay in RTF
// units (twips are 1/1440 inch, font sizes are half-points); all text is UTF-8.
namespace kivo::memo {

enum class FontFamily : std::uint8_t { Nil, Roman, Swiss, Modern, Script, Decor, Tech, Bidi };

struct Font {
    std::string name;
    FontFamily family = FontFamily::Nil;
    int charset = 0; // \fcharset: 0 Western, 2 symbol, 161 Greek, 204 Cyrillic, 238 Central European, ...
    int pitch = 0;   // \fprq: 0 default, 1 fixed, 2 variable
    // The \f number the font is written with, so that kept groups that name fonts stay right;
    // -1 writes the font with its index in the table.
    int number = -1;

    bool operator==(const Font&) const = default;
};

struct Color {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;

    bool operator==(const Color&) const = default;
};

enum class VerticalAlign : std::uint8_t { Baseline, Superscript, Subscript };

struct CharFormat {
    int font = -1;      // index into Document::fonts; -1 only when the document has no fonts
    int size = 24;      // half-points
    int color = 0;      // 0 automatic, k > 0 is Document::colors[k - 1]
    int background = 0; // 0 none, k > 0 is Document::colors[k - 1]
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    VerticalAlign vertical = VerticalAlign::Baseline;
    bool protect = false;
    bool disabled = false;
    bool hidden = false;

    bool operator==(const CharFormat&) const = default;
};

enum class Alignment : std::uint8_t { Left, Right, Center, Justify };

struct ParaFormat {
    Alignment alignment = Alignment::Left;
    int firstIndent = 0; // twips, relative to leftIndent; negative for a hanging first line
    int leftIndent = 0;  // twips
    int rightIndent = 0; // twips
    int spaceBefore = 0; // twips
    int spaceAfter = 0;  // twips
    // \sl: 0 single spacing; > 0 at least that many twips; < 0 exactly -lineSpacing twips. With
    // lineMultiple (\slmult1) the spacing is lineSpacing / 240 lines.
    int lineSpacing = 0;
    bool lineMultiple = false;
    bool bullet = false;
    std::string bulletText; // what stands before the text, usually "•"; empty when bullet is off
    int bulletFont = -1;    // index into Document::fonts; -1 when bullet is off or there are no fonts

    bool operator==(const ParaFormat&) const = default;
};

// Text with one character format. '\t' is a tab, '\n' a line break inside the paragraph (\line).
struct TextRun {
    CharFormat format;
    std::string text;

    bool operator==(const TextRun&) const = default;
};

struct Hyperlink {
    std::string url; // "#name" for a link to a bookmark
    std::vector<TextRun> runs;

    bool operator==(const Hyperlink&) const = default;
};

enum class PictureFormat : std::uint8_t { Png, Jpeg };

struct Picture {
    PictureFormat format = PictureFormat::Png;
    std::string data;   // the image file's bytes
    int width = 0;      // \picw, pixels
    int height = 0;     // \pich, pixels
    int goalWidth = 0;  // \picwgoal, twips; 0 when not given
    int goalHeight = 0; // \pichgoal, twips; 0 when not given
    int scaleX = 100;   // percent
    int scaleY = 100;   // percent

    bool operator==(const Picture&) const = default;
};

enum class KeptKind : std::uint8_t {
    Object,  // \object; shows its \result
    Picture, // a picture in a format the model does not hold (metafiles, bitmaps)
    Field,   // a field other than a plain hyperlink; shows its result
};

// A group the model does not take apart, written back byte for byte.
struct KeptGroup {
    KeptKind kind = KeptKind::Object;
    std::string rtf;   // the group from its '{' to its '}'
    std::string text;  // the text it shows; empty for pictures
    CharFormat format; // in force where the group starts
    int width = 0;     // shown size in twips, 0 when unknown
    int height = 0;
    int unicodeSkip = 1; // the \uc in force where the group starts

    bool operator==(const KeptGroup&) const = default;
};

using Run = std::variant<TextRun, Hyperlink, Picture, KeptGroup>;

struct Paragraph {
    ParaFormat format;
    CharFormat mark; // the format of the paragraph mark: an empty paragraph's height, typing at its end
    std::vector<Run> runs;

    bool operator==(const Paragraph&) const = default;
};

struct Document {
    int codePage = 1252;  // \ansicpg: the code page of fonts without their own charset
    int defaultFont = -1; // \deff as an index into fonts; -1 when there are no fonts
    int language = 0;     // \deflang, 0 when not given
    std::vector<Font> fonts;
    std::vector<Color> colors; // colour k in a format is colors[k - 1]
    std::vector<Paragraph> paragraphs;

    bool operator==(const Document&) const = default;
};

// A document from plain text: one paragraph per line ("\r\n", "\n" or "\r"), tabs kept.
Document fromPlainText(std::string_view text);

// Appends the paragraphs of another document; its fonts and colours are taken into this document's tables
// (the same entry is not added twice) and its formats renumbered to them.
void append(Document& into, const Document& from);

// Joins neighbouring text runs of one format and drops empty text runs, in paragraphs and hyperlinks.
void normalize(Document& document);

} // namespace kivo::memo
