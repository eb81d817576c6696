// rtf text and rtf normalize: RTF through the rich-text model.
#include "client/memo/plain_text.h"
#include "client/memo/rtf_reader.h"
#include "client/memo/rtf_writer.h"
#include "command.h"
#include "file_io.h"

#include <ostream>

namespace kivo::tool {
namespace {

// Only RtfError gets the path put in front. Other exceptions still reach runCommandLine and become
// a one-line error without the path.
memo::Document readDocument(const std::string& path) {
    const std::string rtf = readFile(path);
    try {
        return memo::readRtf(rtf);
    } catch (const memo::RtfError& e) {
        throw ToolError(path + ": " + e.what());
    }
}

// The two options map directly onto PlainTextOptions, and a line break is added after the text.
void plainText(const Invocation& invocation, std::ostream& out) {
    memo::PlainTextOptions options;
    options.hiddenText = invocation.has("--hidden");
    options.linkTargets = invocation.has("--link-targets");
    out << memo::plainText(readDocument(invocation.operands[0]), options) << "\n";
}

void normalize(const Invocation& invocation, std::ostream& out) {
    // No line break is added, so the output is exactly what writeRtf produces; normalizing that
    // output again gives the same bytes.
    out << memo::writeRtf(readDocument(invocation.operands[0]));
}

} // namespace

std::vector<Command> rtfCommands() {
    return {
        {"rtf",
         "text",
         "FILE",
         {"--hidden", "--link-targets"},
         "RTF as the plain text search and mail use",
         "Writes the plain text of an RTF file, followed by a line break: paragraphs and line breaks as\n"
         "line breaks, tabs as tabs, a bullet paragraph starting with its bullet and a tab, pictures as\n"
         "nothing.\n"
         "  --hidden        include text formatted as hidden\n"
         "  --link-targets  a hyperlink as its quoted target instead of the text it shows\n",
         plainText},
        {"rtf",
         "normalize",
         "FILE",
         {},
         "RTF read into the rich-text model and written again",
         "Reads an RTF file into the memo editor's rich-text model and writes that as RTF, in the form the\n"
         "program stores memos in. Normalizing the output again gives the same bytes.\n",
         normalize},
    };
}

} // namespace kivo::tool
