#pragma once

#include "client/memo/rich_text.h"

#include <string_view>

namespace kivo::maildir {

// The rich text of an HTML mail body (UTF-8): paragraphs and line breaks, headings, bold, italic,
// underline, strike-through, links (web and mail addresses only), list items as bullets, table rows as
// lines with tab-separated cells, entities decoded. Scripts, styles and everything else are dropped.
memo::Document readHtml(std::string_view html);

} // namespace kivo::maildir
