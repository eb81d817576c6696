/*
 * Flattens a rich-text Document into a plain string, and gives the plain text of a stored memo.
 * plainText walks the paragraphs and their runs in order, writing text, hyperlinks (as shown text
 * or as a quoted target) and kept groups. memoPlainText decodes the memo first, then reads it as
 * plain text or as RTF.
 */
#include "plain_text.h"

#include "memo_codec.h"
#include "rtf_reader.h"

namespace kivo::memo {
namespace {

// Writes a hyperlink's shown runs, skipping hidden ones unless options.hiddenText is set.
void appendRuns(std::string& out, const std::vector<TextRun>& runs, const PlainTextOptions& options) {
    for (const TextRun& r : runs)
        if (!r.format.hidden || options.hiddenText) out += r.text;
}

} // namespace

std::string plainText(const Document& document, const PlainTextOptions& options) {
    std::string out;
    bool first = true;
    for (const Paragraph& p : document.paragraphs) {
        // The separator goes before every paragraph but the first, so N paragraphs give N-1
        // newlines and no trailing one.
        if (!first) out += '\n';
        first = false;
        if (p.format.bullet) {
            out += p.format.bulletText;
            out += '\t';
        }
        for (const Run& run : p.runs) {
            if (const auto* t = std::get_if<TextRun>(&run)) {
                if (!t->format.hidden || options.hiddenText) out += t->text;
            } else if (const auto* link = std::get_if<Hyperlink>(&run)) {
                if (options.linkTargets) {
                    out += '"';
                    out += link->url;
                    out += '"';
                } else {
                    appendRuns(out, link->runs, options);
                }
            } else if (const auto* kept = std::get_if<KeptGroup>(&run)) {
                if (!kept->format.hidden || options.hiddenText) out += kept->text;
            }
        }
    }
    return out;
}

std::string memoPlainText(std::string_view stored) {
    std::string text = decode(stored);
    if (!isRichText(text)) return plainText(fromPlainText(text));
    try {
        return plainText(readRtf(text));
    } catch (const RtfError&) {
        // Unreadable RTF falls back to the decoded bytes, markup included, so search still finds
        // its words.
        return text;
    }
}

} // namespace kivo::memo
