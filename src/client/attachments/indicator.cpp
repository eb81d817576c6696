/*
 * Maps the attachment indicator codes to their three-letter texts and to cell colours in 0xBBGGRR.
 * text() needs the exact code, while the colour functions look only at its low seven bits.
 */
#include "client/attachments/indicator.h"

namespace kivo::indicator {

std::string_view text(int code) {
    switch (code) {
    case Unchecked:
        return "UKN";
    case NotFound:
        return "NAV";
    case AtFolder:
        return "ONP";
    case Mapped:
        return "map";
    case Substitute:
        return "anp";
    case Unc:
        return "unc";
    default:
        return {};
    }
}

std::uint32_t codeColor(int code) {
    // Masking with 0x7F means a code with bit 7 set takes the colour of its low bits, e.g. 0x81
    // colours as NotFound, whereas text() returns empty for it.
    switch (code & 0x7F) {
    case Unchecked:
        return 0xC0C0C0;
    case NotFound:
        return 0x0000FF;
    case AtFolder:
        return 0x008000;
    case Mapped:
        return 0x8AFFC8;
    case Substitute:
    case Unc:
        return yellow;
    default:
        // Codes outside the known set are drawn grey.
        return 0x808080;
    }
}

// Mapped files show yellow here, as substitute and UNC finds do.
std::uint32_t textCellColor(int code) {
    return (code & 0x7F) == Mapped ? yellow : codeColor(code);
}

std::uint32_t textCellFontColor(int code) {
    const std::uint32_t background = textCellColor(code);
    // On a yellow background the font is black; on every other background the text takes the
    // background's own colour.
    return background == yellow ? 0x000000 : background;
}

} // namespace kivo::indicator
