/*
 * Reads RTF into the memo Document in one pass. Braces push and pop copies of State, and
 * backslashes go through control and symbol. Other bytes go through text, and each State's
 * destination decides where delivered text lands: body runs, a field instruction or result, an
 * object result, the font or colour table, bullet text, or nowhere. Fields, objects and pictures
 * wait on an Element stack until their group closes. They then become hyperlinks, pictures or kept
 * groups. Limits raise RtfError, and finished makes every font index valid.
 */
#include "rtf_reader.h"

#include "code_pages.h"
#include "common/text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

namespace kivo::memo {
namespace {

// The destination is part of State, so a nested group inherits it through the copy in openGroup
// and gets the parent's back when it closes.
enum class Dest : std::uint8_t {
    Body,
    Skip,
    FontTable,
    ColorTable,
    Field,       // inside \field, outside its instruction and result
    FieldInst,   // \fldinst
    FieldResult, // \fldrslt
    Object,      // inside \object, outside its result
    ObjectResult,
    Pict,
    PnText, // \pntext, \listtext: the bullet as text
    Pn,     // \pn: the bullet as paragraph format
    PnTextBefore,
};

// One value per control word the reader acts on; several names share a value, such as lin with Li,
// or page, row, sect and nestrow with Par.
enum class W : std::uint8_t {
    Ansicpg,
    B,
    Bin,
    Blue,
    Bullet,
    Cb,
    Cell,
    Cf,
    Colortbl,
    Deff,
    Deflang,
    Disabled,
    Dibitmap,
    Emdash,
    Emfblip,
    Emspace,
    Endash,
    Enspace,
    F,
    Fbidi,
    Fcharset,
    Fdecor,
    Fi,
    Field,
    Fldinst,
    Fldrslt,
    Fmodern,
    Fnil,
    Fonttbl,
    Fprq,
    Froman,
    Fs,
    Fscript,
    Fswiss,
    Ftech,
    Green,
    Highlight,
    I,
    Jpegblip,
    Ldblquote,
    Li,
    Line,
    Listtext,
    Lquote,
    Nonshppict,
    Nosupersub,
    Object,
    Objh,
    Objscalex,
    Objscaley,
    Objw,
    Par,
    Pard,
    Pich,
    Pichgoal,
    Picscalex,
    Picscaley,
    Pict,
    Picw,
    Picwgoal,
    Plain,
    Pn,
    Pnf,
    Pnlvl,
    Pnlvlblt,
    Pnlvlbody,
    Pnlvlcont,
    Pntext,
    Pntxtb,
    Pngblip,
    Protect,
    Qc,
    Qd,
    Qj,
    Ql,
    Qr,
    Rdblquote,
    Red,
    Result,
    Ri,
    Rquote,
    Sa,
    Sb,
    Shppict,
    // Destinations whose whole group is skipped unread.
    SkipDest,
    Sl,
    Slmult,
    Strike,
    Sub,
    Super,
    Tab,
    U,
    Uc,
    Ud,
    Upr,
    Ul,
    Ulnone,
    UlOther, // the underline styles the model shows as plain underline
    V,
    // Picture kinds the model holds only as kept groups; emitElement sizes them as metafiles.
    OtherPicture,
};

struct WordEntry {
    std::string_view name;
    W word;
};

// Sorted by name for the binary search.
constexpr std::array words{
    WordEntry{"annotation", W::SkipDest},
    WordEntry{"ansicpg", W::Ansicpg},
    WordEntry{"atnauthor", W::SkipDest},
    WordEntry{"atnid", W::SkipDest},
    WordEntry{"author", W::SkipDest},
    WordEntry{"b", W::B},
    WordEntry{"bin", W::Bin},
    WordEntry{"bkmkend", W::SkipDest},
    WordEntry{"bkmkstart", W::SkipDest},
    WordEntry{"blue", W::Blue},
    WordEntry{"bullet", W::Bullet},
    WordEntry{"cb", W::Cb},
    WordEntry{"cell", W::Cell},
    WordEntry{"cf", W::Cf},
    WordEntry{"colortbl", W::Colortbl},
    WordEntry{"comment", W::SkipDest},
    WordEntry{"deff", W::Deff},
    WordEntry{"deflang", W::Deflang},
    WordEntry{"dibitmap", W::Dibitmap},
    WordEntry{"disabled", W::Disabled},
    WordEntry{"emdash", W::Emdash},
    WordEntry{"emfblip", W::Emfblip},
    WordEntry{"emspace", W::Emspace},
    WordEntry{"endash", W::Endash},
    WordEntry{"enspace", W::Enspace},
    WordEntry{"f", W::F},
    WordEntry{"fbidi", W::Fbidi},
    WordEntry{"fcharset", W::Fcharset},
    WordEntry{"fdecor", W::Fdecor},
    WordEntry{"fi", W::Fi},
    WordEntry{"field", W::Field},
    WordEntry{"filetbl", W::SkipDest},
    WordEntry{"fldinst", W::Fldinst},
    WordEntry{"fldrslt", W::Fldrslt},
    WordEntry{"fmodern", W::Fmodern},
    WordEntry{"fnil", W::Fnil},
    WordEntry{"fonttbl", W::Fonttbl},
    WordEntry{"footer", W::SkipDest},
    WordEntry{"footerf", W::SkipDest},
    WordEntry{"footerl", W::SkipDest},
    WordEntry{"footerr", W::SkipDest},
    WordEntry{"footnote", W::SkipDest},
    WordEntry{"fprq", W::Fprq},
    WordEntry{"froman", W::Froman},
    WordEntry{"fs", W::Fs},
    WordEntry{"fscript", W::Fscript},
    WordEntry{"fswiss", W::Fswiss},
    WordEntry{"ftech", W::Ftech},
    WordEntry{"generator", W::SkipDest},
    WordEntry{"green", W::Green},
    WordEntry{"header", W::SkipDest},
    WordEntry{"headerf", W::SkipDest},
    WordEntry{"headerl", W::SkipDest},
    WordEntry{"headerr", W::SkipDest},
    WordEntry{"highlight", W::Highlight},
    WordEntry{"i", W::I},
    WordEntry{"info", W::SkipDest},
    WordEntry{"jpegblip", W::Jpegblip},
    WordEntry{"ldblquote", W::Ldblquote},
    WordEntry{"levelnumbers", W::SkipDest},
    WordEntry{"leveltext", W::SkipDest},
    WordEntry{"li", W::Li},
    WordEntry{"lin", W::Li},
    WordEntry{"line", W::Line},
    WordEntry{"list", W::SkipDest},
    WordEntry{"listlevel", W::SkipDest},
    WordEntry{"listname", W::SkipDest},
    WordEntry{"listoverride", W::SkipDest},
    WordEntry{"listoverridetable", W::SkipDest},
    WordEntry{"listpicture", W::SkipDest},
    WordEntry{"listtable", W::SkipDest},
    WordEntry{"listtext", W::Listtext},
    WordEntry{"lquote", W::Lquote},
    WordEntry{"macpict", W::OtherPicture},
    WordEntry{"nestcell", W::Cell},
    WordEntry{"nestrow", W::Par},
    WordEntry{"nonesttables", W::SkipDest},
    WordEntry{"nonshppict", W::Nonshppict},
    WordEntry{"nosupersub", W::Nosupersub},
    WordEntry{"object", W::Object},
    WordEntry{"objh", W::Objh},
    WordEntry{"objscalex", W::Objscalex},
    WordEntry{"objscaley", W::Objscaley},
    WordEntry{"objw", W::Objw},
    WordEntry{"page", W::Par},
    WordEntry{"par", W::Par},
    WordEntry{"pard", W::Pard},
    WordEntry{"pich", W::Pich},
    WordEntry{"pichgoal", W::Pichgoal},
    WordEntry{"picscalex", W::Picscalex},
    WordEntry{"picscaley", W::Picscaley},
    WordEntry{"pict", W::Pict},
    WordEntry{"picw", W::Picw},
    WordEntry{"picwgoal", W::Picwgoal},
    WordEntry{"plain", W::Plain},
    WordEntry{"pmmetafile", W::OtherPicture},
    WordEntry{"pn", W::Pn},
    WordEntry{"pnf", W::Pnf},
    WordEntry{"pngblip", W::Pngblip},
    WordEntry{"pnlvl", W::Pnlvl},
    WordEntry{"pnlvlblt", W::Pnlvlblt},
    WordEntry{"pnlvlbody", W::Pnlvlbody},
    WordEntry{"pnlvlcont", W::Pnlvlcont},
    WordEntry{"pntext", W::Pntext},
    WordEntry{"pntxta", W::SkipDest},
    WordEntry{"pntxtb", W::Pntxtb},
    WordEntry{"protect", W::Protect},
    WordEntry{"qc", W::Qc},
    WordEntry{"qd", W::Qd},
    WordEntry{"qj", W::Qj},
    WordEntry{"ql", W::Ql},
    WordEntry{"qr", W::Qr},
    WordEntry{"rdblquote", W::Rdblquote},
    WordEntry{"red", W::Red},
    WordEntry{"result", W::Result},
    WordEntry{"revtbl", W::SkipDest},
    WordEntry{"ri", W::Ri},
    WordEntry{"rin", W::Ri},
    WordEntry{"row", W::Par},
    WordEntry{"rquote", W::Rquote},
    WordEntry{"rsidtbl", W::SkipDest},
    WordEntry{"sa", W::Sa},
    WordEntry{"sb", W::Sb},
    WordEntry{"sect", W::Par},
    WordEntry{"shppict", W::Shppict},
    WordEntry{"sl", W::Sl},
    WordEntry{"slmult", W::Slmult},
    WordEntry{"strike", W::Strike},
    WordEntry{"striked", W::Strike},
    WordEntry{"stylesheet", W::SkipDest},
    WordEntry{"sub", W::Sub},
    WordEntry{"super", W::Super},
    WordEntry{"tab", W::Tab},
    WordEntry{"tc", W::SkipDest},
    WordEntry{"template", W::SkipDest},
    WordEntry{"txe", W::SkipDest},
    WordEntry{"u", W::U},
    WordEntry{"uc", W::Uc},
    WordEntry{"ud", W::Ud},
    WordEntry{"ul", W::Ul},
    WordEntry{"uld", W::UlOther},
    WordEntry{"uldash", W::UlOther},
    WordEntry{"uldashd", W::UlOther},
    WordEntry{"uldashdd", W::UlOther},
    WordEntry{"uldb", W::UlOther},
    WordEntry{"ulhwave", W::UlOther},
    WordEntry{"ulldash", W::UlOther},
    WordEntry{"ulnone", W::Ulnone},
    WordEntry{"ulth", W::UlOther},
    WordEntry{"ulthd", W::UlOther},
    WordEntry{"ulthdash", W::UlOther},
    WordEntry{"ulthdashd", W::UlOther},
    WordEntry{"ulthdashdd", W::UlOther},
    WordEntry{"ulthldash", W::UlOther},
    WordEntry{"ululdbwave", W::UlOther},
    WordEntry{"ulw", W::UlOther},
    WordEntry{"ulwave", W::UlOther},
    WordEntry{"upr", W::Upr},
    WordEntry{"v", W::V},
    WordEntry{"wbitmap", W::OtherPicture},
    WordEntry{"wmetafile", W::OtherPicture},
    WordEntry{"xe", W::SkipDest},
};
// Checked at compile time, so a word added out of order breaks the build instead of silently
// missing in findWord.
static_assert(std::is_sorted(words.begin(), words.end(),
                             [](const WordEntry& a, const WordEntry& b) { return a.name < b.name; }));

// Binary search on the exact, case-sensitive name; unknown words give nullptr.
const WordEntry* findWord(std::string_view name) {
    const auto it = std::lower_bound(words.begin(), words.end(), name,
                                     [](const WordEntry& e, std::string_view n) { return e.name < n; });
    return it != words.end() && it->name == name ? &*it : nullptr;
}

// Bytes that are text as they stand: printable ASCII other than the three RTF specials.
constexpr std::array<bool, 256> plainBytes = [] {
    // Control bytes, DEL, bytes from 0x80 up, the backslash and both braces are left false, so
    // text stops at tabs and 8-bit bytes as well as at RTF specials.
    std::array<bool, 256> t{};
    for (int c = 0x20; c < 0x7F; ++c)
        t[static_cast<std::size_t>(c)] = c != '\\' && c != '{' && c != '}';
    return t;
}();

// -1 for anything that is not a hex digit; callers skip such characters or read no value.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Any word not listed, Fnil included, gives FontFamily::Nil.
FontFamily familyOf(W w) {
    switch (w) {
    case W::Froman:
        return FontFamily::Roman;
    case W::Fswiss:
        return FontFamily::Swiss;
    case W::Fmodern:
        return FontFamily::Modern;
    case W::Fscript:
        return FontFamily::Script;
    case W::Fdecor:
        return FontFamily::Decor;
    case W::Ftech:
        return FontFamily::Tech;
    case W::Fbidi:
        return FontFamily::Bidi;
    default:
        return FontFamily::Nil;
    }
}

// ASCII letters only; a control word's name ends at the first byte that is not one.
bool isLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Unknown remains when the picture group names no blip kind; emitElement then keeps it and sizes
// it as a bitmap.
enum class PictKind : std::uint8_t { Unknown, Png, Jpeg, Metafile, Bitmap };
enum class ElementKind : std::uint8_t { Field, Object, Pict };

// A field, object or picture being read; finished when its group closes.
struct Element {
    ElementKind kind = ElementKind::Field;
    // Together with the closing brace's position, marks the raw bytes a kept group copies.
    std::size_t open = 0; // position of the group's '{'
    CharFormat format;
    int unicodeSkip = 1;
    // Set when an element closes inside this field's result; such a field never becomes a
    // Hyperlink.
    bool complex = false; // a field whose result holds more than text
    std::string inst;
    std::vector<TextRun> runs; // a field's result
    std::string text;          // an object's result
    int width = 0;             // an object's size, twips
    int height = 0;
    int scaleX = 100;
    int scaleY = 100;
    PictKind pictKind = PictKind::Unknown;
    // Kept across text chunks because line breaks in hex data split it into several calls to hex.
    int nibble = -1; // the high half of a picture byte whose low half is still to come
    Picture picture;
};

// Formatting and destination of one open group; a copy is pushed per '{', so closing a group
// restores the enclosing formatting.
struct State {
    CharFormat chr;
    ParaFormat para;
    Dest dest = Dest::Body;
    int unicodeSkip = 1;
    int codePage = 1252;
    // True only in the group that started the innermost element; openGroup clears it in children
    // so only that group's closing finishes the element.
    bool ownsElement = false;
    // Position of this group's '{', used by starStartsGroup and groupStartsHere and copied into
    // elements.
    std::size_t open = 0;
    // \upr{ANSI text}{\*\ud{Unicode text}}: the ANSI text is skipped, the Unicode text goes where the
    // group would have gone.
    bool upr = false;
    Dest uprOuter = Dest::Body;
};

// Concatenates the texts and drops their formats.
std::string plainOf(const std::vector<TextRun>& runs) {
    std::string s;
    for (const auto& r : runs)
        s += r.text;
    return s;
}

// Whitespace-only input gives an empty view.
std::string_view trim(std::string_view s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string_view::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// Only s is upper-cased, so prefix must be written in capitals.
bool startsWithNoCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = s[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != prefix[i]) return false;
    }
    return true;
}

// The target of a HYPERLINK field instruction: its first argument, "#name" for \l name; nothing when the
// instruction is another field or names no target.
std::optional<std::string> hyperlinkTarget(std::string_view inst) {
    inst = trim(inst);
    // The keyword must end at a space, a tab or the end, so "HYPERLINKX" is rejected; a bare
    // "HYPERLINK" reaches the end with no target and gives nothing.
    if (!startsWithNoCase(inst, "HYPERLINK") || (inst.size() > 9 && inst[9] != ' ' && inst[9] != '\t'))
        return std::nullopt;
    std::size_t i = 9;
    std::string url;
    bool haveUrl = false;
    bool anchorNext = false;
    bool skipNext = false;
    while (i < inst.size()) {
        while (i < inst.size() && (inst[i] == ' ' || inst[i] == '\t'))
            ++i;
        if (i >= inst.size()) break;
        std::string arg;
        bool isSwitch = false;
        // A quoted argument; a backslash inside takes the next character literally. An unclosed
        // quote runs to the end of the instruction.
        if (inst[i] == '"') {
            ++i;
            while (i < inst.size() && inst[i] != '"') {
                if (inst[i] == '\\' && i + 1 < inst.size()) ++i;
                arg.push_back(inst[i++]);
            }
            ++i;
        } else {
            isSwitch = inst[i] == '\\';
            while (i < inst.size() && inst[i] != ' ' && inst[i] != '\t')
                arg.push_back(inst[i++]);
        }
        // \l makes the next argument a bookmark. \o, \t and \m make the next argument ignored. Any
        // other switch just clears both flags.
        if (isSwitch) {
            anchorNext = arg == "\\l";
            skipNext = arg == "\\o" || arg == "\\t" || arg == "\\m";
            continue;
        }
        // A bookmark replaces a URL already taken. Example: HYPERLINK "x" \l "top" sets url to
        // "x", then \l, then "#top", which is returned.
        if (anchorNext) {
            url = "#" + arg;
            haveUrl = true;
        } else if (!skipNext && !haveUrl) {
            url = std::move(arg);
            haveUrl = true;
        }
        anchorNext = skipNext = false;
    }
    // An empty quoted target also gives nothing, so the field is kept as a group.
    if (!haveUrl || url.empty()) return std::nullopt;
    return url;
}

// Single use: read moves doc_ out through finished.
class Reader {
public:
    Reader(std::string_view in, const RtfLimits& limits) : in_(in), limits_(limits) {}

