#pragma once

#include <string>
#include <string_view>

namespace kivo::maildir {

// HTML text with its character references (&amp; &#228; &#xE4; and the common named ones) decoded to
// UTF-8; references that are not known stay as they are.
std::string decodeEntities(std::string_view text);

// Text and attribute values escaped for HTML.
std::string escapeHtml(std::string_view text);

} // namespace kivo::maildir
