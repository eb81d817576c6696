/*
 * Turns an HTML mail body into a memo::Document in one left-to-right scan. read() alternates
 * between markup() and text(). markup() parses a tag with parseTag() and hands it to openTag() or
 * closeTag(), or it skips comments, declarations and raw-text elements. text() decodes entities
 * and collapses blanks. A stack of open elements carries the character format, so each run takes
 * the format of the innermost element; the list, quote and pre depths kept beside it shape the
 * paragraph that begin() starts on the first emitted text. emit() writes into the current
 * paragraph or into a pending Hyperlink, and endParagraph() stores the finished paragraph and
 * resets that state.
 */
#include "html_reader.h"

#include "html_entities.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

namespace kivo::maildir {
namespace {

using memo::CharFormat;
using memo::Hyperlink;
using memo::Paragraph;
using memo::TextRun;

// Indent for each list level, and the hanging indent of a bullet; for example, two nested lists
// give a left indent of 720.
constexpr int bulletIndent = 360; // twips
// Caps the element stack. Deeper elements still end paragraphs, start cells and open links, but
// they add no format and are not pushed. They also raise no list, quote or pre depth, so their
// closing tags find nothing to pop.
constexpr std::size_t maxOpenElements = 512;

// The cast to unsigned char keeps bytes above 0x7F from reaching std::tolower as negative values,
// which it does not accept.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The HTML set of blanks; unlike std::isspace it leaves out the vertical tab.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool oneOf(std::string_view name, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Elements without content: openTag() never pushes them, so no closing tag is awaited.
bool isVoid(std::string_view name) {
    return oneOf(name, {"br", "hr", "img", "meta", "link", "input", "col", "area", "base", "wbr", "source",
                        "embed", "param", "track"});
}

// Opening or closing any of these ends the current paragraph. "td" and "th" are not listed, so the
// cells of a row stay in the row's paragraph.
bool isBlock(std::string_view name) {
    return oneOf(name, {"p",       "div",    "h1",     "h2",      "h3",     "h4",         "h5",
                        "h6",      "ul",     "ol",     "li",      "pre",    "blockquote", "table",
                        "tr",      "hr",     "dl",     "dt",      "dd",     "address",    "section",
                        "article", "header", "footer", "nav",     "center", "form",       "fieldset",
                        "figure",  "main",   "aside",  "caption", "body",   "html"});
}

// Only targets a mail reader may follow; anything else keeps its text without the link.
bool safeLink(std::string_view url) {
    const std::string l = lower(url.substr(0, 8));
    return l.starts_with("http://") || l.starts_with("https://") || l.starts_with("mailto:") ||
           l.starts_with("ftp://");
}

// One parsed tag, as produced by parseTag().
struct Tag {
    std::string name; // lower case
    bool closing = false;
    bool selfClosing = false;
    std::vector<std::pair<std::string, std::string>> attributes; // names in lower case, values decoded