    // Returns as soon as the outermost group closes; bytes after it are ignored.
    Document read() {
        stack_.reserve(32);
        while (pos_ < in_.size()) {
            const char c = in_[pos_];
            if (c == '{') {
                openGroup();
            } else if (c == '}') {
                closeGroup();
                if (stack_.empty()) return finished();
            } else if (c == '\\') {
                control();
            } else if (c == '\r' || c == '\n') {
                ++pos_;
            } else {
                text();
            }
        }
        // The input ended inside groups: what was read stands, unfinished elements are left out.
        if (!stack_.empty()) finishDocument(stack_.back());
        return finished();
    }

private:
    // A document with fonts has a valid default font, and every format names one of its fonts: text read
    // before a font table that came late, or after fonts a damaged table dropped, takes the default.
    Document finished() {
        // Only needed when there are fonts. With none, every font index stays -1, as CharFormat
        // allows.
        if (!doc_.fonts.empty()) {
            const int count = static_cast<int>(doc_.fonts.size());
            if (doc_.defaultFont < 0 || doc_.defaultFont >= count) doc_.defaultFont = 0;
            auto fix = [&](int& font) {
                if (font < 0 || font >= count) font = doc_.defaultFont;
            };
            for (Paragraph& p : doc_.paragraphs) {
                fix(p.mark.font);
                // Negative bullet fonts are left alone, since -1 means the bullet is off.
                if (p.format.bulletFont >= count) p.format.bulletFont = doc_.defaultFont;
                for (Run& run : p.runs) {
                    if (auto* t = std::get_if<TextRun>(&run))
                        fix(t->format.font);
                    else if (auto* h = std::get_if<Hyperlink>(&run))
                        for (TextRun& t2 : h->runs)
                            fix(t2.format.font);
                    else if (auto* k = std::get_if<KeptGroup>(&run))
                        fix(k->format.font);
                }
            }
        }
        return std::move(doc_);
    }

