#pragma once

#include "rich_text.h"

#include <string>

namespace kivo::memo {

// The document as RTF in the form older rich-edit controls read: font and colour tables, \pard and
// character words only where the format changes, bullets as \pntext and \pn, hyperlinks as HYPERLINK
// fields, pictures as hex, kept groups byte for byte. Characters outside ASCII are written as \uN with
// the font's code-page byte (or "?") as the fallback. Reading the result gives the same document for
// every document the reader made.
std::string writeRtf(const Document& document);

} // namespace kivo::memo