    // Linear search that returns the first match, so when an attribute is repeated, its first
    // value wins.
    std::optional<std::string> attribute(std::string_view wanted) const {
        for (const auto& [attrName, value] : attributes)
            if (attrName == wanted) return value;
        return std::nullopt;
    }
};

// The tag that starts at html[at] == '<', or nullopt when the '<' is text. `end` is set behind the tag.
std::optional<Tag> parseTag(std::string_view html, std::size_t at, std::size_t& end) {
    std::size_t i = at + 1;
    Tag tag;
    if (i < html.size() && html[i] == '/') {
        tag.closing = true;
        ++i;
    }
    // A '<' that is not followed by a letter (after an optional '/'), as in "a < b", is not a tag;
    // markup() then writes the '<' as text.
    if (i >= html.size() || !std::isalpha(static_cast<unsigned char>(html[i]))) return std::nullopt;
    const std::size_t nameStart = i;
    // Letters, digits, '-' and ':' form the name, so "o:p" is read as one name.
    while (i < html.size() &&
           (std::isalnum(static_cast<unsigned char>(html[i])) || html[i] == '-' || html[i] == ':'))
        ++i;
    tag.name = lower(html.substr(nameStart, i - nameStart));
    // Attributes are read up to the next '>'. A quoted value is consumed whole, so a '>' inside
    // quotes does not end the tag. Without any '>', the tag runs to the end of the input.
    while (i < html.size() && html[i] != '>') {
        if (isSpace(html[i])) {
            ++i;
            continue;
        }
        // A '/' anywhere among the attributes marks the tag self-closing, as in "<br/>". Unquoted
        // values stop only at a blank or '>', so "href=a/b" keeps its slash.
        if (html[i] == '/') {
            tag.selfClosing = true;
            ++i;
            continue;
        }
        const std::size_t attrStart = i;
        while (i < html.size() && !isSpace(html[i]) && html[i] != '=' && html[i] != '>' && html[i] != '/')
            ++i;
        std::string attrName = lower(html.substr(attrStart, i - attrStart));
        // Only a stray '=' can give an empty name here, because blanks, '/' and '>' are handled
        // before; that character is skipped.
        if (attrName.empty()) {
            ++i;
            continue;
        }
        while (i < html.size() && isSpace(html[i]))
            ++i;
        std::string value;
        // An attribute without '=' keeps an empty value, e.g. "nowrap".
        if (i < html.size() && html[i] == '=') {
            ++i;
            while (i < html.size() && isSpace(html[i]))
                ++i;
            if (i < html.size() && (html[i] == '"' || html[i] == '\'')) {
                const char quote = html[i++];
                // An unclosed quote takes the rest of the input as the value and leaves i at the
                // end, so the tag ends there too.
                const std::size_t close = html.find(quote, i);
                const std::size_t stop = close == std::string_view::npos ? html.size() : close;
                value = decodeEntities(html.substr(i, stop - i));
                i = stop == html.size() ? stop : stop + 1;
            } else {
                const std::size_t valueStart = i;
                while (i < html.size() && !isSpace(html[i]) && html[i] != '>')
                    ++i;
                value = decodeEntities(html.substr(valueStart, i - valueStart));
            }
        }
        tag.attributes.emplace_back(std::move(attrName), std::move(value));
    }
    // end is set behind the '>' or, when the tag is unclosed, at the end of the input.
    end = i < html.size() ? i + 1 : html.size();
    return tag;
}

// A CSS declaration list, lower case and without blanks, for the few properties read.
std::string compactStyle(std::string_view style) {
    std::string out;
    for (char c : style)
        if (!isSpace(c)) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Plain substring tests on the compacted style. Normal weight is tested after the bold weights, so
// if both appear, the text is not bold, whatever their order. Italic, underline and strike-through
// are only ever switched on here.
void applyStyle(CharFormat& format, const std::string& style) {
    if (style.find("font-weight:bold") != std::string::npos ||
        style.find("font-weight:700") != std::string::npos ||
        style.find("font-weight:800") != std::string::npos ||
        style.find("font-weight:900") != std::string::npos)
        format.bold = true;
    if (style.find("font-weight:normal") != std::string::npos) format.bold = false;
    if (style.find("font-style:italic") != std::string::npos) format.italic = true;
    if (style.find("text-decoration:underline") != std::string::npos) format.underline = true;
    if (style.find("text-decoration:line-through") != std::string::npos) format.strike = true;
}

// Meant for a single use: read() moves doc_ out, and readHtml() builds a new reader for each call.
class HtmlReader {
public:
    // Font 0 is registered as the base font and is also used as the bullet font. The bottom
    // element has an empty name; closeTag() never pops index 0, so format() always finds an
    // element.
    memo::Document read(std::string_view html) {
        doc_.fonts.push_back(memo::Font{"Arial", memo::FontFamily::Swiss, 0, 2, 0});
        doc_.defaultFont = 0;
        CharFormat base;
        base.font = 0;
        open_.push_back({"", base});
        std::size_t i = 0;
        while (i < html.size()) {
            if (html[i] == '<') {
                i = markup(html, i);
                continue;
            }
            // Text runs up to the next '<', or to the end of the input.
            const std::size_t next = std::min(html.find('<', i), html.size());
            text(html.substr(i, next - i));
            i = next;
        }
        // Stores the last paragraph together with any link still open in it.
        endParagraph();
        memo::normalize(doc_);
        return std::move(doc_);
    }

private:
    // The name lets closeTag() find the element; the format is inherited by everything opened
    // inside it.
    struct Element {
        std::string name;
        CharFormat format;
    };

    memo::Document doc_;
    Paragraph paragraph_;
    // Set by begin(), cleared by endParagraph(); paragraphs that were never started are not
    // stored.
    bool started_ = false;      // the paragraph has text or line breaks
    // Carried across text() calls, so blanks split by tags join: in "a <b> x</b>" only one blank
    // is written.
    bool spaceEmitted_ = false; // the last character written is a blank that others join
    // Set by <li> and used by begin() on the next paragraph that gets text.
    bool pendingBullet_ = false;
    std::vector<Element> open_;
    std::optional<std::string> linkUrl_; // inside <a href>
    // Started on the first text emitted inside the link, so a link without text adds nothing.
    std::optional<Hyperlink> link_;      // the part of the link in the current paragraph
    int listDepth_ = 0;
    int quoteDepth_ = 0;
    int preDepth_ = 0;
    // Number of td/th cells opened since the last <tr>.
    int cell_ = 0;
    // Lets text() drop a newline that comes right after <pre>.
    bool afterPreStart_ = false;

    const CharFormat& format() const { return open_.back().format; }

    // Returns the index at which scanning goes on after the markup.
    std::size_t markup(std::string_view html, std::size_t at) {
        // A comment without "-->" hides the rest of the document.
        if (html.substr(at, 4) == "<!--") {
            const std::size_t close = html.find("-->", at + 4);
            return close == std::string_view::npos ? html.size() : close + 3;
        }
        // Declarations and processing instructions such as "<!DOCTYPE html>" are skipped up to the
        // first '>'.
        if (at + 1 < html.size() && (html[at + 1] == '!' || html[at + 1] == '?')) {
            const std::size_t close = html.find('>', at);
            return close == std::string_view::npos ? html.size() : close + 1;
        }
        std::size_t end = at + 1;
        const std::optional<Tag> tag = parseTag(html, at, end);
        // For "3 < 4", '<' is written as text and the scan resumes one character later, so " 4" is
        // read as text.
        if (!tag) {
            text("<");
            return at + 1;
        }
        if (tag->closing) {
            closeTag(tag->name);
            return end;
        }
        // The content of these elements is neither parsed nor shown. Their opening tag is not
        // pushed, so it changes no format.
        if (oneOf(tag->name, {"script", "style", "title", "textarea", "template"}))
            return skipRawText(html, end, tag->name);
        openTag(*tag);
        return end;
    }

    // Looks for "</name" without regard to case and resumes behind the '>' that follows it.
    // Without that closing tag, the rest of the input is dropped.
    static std::size_t skipRawText(std::string_view html, std::size_t from, const std::string& name) {
        const std::string lowered = lower(html.substr(from));
        const std::size_t close = lowered.find("</" + name);
        if (close == std::string::npos) return html.size();
        const std::size_t gt = html.find('>', from + close);
        return gt == std::string_view::npos ? html.size() : gt + 1;
    }

    void openTag(const Tag& tag) {
        const std::string& name = tag.name;
        if (name == "br") {
            lineBreak();
            return;
        }
        // An image is replaced by its alt text in the current format; without alt text it leaves
        // nothing.
        if (name == "img") {
            if (const auto alt = tag.attribute("alt"); alt && !alt->empty()) text(*alt);
            return;
        }
        // The block's content begins a new paragraph. pendingBullet_ is set after the paragraph
        // ends, so the bullet goes to the item's own paragraph.
        if (isBlock(name)) endParagraph();
        if (name == "li") pendingBullet_ = true;
        if (name == "tr") cell_ = 0;
        // The first cell of a row writes nothing; each later cell writes a tab after removing a
        // collapsed blank. For example, "<tr><td>a</td> <td>b</td>" gives "a\tb": the blank
        // between the cells is written and then dropped.
        if (name == "td" || name == "th") {
            if (cell_++ > 0) {
                dropTrailingSpace();
                emit("\t");
            }
        }
        // A new <a> first closes the previous link. If href fails safeLink(), linkUrl_ stays
        // empty, so the text is shown without a link.
        if (name == "a") {
            closeLink();
            if (const auto href = tag.attribute("href"); href && safeLink(*href)) linkUrl_ = *href;
        }
        // Returns before the push and before the depth counters change, so these elements need no
        // closing tag.
        if (isVoid(name) || tag.selfClosing || open_.size() >= maxOpenElements) return;

        CharFormat f = format();
        if (name == "b" || name == "strong" || name == "th") f.bold = true;
        if (name == "i" || name == "em" || name == "cite" || name == "var" || name == "dfn") f.italic = true;
        if (name == "u" || name == "ins") f.underline = true;
        if (name == "s" || name == "strike" || name == "del") f.strike = true;
        if (name == "sup") f.vertical = memo::VerticalAlign::Superscript;
        if (name == "sub") f.vertical = memo::VerticalAlign::Subscript;
        // h1 to h6 become bold and take a size from the table; for example, h3 uses sizes[2] = 28.
        if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6') {
            static constexpr int sizes[] = {36, 32, 28, 24, 20, 20};
            f.bold = true;
            f.size = sizes[name[1] - '1'];
        }
        // The style is applied after the tag's own format, so style="font-weight:normal" on a <b>
        // removes the bold.
        if (const auto style = tag.attribute("style")) applyStyle(f, compactStyle(*style));
        if (name == "ul" || name == "ol") ++listDepth_;
        if (name == "blockquote") ++quoteDepth_;
        if (name == "pre") {
            ++preDepth_;
            afterPreStart_ = true;
        }
        open_.push_back({name, f});
    }

    void closeTag(const std::string& name) {
        if (name == "a") closeLink();
        if (name == "br") lineBreak(); // "</br>" is taken for a break, as browsers do
        if (isBlock(name)) endParagraph();
        // Elements left open inside the closed one are closed with it; a stray closing tag changes nothing.
        for (std::size_t i = open_.size(); i-- > 1;) {
            // Searches from the top down and closes the innermost match. With "", div, b and i
            // open, "</div>" pops i, b and div.
            if (open_[i].name != name) continue;
            while (open_.size() > i) {
                const std::string& closed = open_.back().name;
                // The depth counters are lowered as their elements are popped, so they always
                // match the stack.
                if (closed == "ul" || closed == "ol") --listDepth_;
                if (closed == "blockquote") --quoteDepth_;
                if (closed == "pre") --preDepth_;
                open_.pop_back();
            }
            break;
        }
        // An empty item must not hand its bullet to the next paragraph.
        if (name == "li") pendingBullet_ = false;
    }

    void text(std::string_view raw) {
        // Decoding comes first, so "&lt;" reaches the output as a literal '<', and "&nbsp;"
        // becomes the two-byte no-break space checked below.
        const std::string decoded = decodeEntities(raw);
        std::string out;
        for (std::size_t i = 0; i < decoded.size(); ++i) {
            char c = decoded[i];
            // A no-break space stays a blank of its own: it is not joined with the blanks around it.
            const bool noBreakSpace = decoded.compare(i, 2, "\xC2\xA0") == 0;
            if (noBreakSpace) {
                c = ' ';
                ++i;
            }
            // Inside pre, blanks are kept, '\r' is dropped and each '\n' becomes a line break; the
            // text gathered so far is flushed first so the break follows it.
            if (preDepth_ > 0) {
                if (c == '\r') continue;
                // Only the first character read after <pre> can be the dropped newline;
                // afterPreStart_ is cleared by any character.
                const bool leadingNewline = afterPreStart_ && !started_ && out.empty();
                afterPreStart_ = false;
                if (c == '\n') {
                    if (leadingNewline) continue;
                    flush(out);
                    lineBreak();
                } else {
                    out += c;
                }
                spaceEmitted_ = false;
                continue;
            }
            if (isSpace(c) && !noBreakSpace) {
                // Blanks become one blank, and none at the start of a line.
                if (!spaceEmitted_ && (!out.empty() || (started_ && !lastCharIsBreak()))) {
                    out += ' ';
                    spaceEmitted_ = true;
                }
                continue;
            }
            spaceEmitted_ = false;
            out += c;
        }
        flush(out);
    }

    void flush(std::string& out) {
        // Nothing is written for empty text, so no paragraph is started by it.
        if (out.empty()) return;
        emit(out);
        out.clear();
    }

    // The link being built is checked first, because its runs are not yet in the paragraph.
    bool lastCharIsBreak() const {
        if (link_ && !link_->runs.empty()) return link_->runs.back().text.ends_with('\n');
        if (paragraph_.runs.empty()) return false;
        if (const auto* t = std::get_if<TextRun>(&paragraph_.runs.back())) return t->text.ends_with('\n');
        if (const auto* l = std::get_if<Hyperlink>(&paragraph_.runs.back()); l && !l->runs.empty())
            return l->runs.back().text.ends_with('\n');
        return false;
    }

    // The paragraph format is fixed when the first text arrives, from the depths in force at that
    // moment; for example, one list inside one quote gives 360 + 720 = 1080.
    void begin() {
        if (started_) return;
        started_ = true;
        paragraph_.format = memo::ParaFormat{};
        paragraph_.format.leftIndent = bulletIndent * listDepth_ + 720 * quoteDepth_;
        if (pendingBullet_) {
            pendingBullet_ = false;
            paragraph_.format.bullet = true;
            paragraph_.format.bulletText = "\xE2\x80\xA2";
            paragraph_.format.bulletFont = 0;
            paragraph_.format.firstIndent = -bulletIndent;
            // Only when there is neither a list nor a quote (an <li> outside any list); this keeps
            // the -360 hanging indent from reaching past the margin.
            if (paragraph_.format.leftIndent == 0) paragraph_.format.leftIndent = bulletIndent;
        }
    }

    // Appends to the last run when its format matches the current one, otherwise adds a run.
    // Inside a link the runs go into link_; a text run never joins a Hyperlink entry.
    void emit(std::string_view s) {
        begin();
        // After a paragraph break, flushLink() has stored the first part of the link, and the next
        // text starts a new Hyperlink to the same URL. A link that spans blocks therefore yields
        // one link in each paragraph.
        if (linkUrl_ && !link_) link_ = Hyperlink{*linkUrl_, {}};
        std::vector<TextRun>* runs = nullptr;
        if (link_) {
            runs = &link_->runs;
        } else {
            if (!paragraph_.runs.empty()) {
                if (auto* t = std::get_if<TextRun>(&paragraph_.runs.back()); t && t->format == format()) {
                    t->text += s;
                    return;
                }
            }
            paragraph_.runs.emplace_back(TextRun{format(), std::string(s)});
            return;
        }
        if (!runs->empty() && runs->back().format == format())
            runs->back().text += s;
        else
            runs->push_back(TextRun{format(), std::string(s)});
    }

    void lineBreak() {
        // Removes a collapsed blank so a line does not end in a blank; the break is stored as "\n"
        // inside the run.
        dropTrailingSpace();
        emit("\n");
    }

    // The last run that text was written to, in the paragraph or in the link being read.
    TextRun* lastRun() {
        if (link_ && !link_->runs.empty()) return &link_->runs.back();
        if (paragraph_.runs.empty()) return nullptr;
        if (auto* t = std::get_if<TextRun>(&paragraph_.runs.back())) return t;
        if (auto* l = std::get_if<Hyperlink>(&paragraph_.runs.back()); l && !l->runs.empty())
            return &l->runs.back();
        return nullptr;
    }

    void dropTrailingSpace() {
        // Only a blank written by the collapsing in text() is removed. A no-break space clears
        // spaceEmitted_, so it stays.
        if (!spaceEmitted_) return;
        spaceEmitted_ = false;
        if (TextRun* run = lastRun(); run && run->text.ends_with(' ')) run->text.pop_back();
    }

    void closeLink() {
        flushLink();
        linkUrl_.reset();
    }

    void flushLink() {
        // A link with no runs is dropped.
        if (link_ && !link_->runs.empty()) paragraph_.runs.emplace_back(std::move(*link_));
        link_.reset();
    }

    void endParagraph() {
        dropTrailingSpace();
        // Runs even for a paragraph that was never started, so the link state is reset in every
        // case.
        flushLink();
        if (!started_) return;
        // A break that ends a block shows no line of its own.
        if (TextRun* run = lastRun(); run && run->text.ends_with('\n')) run->text.pop_back();
        // The paragraph mark takes the format in force when the paragraph ends.
        paragraph_.mark = format();
        doc_.paragraphs.push_back(std::move(paragraph_));
        paragraph_ = Paragraph{};
        started_ = false;
    }
};

} // namespace

// A fresh reader for each call, so no state carries over from one document to the next.
memo::Document readHtml(std::string_view html) {
    return HtmlReader().read(html);
}

} // namespace kivo::maildir