    std::string_view in_;
    RtfLimits limits_;
    std::size_t pos_ = 0;
    Document doc_;
    std::vector<State> stack_;
    std::vector<Element> elements_;
    std::vector<Run> runs_; // of the paragraph being read
    // Starts true so the first text opens a run; each formatting change sets it again, and bodyRun
    // and fieldRun then compare formats before reusing a run.
    bool dirty_ = true;     // the format may differ from the last text run's
    // Set by the first text, paragraph or element; after it, \ansicpg, \deff and \fonttbl no
    // longer take effect.
    bool bodyStarted_ = false;
    bool star_ = false; // \* came before this control word
    int skipCount_ = 0; // characters still to skip after \u
    char32_t highSurrogate_ = 0;
    // Paragraphs, runs and field result runs created so far, checked against limits_.maxItems.
    std::size_t items_ = 0;
    std::size_t wordStart_ = 0; // position of the backslash of the control word being read

    // The \deff number; finishFonts turns it into a table index once the table is read.
    int deffNumber_ = 0;
    bool fontsRead_ = false;
    // Lets \f, \pnf and duplicate entries find a font by the number the RTF gives it.
    std::unordered_map<int, int> fontIndex_; // \f number -> index in doc_.fonts
    bool fontPending_ = false;
    Font pendingFont_;
    bool fontCharsetGiven_ = false;
    // Depth of the group that holds \fonttbl; entry groups are deeper, and a font is committed
    // when a group at this depth or above closes.
    int fontTableDepth_ = 0;
    int leadByte_ = -1; // the first byte of a double-byte character, waiting for its second
    int leadCodePage_ = 0;

    bool colorsRead_ = false;
    // True when the table's first entry was empty, which then stands for the automatic colour and
    // is not stored.
    bool colorFirstAuto_ = false;
    bool colorAny_ = false;
    int colorEntries_ = 0;
    Color pendingColor_;

    // Bullet state of the paragraph being read. pnText_ collects \pntext for endParagraph;
    // pnBullet_, pnFont_ and pnBefore_ collect \pn for leave.
    bool pnTextSeen_ = false;
    std::string pnText_;
    int pnTextFont_ = -1;
    bool pnBullet_ = false;
    int pnFont_ = -1;
    std::string pnBefore_;

    State& top() { return stack_.back(); }
    int depth() const { return static_cast<int>(stack_.size()); }

    // Throws as soon as one more item than the limit is made, bounding memory for any input.
    void countItem() {
        if (++items_ > limits_.maxItems) throw RtfError("the RTF text has too many paragraphs and runs");
    }

    // Before the font table, or for a font a full table dropped, the document's code page is used.
    int codePageOf(int font) const {
        if (font < 0 || font >= static_cast<int>(doc_.fonts.size())) return doc_.codePage;
        return codepage::forCharset(doc_.fonts[static_cast<std::size_t>(font)].charset, doc_.codePage);
    }

    // \plain resets every attribute, but to the document's default font rather than to -1.
    CharFormat plainFormat() const {
        CharFormat f;
        f.font = doc_.defaultFont;
        return f;
    }

    // Maps an RTF colour number to the model's 1-based index. Example: table
    // ";\red255\green0\blue0;" sets colorFirstAuto_ and stores one colour, so \cf1 gives 1 and
    // \cf2 gives 0 (automatic). Without an empty first entry, \cf0 gives 1.
    int colorRef(int k) const {
        if (k < 0 || k > 65536 || (k == 0 && colorFirstAuto_)) return 0;
        const int m = colorFirstAuto_ ? k : k + 1;
        return m <= static_cast<int>(doc_.colors.size()) ? m : 0;
    }

    // ---- groups

    void openGroup() {
        // Checked before the push, so the stack never holds more than maxDepth states.
        if (depth() >= limits_.maxDepth) throw RtfError("the RTF groups are nested too deeply");
        if (stack_.empty()) {
            stack_.emplace_back();
        } else {
            // A child starts with its parent's formatting and destination.
            stack_.push_back(stack_.back());
        }
        State& s = top();
        s.ownsElement = false;
        s.open = pos_;
        ++pos_;
        skipCount_ = 0;
        highSurrogate_ = 0;
        star_ = false;
        leadByte_ = -1;
    }

    void closeGroup() {
        // The brace's position completes an element's raw bytes in finishElement.
        const std::size_t close = pos_++;
        skipCount_ = 0;
        highSurrogate_ = 0;
        star_ = false;
        leadByte_ = -1;
        State closed = std::move(stack_.back());
        stack_.pop_back();
        // The enclosing group's formatting may differ, so the next text must compare formats.
        dirty_ = true;
        if (stack_.empty()) {
            finishDocument(closed);
            return;
        }
        // A font ends with its entry's group (or the table's), not with groups inside the entry.
        if (closed.dest == Dest::FontTable && depth() <= fontTableDepth_) commitFont();
        // Only when the destination changes, so a font entry's own group inside the table does not
        // finish the table; the table ends when its group returns to Body.
        if (closed.dest != top().dest) leave(closed);
        // After leave, with top() already the enclosing group, so finishElement routes the element
        // by where it stands.
        if (closed.ownsElement) finishElement(close);
    }

