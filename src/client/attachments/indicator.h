#pragma once

#include <cstdint>
#include <string_view>

namespace kivo::indicator {

// The existence indicator of an attachment (AMPEL) and its three-letter text (intcAMPEL).
enum Code : int { Unchecked = 0, NotFound = 1, AtFolder = 2, Mapped = 3, Substitute = 4, Unc = 5 };

// "UKN", "NAV", "ONP", "map", "anp", "unc"; empty for other codes.
std::string_view text(int code);
// Colours as 0xBBGGRR. The AMPEL cell is a plain square of the code's colour.
std::uint32_t codeColor(int code);
// The intcAMPEL cell's background.
std::uint32_t textCellColor(int code);
// The intcAMPEL cell's font: the background colour, except on yellow where the text stays readable.
std::uint32_t textCellFontColor(int code);
constexpr std::uint32_t yellow = 0x00FFFF;

} // namespace kivo::indicator
