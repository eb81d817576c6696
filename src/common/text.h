#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kivo::text {

// Number of characters (code points) in UTF-8 text; invalid bytes count as one character each.
std::size_t charCount(std::string_view utf8);

// Simple case folding of UTF-8 text (ASCII, Latin-1, Latin Extended-A, Greek, Cyrillic).
std::string fold(std::string_view utf8);
std::string upper(std::string_view utf8);

// Compares two UTF-8 texts without regard to case; <0, 0, >0.
int compareNoCase(std::string_view a, std::string_view b);
bool equalsNoCase(std::string_view a, std::string_view b);

std::string_view trim(std::string_view s);

} // namespace kivo::text