    // Consumes the rest of the current group, whose content is of no use, and closes it.
    void skipGroup() {
        if (depth() < 2) return; // never the whole document
        // The current group's '{' was already read, so one level is open.
        int level = 1;
        while (pos_ < in_.size()) {
            const char c = in_[pos_];
            if (c == '\\') {
                ++pos_;
                // Binary data can hold braces, so it is skipped by its byte count. The word must
                // not continue with a letter, so a longer word such as \binx is not taken for it.
                if (pos_ < in_.size() && in_[pos_] == 'b' && in_.compare(pos_, 3, "bin") == 0 &&
                    (pos_ + 3 >= in_.size() || !isLetter(in_[pos_ + 3]))) {
                    pos_ += 3;
                    const auto [has, n] = number();
                    // One space ends the count; the data follows it.
                    if (pos_ < in_.size() && in_[pos_] == ' ') ++pos_;
                    skipBinary(has ? n : 0);
                } else if (pos_ < in_.size()) {
                    ++pos_;
                }
            } else if (c == '{') {
                ++pos_;
                ++level;
            } else if (c == '}') {
                if (--level == 0) {
                    // The group is closed the normal way, so the state is popped and leave and
                    // finishElement run as usual.
                    closeGroup();
                    return;
                }
                ++pos_;
            } else {
                ++pos_;
            }
        }
    }

    // Runs with top() already the enclosing group, which is why the Pn case writes the bullet into
    // the parent's paragraph format.
    void leave(const State& closed) {
        switch (closed.dest) {
        case Dest::FontTable:
            finishFonts();
            break;
        case Dest::ColorTable:
            // The last entry is kept even without its closing ';' if it has components.
            if (colorAny_) commitColor();
            break;
        case Dest::PnText:
            // The \pntext group's font becomes the bullet font when \pn gave none.
            pnTextFont_ = closed.chr.font;
            break;
        case Dest::Pn: {
            ParaFormat& p = top().para;
            p.bullet = pnBullet_;
            p.bulletFont = pnFont_;
            p.bulletText = std::string(trim(pnBefore_));
            break;
        }
        default:
            break;
        }
    }

    void finishDocument(const State& root) {
        // The font table never closed, or the input ended inside it: the pending entry is
        // committed and the default font chosen as if it had.
        if (!fontsRead_ && (fontPending_ || !doc_.fonts.empty())) {
            commitFont();
            finishFonts();
        }
        if (root.dest == Dest::PnText) pnTextFont_ = root.chr.font;
        // The last paragraph is kept without a \par only if it has runs; an empty paragraph after
        // the last \par is not added.
        if (!runs_.empty()) endParagraph(root);
        runs_.clear();
        stack_.clear();
        elements_.clear();
    }

    // ---- tables

    void commitFont() {
        // Called at each ';' and at each new \f, so a font is stored once even when both occur.
        if (!fontPending_) return;
        fontPending_ = false;
        if (pendingFont_.number < 0) return; // -1 stands for "no number of its own" in the model
        pendingFont_.name = std::string(trim(pendingFont_.name));
        // A Symbol font that does not say so is still written in the Symbol font's own encoding.
        if (!fontCharsetGiven_ && text::equalsNoCase(pendingFont_.name, "Symbol")) pendingFont_.charset = 2;
        const auto it = fontIndex_.find(pendingFont_.number);
        if (it != fontIndex_.end()) {
            // A repeated number replaces the earlier entry in place, keeping its index for text
            // already read.
            doc_.fonts[static_cast<std::size_t>(it->second)] = std::move(pendingFont_);
        } else if (doc_.fonts.size() < 4096) {
            fontIndex_.emplace(pendingFont_.number, static_cast<int>(doc_.fonts.size()));
            doc_.fonts.push_back(std::move(pendingFont_));
        }
        pendingFont_ = Font{};
    }

    // The \deff number picks the default. If that number is not in the table, the first font is
    // the default, and -1 when the table is empty. Open groups whose text was read before the
    // table get the default font, and all of them recompute their code page.
    void finishFonts() {
        fontsRead_ = true;
        const auto it = fontIndex_.find(deffNumber_);
        doc_.defaultFont = it != fontIndex_.end() ? it->second : doc_.fonts.empty() ? -1 : 0;
        for (State& s : stack_) {
            if (s.chr.font < 0) s.chr.font = doc_.defaultFont;
            s.codePage = codePageOf(s.chr.font);
        }
    }

    // Called at each ';'. An entry with any \red, \green or \blue is stored. An empty first entry
    // only sets colorFirstAuto_, and a later empty entry is stored as black to keep the numbering.
    // Example: ";\red255\green0\blue0;;" stores two colours, the red one and black.
    void commitColor() {
        if (colorAny_) {
            if (doc_.colors.size() < 65536) doc_.colors.push_back(pendingColor_);
        } else if (colorEntries_ == 0) {
            colorFirstAuto_ = true;
        } else if (doc_.colors.size() < 65536) {
            doc_.colors.push_back(Color{});
        }
        ++colorEntries_;
        colorAny_ = false;
        pendingColor_ = Color{};
    }

    // ---- text

    // Where a run of text goes; symbol fonts and 8-bit text are decoded before this.
    void deliver(std::string_view utf8) {
        if (highSurrogate_) {
            highSurrogate_ = 0;
            deliver("\xEF\xBF\xBD");
        }
        // A field result or object result with no element open drops the text. Table, picture,
        // field, object, \pn and skipped destinations drop it too, though font and colour tables
        // get their characters through text.
        switch (top().dest) {
        case Dest::Body:
            bodyRun().text.append(utf8);
            break;
        case Dest::FieldResult:
            if (!elements_.empty()) fieldRun(elements_.back()).text.append(utf8);
            break;
        case Dest::ObjectResult:
            if (!elements_.empty()) elements_.back().text.append(utf8);
            break;
        case Dest::FieldInst:
            if (!elements_.empty()) elements_.back().inst.append(utf8);
            break;
        case Dest::PnText:
            pnText_.append(utf8);
            break;
        case Dest::PnTextBefore:
            pnBefore_.append(utf8);
            break;
        case Dest::FontTable:
            // Name text counts only after an \f has opened an entry.
            if (fontPending_) pendingFont_.name.append(utf8);
            break;
        default:
            break;
        }
    }

    // Extends the last run if it is a text run and either nothing changed since (dirty_ false) or
    // its format equals the current one. Otherwise a new run is counted and added.
    TextRun& bodyRun() {
        if (!runs_.empty()) {
            if (auto* t = std::get_if<TextRun>(&runs_.back()); t && (!dirty_ || t->format == top().chr)) {
                dirty_ = false;
                return *t;
            }
        }
        countItem();
        bodyStarted_ = true;
        dirty_ = false;
        return std::get<TextRun>(runs_.emplace_back(TextRun{top().chr, {}}));
    }

    // The same rule as bodyRun, for the runs of a field's result.
    TextRun& fieldRun(Element& e) {
        if (!e.runs.empty() && (!dirty_ || e.runs.back().format == top().chr)) {
            dirty_ = false;
            return e.runs.back();
        }
        countItem();
        dirty_ = false;
        return e.runs.emplace_back(TextRun{top().chr, {}});
    }

    void deliverChar(char32_t c) {
        // Control characters are dropped, except a tab outside the font table, and DEL is dropped
        // too; '\n' in run text comes only from lineBreak.
        if (c < 0x20 && (c != '\t' || top().dest == Dest::FontTable)) return;
        if (c == 0x7F) return;
        char buf[4];
        std::size_t n = 0;
        if (c < 0x80) {
            buf[n++] = static_cast<char>(c);
        } else {
            std::string s;
            codepage::appendUtf8(s, c);
            n = s.size();
            std::copy(s.begin(), s.end(), buf);
        }
        deliver(std::string_view(buf, n));
    }

