// memo decode: a stored MEMO value as its text.
#include "client/memo/memo_codec.h"
#include "command.h"
#include "file_io.h"

#include <ostream>

namespace kivo::tool {
namespace {

// memo::decode gives either the inflated text or the bytes unchanged. The result is written
// exactly as it is, with no line break added, unlike rtf text.
void decodeMemo(const Invocation& invocation, std::ostream& out) {
    const std::string text = memo::decode(readFile(invocation.operands[0]));
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

} // namespace

// The single operand "FILE" makes run require exactly one operand, so decodeMemo can use
// operands[0] without checking it.
std::vector<Command> memoCommands() {
    return {
        {"memo",
         "decode",
         "FILE",
         {},
         "a stored memo (zlib stream or plain text) as its text",
         "Writes the text of a stored MEMO value to standard output, byte for byte: the inflated text of a\n"
         "zlib stream (record memos), or the bytes themselves when they are no complete zlib stream (memos\n"
         "of older clients, attachment memos, memos in private files). The text may be RTF; see\n"
         "kivo-tool rtf text.\n",
         decodeMemo}};
}

} // namespace kivo::tool
