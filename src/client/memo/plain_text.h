#pragma once

#include "rich_text.h"

#include <string>

namespace kivo::memo {

struct PlainTextOptions {
    bool hiddenText = false; // include text formatted as hidden (\v)
    // A hyperlink as its quoted target ("http://…") instead of the text it shows, as unrtf writes it.
    bool linkTargets = false;
};

// The document as plain text for search, mail and export: paragraphs separated by "\n", a line break
// inside a paragraph as "\n", tabs as "\t", a bullet paragraph starting with its bullet text and a tab
// (what \pntext holds), kept groups as the text they show, pictures as nothing.
std::string plainText(const Document& document, const PlainTextOptions& options = {});

// The plain text of a stored memo (decoded and read), for search: RTF that cannot be read gives its bytes.
std::string memoPlainText(std::string_view stored);

} // namespace kivo::memo