    // Turns one 8-bit byte into a character through the current code page. Picture bytes are
    // ignored here because hex reads them.
    void deliverByte(unsigned char b) {
        if (top().dest == Dest::Pict) return;
        int cp = top().codePage;
        // Font names use the pending entry's charset, with a symbol charset replaced by the
        // document's code page. Bullet text before the number uses the \pnf font's.
        if (top().dest == Dest::FontTable) {
            // Font names are not written in the font's own symbols.
            cp = codepage::forCharset(pendingFont_.charset, doc_.codePage);
            if (cp == codepage::symbol) cp = doc_.codePage;
        } else if (top().dest == Dest::PnTextBefore && pnFont_ >= 0) {
            cp = codePageOf(pnFont_);
        }
        // The second byte of a pair is decoded with the code page its lead byte had.
        if (leadByte_ >= 0) {
            const auto lead = static_cast<unsigned char>(std::exchange(leadByte_, -1));
            deliverChar(codepage::decodePair(leadCodePage_, lead, b));
            return;
        }
        if (codepage::isLeadByte(cp, b)) {
            leadByte_ = b;
            leadCodePage_ = cp;
            return;
        }
        deliverChar(codepage::decode(cp, b));
    }

    // Text characters outside control words, up to the next special byte.
    void text() {
        // Takes the longest run of plain bytes. If the first byte is not plain (a tab, control or
        // 8-bit byte), that byte alone is handled.
        const std::size_t start = pos_;
        while (pos_ < in_.size() && plainBytes[static_cast<unsigned char>(in_[pos_])])
            ++pos_;
        if (pos_ == start) {
            const auto b = static_cast<unsigned char>(in_[pos_++]);
            if (skipCount_ > 0) {
                --skipCount_;
            } else if (b == '\t') {
                tab();
            } else {
                deliverByte(b);
            }
            return;
        }
        std::string_view chunk = in_.substr(start, pos_ - start);
        // A pending lead byte takes the first plain byte as its second half.
        if (leadByte_ >= 0 && skipCount_ == 0) {
            deliverByte(static_cast<unsigned char>(chunk.front()));
            chunk.remove_prefix(1);
            if (chunk.empty()) return;
        }
        if (skipCount_ > 0) {
            const auto n = std::min<std::size_t>(static_cast<std::size_t>(skipCount_), chunk.size());
            skipCount_ -= static_cast<int>(n);
            chunk.remove_prefix(n);
            if (chunk.empty()) return;
        }
        // Picture chunks are hex data. In the colour table only ';' matters. In the font table ';'
        // ends an entry and other bytes go into the pending name. Field, object, \pn and skipped
        // groups drop text outside their sub-destinations.
        switch (top().dest) {
        case Dest::Pict:
            hex(chunk);
            return;
        case Dest::ColorTable:
            for (char c : chunk)
                if (c == ';') commitColor();
            return;
        case Dest::FontTable:
            for (char c : chunk) {
                if (c == ';') {
                    commitFont();
                } else if (fontPending_) {
                    deliverByte(static_cast<unsigned char>(c));
                }
            }
            return;
        case Dest::Skip:
        case Dest::Field:
        case Dest::Object:
        case Dest::Pn:
            return;
        default:
            break;
        }
        // In a symbol font each byte is decoded alone; otherwise the plain chunk is delivered as
        // it stands.
        if (top().codePage == codepage::symbol) {
            for (char c : chunk)
                deliverByte(static_cast<unsigned char>(c));
        } else {
            deliver(chunk);
        }
    }

    // Non-hex characters such as spaces are ignored, and every two digits make one byte. Example:
    // chunks "89" and "5" give 0x89 and leave 5 waiting in nibble for the next digit.
    void hex(std::string_view chunk) {
        if (elements_.empty()) return;
        Element& e = elements_.back();
        if (e.kind != ElementKind::Pict) return;
        std::string& data = e.picture.data;
        for (char c : chunk) {
            const int v = hexValue(c);
            if (v < 0) continue;
            if (e.nibble < 0) {
                e.nibble = v;
            } else {
                // Checked before each byte, so data never passes maxPicture.
                if (data.size() >= limits_.maxPicture) throw RtfError("an RTF picture is too large");
                data.push_back(static_cast<char>((e.nibble << 4) | v));
                e.nibble = -1;
            }
        }
    }

    // Tabs count only where text is shown or collected; \cell also comes here, so table cells end
    // up separated by tabs.
    void tab() {
        switch (top().dest) {
        case Dest::Body:
        case Dest::FieldInst:
        case Dest::FieldResult:
        case Dest::ObjectResult:
        case Dest::PnText:
            deliver("\t");
            break;
        default:
            break;
        }
    }

    // Stored as '\n' inside a run; a field instruction and the tables ignore it.
    void lineBreak() {
        switch (top().dest) {
        case Dest::Body:
        case Dest::FieldResult:
        case Dest::ObjectResult:
            deliver("\n");
            break;
        default:
            break;
        }
    }

    // Inside a field or object result a \par only breaks the line, since an element holds no
    // paragraphs.
    void paragraphBreak() {
        if (top().dest == Dest::Body) {
            endParagraph(top());
        } else {
            lineBreak();
        }
    }

    // The paragraph takes the formats in force at the \par; mark is the character format at that
    // point.
    void endParagraph(const State& s) {
        countItem();
        bodyStarted_ = true;
        dirty_ = true;
        Paragraph& p = doc_.paragraphs.emplace_back();
        p.format = s.para;
        p.mark = s.chr;
        p.runs = std::move(runs_);
        runs_.clear();
        ParaFormat& f = p.format;
        // \pntext seen in this paragraph turns the bullet on, with its trailing tabs and spaces
        // stripped, so "o\t" becomes "o".
        if (pnTextSeen_) {
            while (!pnText_.empty() && (pnText_.back() == '\t' || pnText_.back() == ' '))
                pnText_.pop_back();
            f.bullet = true;
            f.bulletText = std::move(pnText_);
            // A font from \pn's \pnf wins; the \pntext group's font is the fallback.
            if (f.bulletFont < 0) f.bulletFont = pnTextFont_;
        }
        if (f.bullet) {
            // A missing or out-of-range bullet font becomes the default font.
            if (f.bulletFont < 0 || f.bulletFont >= static_cast<int>(doc_.fonts.size()))
                f.bulletFont = doc_.defaultFont;
        } else {
            // Keeps the ParaFormat rule that bulletText and bulletFont are empty and -1 when
            // bullet is off.
            f.bulletText.clear();
            f.bulletFont = -1;
        }
        // \pntext applies to one paragraph only; a bullet from \pn stays in the paragraph format
        // until \pard.
        pnTextSeen_ = false;
        pnText_.clear();
        pnTextFont_ = -1;
    }

    // ---- control words and symbols

    std::pair<bool, int> number() {
        bool negative = false;
        // A '-' counts only when a digit follows; otherwise there is no parameter and the '-' is
        // read as text.
        if (pos_ + 1 < in_.size() && in_[pos_] == '-' && in_[pos_ + 1] >= '0' && in_[pos_ + 1] <= '9') {
            negative = true;
            ++pos_;
        }
        if (pos_ >= in_.size() || in_[pos_] < '0' || in_[pos_] > '9') return {false, 0};
        std::int64_t v = 0;
        while (pos_ < in_.size() && in_[pos_] >= '0' && in_[pos_] <= '9') {
            // Digits past 2^32 are still consumed but no longer added, and the value is capped at
            // INT_MAX. Example: "\fs99999999999" stops growing after ten digits, becomes
            // 2147483647, and Fs then clamps it to 32767.
            if (v < (std::int64_t{1} << 32)) v = v * 10 + (in_[pos_] - '0');
            ++pos_;
        }
        v = std::min<std::int64_t>(v, 0x7FFFFFFF);
        return {true, static_cast<int>(negative ? -v : v)};
    }

    // A negative count skips nothing. A count above maxPicture throws even outside a picture, and
    // at most the remaining input is taken. Bytes are kept only when the group is directly a
    // picture.
    void skipBinary(int n) {
        const auto size = static_cast<std::size_t>(std::max(n, 0));
        if (size > limits_.maxPicture) throw RtfError("an RTF \\bin block is too large");
        const std::size_t take = std::min(size, in_.size() - pos_);
        if (top().dest == Dest::Pict && !elements_.empty() && elements_.back().kind == ElementKind::Pict) {
            std::string& data = elements_.back().picture.data;
            if (data.size() + take > limits_.maxPicture) throw RtfError("an RTF picture is too large");
            data.append(in_.substr(pos_, take));
        }
        pos_ += take;
    }

