#pragma once

#include "client/memo/rich_text.h"

#include <string>

namespace kivo::maildir {

// The rich text as an HTML mail body: paragraphs, line breaks, bullets as lists, bold, italic, underline,
// strike-through, superscript and subscript, alignment and links; text is escaped, pictures are left out.
std::string writeHtml(const memo::Document& document);

} // namespace kivo::maildir
