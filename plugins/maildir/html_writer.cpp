/*
 * Renders a memo::Document as a full HTML page. writeHtml() wraps each paragraph in a <p>, or in
 * an <li> for bullets, and opens or closes a single <ul> whenever the bullet state changes.
 * appendParagraphContent() writes text runs, links and kept groups. appendRun() nests the inline
 * format tags, and appendText() escapes each character and keeps runs of blanks visible. One
 * afterBlank flag per paragraph runs through all its runs, so blank handling carries on across
 * format changes and link edges.
 */
#include "html_writer.h"

#include "html_entities.h"

#include <variant>

namespace kivo::maildir {
namespace {

// Blanks HTML would join are kept: each blank after a blank, and a leading one, is a no-break space.
void appendText(std::string& out, std::string_view text, bool& afterBlank) {
    for (char c : text) {
        if (c == '\n') {
            out += "<br>\n";
            afterBlank = true;
        } else if (c == '\t') {
            out += "&nbsp;&nbsp;&nbsp;&nbsp;";
            afterBlank = false;
        } else if (c == ' ') {
            out += afterBlank ? "&nbsp;" : " ";
            afterBlank = !afterBlank;
        } else {
            // Each other byte is escaped on its own.
            out += escapeHtml(std::string_view(&c, 1));
            afterBlank = false;
        }
    }
}

void appendRun(std::string& out, const memo::TextRun& run, bool& afterBlank) {
    // Hidden or empty runs write nothing and leave afterBlank unchanged.
    if (run.format.hidden || run.text.empty()) return;
    const memo::CharFormat& f = run.format;
    std::string close;
    // Closing tags are put in front of the earlier ones, so they close in reverse order: bold and
    // italic give "<b><i>text</i></b>".
    auto open = [&](std::string_view tag) {
        out += '<';
        out += tag;
        out += '>';
        close.insert(0, "</" + std::string(tag) + ">");
    };
    if (f.bold) open("b");
    if (f.italic) open("i");
    if (f.underline) open("u");
    if (f.strike) open("s");
    if (f.vertical == memo::VerticalAlign::Superscript) open("sup");
    if (f.vertical == memo::VerticalAlign::Subscript) open("sub");
    appendText(out, run.text, afterBlank);
    out += close;
}

std::string_view alignmentStyle(memo::Alignment alignment) {
    switch (alignment) {
    case memo::Alignment::Right:
        return ";text-align:right";
    case memo::Alignment::Center:
        return ";text-align:center";
    case memo::Alignment::Justify:
        return ";text-align:justify";
    case memo::Alignment::Left:
        break;
    }
    return "";
}

void appendParagraphContent(std::string& out, const memo::Paragraph& p) {
    // Starting as true turns a blank at the start of the paragraph into a no-break space.
    bool afterBlank = true;
    const std::size_t start = out.size();
    for (const memo::Run& run : p.runs) {
        if (const auto* text = std::get_if<memo::TextRun>(&run)) {
            appendRun(out, *text, afterBlank);
        } else if (const auto* link = std::get_if<memo::Hyperlink>(&run)) {
            out += "<a href=\"" + escapeHtml(link->url) + "\">";
            for (const memo::TextRun& r : link->runs)
                appendRun(out, r, afterBlank);
            out += "</a>";
        } else if (const auto* kept = std::get_if<memo::KeptGroup>(&run)) {
            appendText(out, kept->text, afterBlank);
        }
    }
    // A paragraph that wrote nothing gets a <br>, so an empty line keeps its height.
    if (out.size() == start) out += "<br>";
}

} // namespace

std::string writeHtml(const memo::Document& document) {
    std::string out = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"></head><body>\n";
    bool inList = false;
    for (const memo::Paragraph& p : document.paragraphs) {
        // Consecutive bullet paragraphs share one list, opened at the first bullet and closed at
        // the first paragraph without one. Only one list level is written.
        if (p.format.bullet != inList) {
            out += p.format.bullet ? "<ul style=\"margin:0\">\n" : "</ul>\n";
            inList = p.format.bullet;
        }
        const std::string tag = p.format.bullet ? "li" : "p";
        out += "<" + tag + " style=\"margin:0" + std::string(alignmentStyle(p.format.alignment)) + "\">";
        appendParagraphContent(out, p);
        out += "</" + tag + ">\n";
    }
    // Closes a list that runs to the end of the document.
    if (inList) out += "</ul>\n";
    out += "</body></html>\n";
    return out;
}

} // namespace kivo::maildir
