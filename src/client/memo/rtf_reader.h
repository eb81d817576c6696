#pragma once

#include "rich_text.h"

#include <cstddef>
#include <stdexcept>
#include <string_view>

namespace kivo::memo {

struct RtfLimits {
    std::size_t maxInput = std::size_t{64} << 20; // bytes of RTF
    int maxDepth = 50'000; // groups inside each other (mail programs nest thousands deep)
    std::size_t maxPicture = std::size_t{32} << 20; // bytes of one picture, and of one \bin
    std::size_t maxItems = 1'000'000;               // paragraphs and runs together
};

class RtfError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads RTF from its first "{\rtf" on. Malformed RTF gives what can be read of it: groups still open at
// the end are closed there, and a picture, object or field that is not complete is left out. Only text
// without "{\rtf" and input beyond the limits throw RtfError.
//
// Read are the font and colour tables, paragraph and character formats, bullets (\pntext, \pn), HYPERLINK
// fields, PNG and JPEG pictures; objects, other fields and other pictures become kept groups; everything
// else is skipped. \'hh is read in the code page of the font's charset, or the document's (\ansicpg) for
// a font without one: single-byte and double-byte code pages alike (code_pages.h), the Symbol font too.
Document readRtf(std::string_view rtf, const RtfLimits& limits = {});

// A memo's text as a document: RTF is read, any other text is plain text.
Document readMemoText(std::string_view text, const RtfLimits& limits = {});

} // namespace kivo::memo