    void control() {
        ++pos_;
        // A backslash at the very end of the input is ignored.
        if (pos_ >= in_.size()) return;
        const char c = in_[pos_];
        // A lead byte without its second byte is no character; an escaped \\, { or } can be the second.
        if (c != '\'' && c != '\\' && c != '{' && c != '}') leadByte_ = -1;
        // A control symbol is one character after the backslash, taking no parameter.
        if (!isLetter(c)) {
            ++pos_;
            symbol(c);
            return;
        }
        const std::size_t start = pos_;
        // The backslash's position lets groupStartsHere check what came before this word in its
        // group.
        wordStart_ = start - 1;
        while (pos_ < in_.size() && isLetter(in_[pos_]))
            ++pos_;
        const std::string_view name = in_.substr(start, pos_ - start);
        // One space after the word or its number belongs to it; further spaces are text.
        const auto [has, param] = number();
        if (pos_ < in_.size() && in_[pos_] == ' ') ++pos_;
        const WordEntry* entry = findWord(name);
        if (entry && entry->word == W::Bin) {
            // The data is skipped even where the word itself counts as a skipped character.
            if (skipCount_ > 0) --skipCount_;
            skipBinary(has ? param : 0);
            star_ = false;
            return;
        }
        if (skipCount_ > 0) {
            --skipCount_;
            star_ = false;
            return;
        }
        const bool star = std::exchange(star_, false);
        // After \* an unknown destination is skipped whole; without it the word is ignored and the
        // group's text is still read.
        if (!entry) {
            if (star) skipGroup();
            return;
        }
        word(entry->word, has, param);
    }

    void symbol(char c) {
        if (c == '*') {
            // \* marks a destination only as the first thing in its group; elsewhere it means nothing.
            star_ = starStartsGroup();
            return;
        }
        star_ = false;
        // If no two hex digits follow, value stays -1 and only the quote is consumed.
        if (c == '\'') {
            int value = -1;
            if (pos_ + 1 < in_.size()) {
                const int hi = hexValue(in_[pos_]);
                const int lo = hexValue(in_[pos_ + 1]);
                if (hi >= 0 && lo >= 0) {
                    value = hi * 16 + lo;
                    pos_ += 2;
                }
            }
            if (skipCount_ > 0) {
                // A skipped \' takes its two characters along, hex digits or not.
                for (int i = 0; value < 0 && i < 2 && pos_ < in_.size(); ++i) {
                    const char next = in_[pos_];
                    if (next == '\\' || next == '{' || next == '}') break;
                    ++pos_;
                }
                --skipCount_;
            } else if (value == '\t') {
                tab();
            } else if (value >= 0) {
                deliverByte(static_cast<unsigned char>(value));
            }
            return;
        }
        // Any other control symbol also counts as one skipped character.
        if (skipCount_ > 0) {
            --skipCount_;
            return;
        }
        // An escaped special can be the second byte of a double-byte character.
        if (leadByte_ >= 0 && (c == '\\' || c == '{' || c == '}')) {
            deliverByte(static_cast<unsigned char>(c));
            return;
        }
        switch (c) {
        case '\\':
        case '{':
        case '}':
            // Escaped specials are literal text only where text is shown or collected, and they
            // are decoded like any byte.
            if (top().dest == Dest::FontTable || top().dest == Dest::Body ||
                top().dest == Dest::FieldResult || top().dest == Dest::ObjectResult ||
                top().dest == Dest::FieldInst || top().dest == Dest::PnText ||
                top().dest == Dest::PnTextBefore)
                deliverByte(static_cast<unsigned char>(c));
            break;
        // \~ is a non-breaking space, \- an optional hyphen, \_ a non-breaking hyphen.
        case '~':
            deliverChar(0xA0);
            break;
        case '-':
            deliverChar(0xAD);
            break;
        case '_':
            deliverChar(0x2011);
            break;
        // A backslash before a line break acts as \par.
        case '\r':
        case '\n':
            paragraphBreak();
            break;
        case '\t':
            tab();
            break;
        default:
            break;
        }
    }

    // A flag without a number, or with a nonzero one, switches on; \b0 switches off.
    bool on(bool has, int param) const { return !has || param != 0; }

    void setFont(int index) {
        top().chr.font = index;
        // The code page follows the font, so later \' bytes decode in its charset.
        top().codePage = codePageOf(index);
    }

    // An element starts in the current group, which must be one that shows text.
    bool startElement(ElementKind kind, Dest dest) {
        // An element may start only where text is shown, in a group that owns no element yet,
        // below the root, with this word first in the group. Otherwise the whole group is skipped:
        // "{\field" starts a field, "{\b\field" is dropped.
        State& s = top();
        const bool shows =
            s.dest == Dest::Body || s.dest == Dest::FieldResult || s.dest == Dest::ObjectResult;
        if (!shows || s.ownsElement || depth() < 2 || !groupStartsHere()) {
            skipGroup();
            return false;
        }
        Element& e = elements_.emplace_back();
        e.kind = kind;
        e.open = s.open;
        e.format = s.chr;
        e.unicodeSkip = s.unicodeSkip;
        s.ownsElement = true;
        s.dest = dest;
        return true;
    }

    // Whether the control word just read is the group's first (after \*): only then is the whole group
    // the element, so that its bytes can be kept.
    bool starStartsGroup() const {
        // Called right after "\*", so pos_ - 2 is that backslash; only line breaks may stand
        // between it and the '{'.
        if (stack_.empty() || pos_ < 2) return false;
        for (std::size_t i = stack_.back().open + 1; i < pos_ - 2; ++i)
            if (in_[i] != '\r' && in_[i] != '\n') return false;
        return true;
    }

    bool groupStartsHere() const {
        // The same test for a word, allowing a "\*" and line breaks before it.
        for (std::size_t i = stack_.back().open + 1; i < wordStart_; ++i) {
            const char c = in_[i];
            if (c == '\\' && i + 1 < wordStart_ && in_[i + 1] == '*') {
                ++i;
            } else if (c != '\r' && c != '\n') {
                return false;
            }
        }
        return true;
    }

    Element* inElement(ElementKind kind, Dest dest) {
        // Only the innermost element, and only when the group is directly in dest: \fldinst counts
        // right inside a \field group, not inside its result.
        if (elements_.empty() || elements_.back().kind != kind || top().dest != dest) return nullptr;
        return &elements_.back();
    }

    void word(W w, bool has, int param) {
        State& s = top();
        switch (w) {
        case W::U: {
            const char32_t c = static_cast<char32_t>(param < 0 ? param + 65536 : param);
            if (!has || param < -32768 || param > 65535) {
                // Not a UTF-16 unit: nothing to show, but the fallback is still there.
            } else if (c >= 0xD800 && c < 0xDC00) {
                // Two high halves in a row: the first is delivered as the sequence used for a lone
                // half.
                if (highSurrogate_) {
                    highSurrogate_ = 0;
                    deliver("\xEF\xBF\xBD");
                }
                highSurrogate_ = c;
            } else if (c >= 0xDC00 && c < 0xE000) {
                if (highSurrogate_) {
                    const char32_t full = 0x10000 + ((highSurrogate_ - 0xD800) << 10) + (c - 0xDC00);
                    highSurrogate_ = 0;
                    deliverChar(full);
                } else {
                    deliverChar(0xFFFD);
                }
            } else {
                deliverChar(c);
            }
            skipCount_ = s.unicodeSkip;
            break;
        }
        case W::Uc:
            // Clamped to 0 to 16; without a number it returns to 1.
            s.unicodeSkip = has ? std::clamp(param, 0, 16) : 1;
            break;
        case W::Upr:
            s.upr = true;
            s.uprOuter = s.dest;
            s.dest = Dest::Skip;
            break;
        case W::Ud:
            if (s.upr) s.dest = s.uprOuter;
            break;
        case W::Par:
            paragraphBreak();
            break;
        case W::Line:
            lineBreak();
            break;
        case W::Tab:
        case W::Cell:
            tab();
            break;
        case W::Emdash:
            deliverChar(0x2014);
            break;
        case W::Endash:
            deliverChar(0x2013);
            break;
        case W::Emspace:
            deliverChar(0x2003);
            break;
        case W::Enspace:
            deliverChar(0x2002);
            break;
        case W::Bullet:
            deliverChar(0x2022);
            break;
        case W::Lquote:
            deliverChar(0x2018);
            break;
        case W::Rquote:
            deliverChar(0x2019);
            break;
        case W::Ldblquote:
            deliverChar(0x201C);
            break;
        case W::Rdblquote:
            deliverChar(0x201D);
            break;

        case W::Pard:
            // Resets indents, alignment and spacing, and the bullet from \pn too.
            s.para = ParaFormat{};
            break;
        case W::Ql:
            s.para.alignment = Alignment::Left;
            break;
        case W::Qr:
            s.para.alignment = Alignment::Right;
            break;
        case W::Qc:
            s.para.alignment = Alignment::Center;
            break;
        case W::Qj:
        case W::Qd:
            s.para.alignment = Alignment::Justify;
            break;
        case W::Fi:
            s.para.firstIndent = has ? param : 0;
            break;
        case W::Li:
            s.para.leftIndent = has ? param : 0;
            break;
        case W::Ri:
            s.para.rightIndent = has ? param : 0;
            break;
        case W::Sb:
            s.para.spaceBefore = has ? param : 0;
            break;
        case W::Sa:
            s.para.spaceAfter = has ? param : 0;
            break;
        case W::Sl:
            s.para.lineSpacing = has ? param : 0;
            break;
        case W::Slmult:
            s.para.lineMultiple = on(has, param);
            break;

        case W::Plain:
            s.chr = plainFormat();
            s.codePage = codePageOf(s.chr.font);
            dirty_ = true;
            break;
        case W::F:
            // Inside the font table \f commits the previous entry and opens a new one. Elsewhere
            // it picks the font by number; an unknown number leaves the font unchanged.
            if (s.dest == Dest::FontTable) {
                commitFont();
                fontPending_ = true;
                pendingFont_ = Font{};
                // Without \fcharset a font takes the document's code page (DEFAULT_CHARSET).
                pendingFont_.charset = 1;
                fontCharsetGiven_ = false;
                // Without a number the entry takes number 0.
                pendingFont_.number = has ? param : 0;
            } else if (const auto it = fontIndex_.find(has ? param : 0); it != fontIndex_.end()) {
                setFont(it->second);
                dirty_ = true;
            }
            break;
        case W::Fs:
            // Font sizes are kept between 1 and 32767 half-points; no number restores 24.
            s.chr.size = has ? std::clamp(param, 1, 32767) : 24;
            dirty_ = true;
            break;
        case W::B:
            s.chr.bold = on(has, param);
            dirty_ = true;
            break;
        case W::I:
            s.chr.italic = on(has, param);
            dirty_ = true;
            break;
        case W::Ul:
        case W::UlOther:
            s.chr.underline = on(has, param);
            dirty_ = true;
            break;
        case W::Ulnone:
            s.chr.underline = false;
            dirty_ = true;
            break;
        case W::Strike:
            s.chr.strike = on(has, param);
            dirty_ = true;
            break;
        case W::Cf:
            s.chr.color = colorRef(has ? param : 0);
            dirty_ = true;
            break;
        case W::Cb:
        case W::Highlight:
            s.chr.background = colorRef(has ? param : 0);
            dirty_ = true;
            break;
        case W::Super:
            s.chr.vertical = on(has, param) ? VerticalAlign::Superscript : VerticalAlign::Baseline;
            dirty_ = true;
            break;
        case W::Sub:
            s.chr.vertical = on(has, param) ? VerticalAlign::Subscript : VerticalAlign::Baseline;
            dirty_ = true;
            break;
        case W::Nosupersub:
            s.chr.vertical = VerticalAlign::Baseline;
            dirty_ = true;
            break;
        case W::Protect:
            s.chr.protect = on(has, param);
            dirty_ = true;
            break;
        case W::Disabled:
            s.chr.disabled = on(has, param);
            dirty_ = true;
            break;
        case W::V:
            s.chr.hidden = on(has, param);
            dirty_ = true;
            break;

        case W::Ansicpg:
            // Only at the root and before any body text; code pages of open groups are recomputed.
            if (depth() == 1 && !bodyStarted_ && has && param > 0) {
                doc_.codePage = param;
                for (State& st : stack_)
                    st.codePage = codePageOf(st.chr.font);
            }
            break;
        case W::Deff:
            // Only before the table is read, since finishFonts uses the number once.
            if (depth() == 1 && !bodyStarted_ && !fontsRead_) deffNumber_ = has ? param : 0;
            break;
        case W::Deflang:
            if (depth() == 1) doc_.language = has ? param : 0;
            break;
        case W::Fonttbl:
            // Accepted once, as a direct child of the root, before body text and outside elements;
            // other font tables are skipped whole.
            if (depth() == 2 && !bodyStarted_ && !fontsRead_ && elements_.empty() && s.dest == Dest::Body) {
                s.dest = Dest::FontTable;
                fontTableDepth_ = depth();
                doc_.fonts.clear();
                fontIndex_.clear();
                fontPending_ = false;
            } else {
                skipGroup();
            }
            break;
        case W::Fnil:
        case W::Froman:
        case W::Fswiss:
        case W::Fmodern:
        case W::Fscript:
        case W::Fdecor:
        case W::Ftech:
        case W::Fbidi:
            // Only the pending entry takes a family.
            if (s.dest == Dest::FontTable && fontPending_) pendingFont_.family = familyOf(w);
            break;
        case W::Fcharset:
            if (s.dest == Dest::FontTable && fontPending_) {
                // Clamped to 0 to 255; without a number it reads 0.
                pendingFont_.charset = std::clamp(param, 0, 255);
                fontCharsetGiven_ = true;
            }
            break;
        case W::Fprq:
            if (s.dest == Dest::FontTable && fontPending_) pendingFont_.pitch = std::clamp(param, 0, 2);
            break;
        case W::Colortbl:
            // Only the first table: colours given before a later one would change.
            if (depth() == 2 && elements_.empty() && s.dest == Dest::Body && !colorsRead_) {
                colorsRead_ = true;
                s.dest = Dest::ColorTable;
                doc_.colors.clear();
                colorFirstAuto_ = colorAny_ = false;
                colorEntries_ = 0;
                pendingColor_ = Color{};
            } else {
                skipGroup();
            }
            break;
        case W::Red:
        case W::Green:
        case W::Blue:
            if (s.dest == Dest::ColorTable) {
                // Components are clamped to 0 to 255; without a number they read 0.
                const auto v = static_cast<std::uint8_t>(std::clamp(has ? param : 0, 0, 255));
                (w == W::Red     ? pendingColor_.red
                 : w == W::Green ? pendingColor_.green
                                 : pendingColor_.blue) = v;
                colorAny_ = true;
            }
            break;

        case W::Field:
            // Returns false and skips the group when the field may not start here.
            startElement(ElementKind::Field, Dest::Field);
            break;
        case W::Fldinst:
            if (inElement(ElementKind::Field, Dest::Field)) {
                s.dest = Dest::FieldInst;
            } else {
                skipGroup();
            }
            break;
        case W::Fldrslt:
            if (inElement(ElementKind::Field, Dest::Field)) {
                s.dest = Dest::FieldResult;
                // Makes the first result text open a new run in the field's runs.
                dirty_ = true;
            } else {
                skipGroup();
            }
            break;
        case W::Object:
            startElement(ElementKind::Object, Dest::Object);
            break;
        case W::Result:
            if (inElement(ElementKind::Object, Dest::Object)) {
                s.dest = Dest::ObjectResult;
            } else {
                skipGroup();
            }
            break;
        case W::Objw:
        case W::Objh:
        case W::Objscalex:
        case W::Objscaley:
            if (Element* e = inElement(ElementKind::Object, Dest::Object)) {
                const int v = std::max(has ? param : 0, 0);
                (w == W::Objw        ? e->width
                 : w == W::Objh      ? e->height
                 : w == W::Objscalex ? e->scaleX
                                     : e->scaleY) = v;
            }
            break;
        case W::Pict:
            startElement(ElementKind::Pict, Dest::Pict);
            break;
        case W::Shppict:
            // A \shppict's content is read normally, so its \pict becomes the picture, while the
            // \nonshppict alternative is skipped so the image is not taken twice.
            break;
        case W::Nonshppict:
            skipGroup();
            break;
        case W::Pngblip:
        case W::Jpegblip:
        case W::Emfblip:
        case W::OtherPicture:
        case W::Dibitmap:
            if (Element* e = inElement(ElementKind::Pict, Dest::Pict))
                e->pictKind = w == W::Pngblip    ? PictKind::Png
                              : w == W::Jpegblip ? PictKind::Jpeg
                              : w == W::Dibitmap ? PictKind::Bitmap
                                                 : PictKind::Metafile;
            break;
        case W::Picw:
        case W::Pich:
        case W::Picwgoal:
        case W::Pichgoal:
        case W::Picscalex:
        case W::Picscaley:
            if (Element* e = inElement(ElementKind::Pict, Dest::Pict)) {
                // Negative values become 0.
                const int v = std::max(has ? param : 0, 0);
                Picture& p = e->picture;
                (w == W::Picw        ? p.width
                 : w == W::Pich      ? p.height
                 : w == W::Picwgoal  ? p.goalWidth
                 : w == W::Pichgoal  ? p.goalHeight
                 : w == W::Picscalex ? p.scaleX
                                     : p.scaleY) = v;
            }
            break;

        case W::Pntext:
        case W::Listtext:
            // Only in body text below the root and outside elements; the group's text becomes this
            // paragraph's bullet text.
            if (elements_.empty() && s.dest == Dest::Body && depth() >= 2) {
                s.dest = Dest::PnText;
                pnTextSeen_ = true;
                pnText_.clear();
            } else {
                skipGroup();
            }
            break;
        case W::Pn:
            // The same conditions as \pntext; leave moves the collected bullet into the enclosing
            // paragraph format.
            if (elements_.empty() && s.dest == Dest::Body && depth() >= 2) {
                s.dest = Dest::Pn;
                pnBullet_ = false;
                pnFont_ = -1;
                pnBefore_.clear();
            } else {
                skipGroup();
            }
            break;
        case W::Pnlvlblt:
        case W::Pnlvlbody:
        case W::Pnlvl:
        case W::Pnlvlcont:
            // Every level word except \pnlvlcont turns the bullet on, \pnlvlbody included.
            if (s.dest == Dest::Pn) pnBullet_ = w != W::Pnlvlcont;
            break;
        case W::Pnf:
            if (s.dest == Dest::Pn)
                if (const auto it = fontIndex_.find(has ? param : 0); it != fontIndex_.end())
                    pnFont_ = it->second;
            break;
        case W::Pntxtb:
            if (s.dest == Dest::Pn) {
                s.dest = Dest::PnTextBefore;
                pnBefore_.clear();
            } else {
                skipGroup();
            }
            break;

        case W::SkipDest:
            skipGroup();
            break;
        // \bin is handled in control before dispatch.
        case W::Bin:
            break;
        }
    }

    // ---- elements

    static int twipsOf(const Picture& p, PictKind kind, bool wide) {
        const int goal = wide ? p.goalWidth : p.goalHeight;
        const int size = wide ? p.width : p.height;
        const int scale = wide ? p.scaleX : p.scaleY;
        std::int64_t t = goal;
        // Without a goal size a metafile gives hundredths of a millimetre, a bitmap pixels at 96 dpi.
        if (t == 0)
            t = kind == PictKind::Metafile ? std::int64_t{size} * 1440 / 2540 : std::int64_t{size} * 15;
        return static_cast<int>(std::clamp<std::int64_t>(t * scale / 100, 0, 0x7FFFFFFF));
    }

    // Element runs go straight into the paragraph; dirty_ makes the next text start a new run.
    void emit(Run run) {
        countItem();
        bodyStarted_ = true;
        dirty_ = true;
        runs_.push_back(std::move(run));
    }

    // The raw bytes run from the element's '{' to its '}' inclusive. In body text the element
    // becomes a run. Inside an enclosing field or object result it is folded into that element.
    // Anywhere else it is dropped.
    void finishElement(std::size_t close) {
        Element e = std::move(elements_.back());
        elements_.pop_back();
        const std::string_view raw = in_.substr(e.open, close + 1 - e.open);
        const Dest parentDest = top().dest;
        if (parentDest == Dest::Body) {
            emitElement(std::move(e), raw);
        } else if ((parentDest == Dest::FieldResult || parentDest == Dest::ObjectResult) &&
                   !elements_.empty()) {
            addToParent(std::move(e), elements_.back());
        }
    }

    void emitElement(Element e, std::string_view raw) {
        KeptGroup kept;
        kept.rtf = std::string(raw);
        kept.format = e.format;
        kept.unicodeSkip = e.unicodeSkip;
        switch (e.kind) {
        case ElementKind::Pict:
            // PNG and JPEG become a Picture with decoded bytes and no kept RTF; other kinds stay
            // as the raw group with a computed size.
            if (e.pictKind == PictKind::Png || e.pictKind == PictKind::Jpeg) {
                e.picture.format = e.pictKind == PictKind::Png ? PictureFormat::Png : PictureFormat::Jpeg;
                emit(std::move(e.picture));
                return;
            }
            kept.kind = KeptKind::Picture;
            kept.width = twipsOf(e.picture, e.pictKind, true);
            kept.height = twipsOf(e.picture, e.pictKind, false);
            break;
        case ElementKind::Object:
            kept.kind = KeptKind::Object;
            kept.text = std::move(e.text);
            kept.width =
                static_cast<int>(std::min<std::int64_t>(std::int64_t{e.width} * e.scaleX / 100, 0x7FFFFFFF));
            kept.height =
                static_cast<int>(std::min<std::int64_t>(std::int64_t{e.height} * e.scaleY / 100, 0x7FFFFFFF));
            break;
        case ElementKind::Field:
            // A field with nested elements is always kept; a simple one becomes a Hyperlink when
            // its instruction names a target.
            if (!e.complex) {
                if (auto url = hyperlinkTarget(e.inst)) {
                    // The result runs keep their own formats inside the hyperlink.
                    emit(Hyperlink{std::move(*url), std::move(e.runs)});
                    return;
                }
            }
            kept.kind = KeptKind::Field;
            // A kept field shows its result as plain text.
            kept.text = plainOf(e.runs);
            break;
        }
        emit(std::move(kept));
    }

    // Inside a field result the nested element's shown text becomes one run in the start format,
    // and the field is marked complex even if nothing is shown. Inside an object result the text
    // is appended, and a picture sizes the object when \objw and \objh gave nothing.
    void addToParent(Element e, Element& parent) {
        std::string shown;
        if (e.kind == ElementKind::Object) shown = std::move(e.text);
        if (e.kind == ElementKind::Field) shown = plainOf(e.runs);
        if (parent.kind == ElementKind::Field) {
            parent.complex = true;
            if (!shown.empty()) {
                countItem();
                parent.runs.push_back(TextRun{e.format, std::move(shown)});
                dirty_ = true;
            }
        } else if (parent.kind == ElementKind::Object) {
            parent.text += shown;
            if (e.kind == ElementKind::Pict && parent.width == 0 && parent.height == 0) {
                parent.width = twipsOf(e.picture, e.pictKind, true);
                parent.height = twipsOf(e.picture, e.pictKind, false);
            }
        }
    }
};

} // namespace

Document readRtf(std::string_view rtf, const RtfLimits& limits) {
    // The size is checked before searching, so oversized input is refused whole.
    if (rtf.size() > limits.maxInput) throw RtfError("the RTF text is too large");
    const auto start = rtf.find("{\\rtf");
    if (start == std::string_view::npos) throw RtfError("the text is not RTF");
    // Bytes before the first "{\rtf" are ignored.
    return Reader(rtf.substr(start), limits).read();
}

Document readMemoText(std::string_view text, const RtfLimits& limits) {
    // Any "{\rtf" anywhere makes the text RTF; otherwise it is read as plain lines.
    if (text.find("{\\rtf") != std::string_view::npos) return readRtf(text, limits);
    return fromPlainText(text);
}

} // namespace kivo::memo
