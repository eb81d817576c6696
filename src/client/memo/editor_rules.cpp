/*
 * Stateless helpers for the memo editor: the colour menu table, undo and redo captions, status and
 * title text, the filter for clickable links, and conversions between paragraph indents in points
 * and ruler marker pixels.
 */
#include "client/memo/editor_rules.h"

#include "client/app/format.h"
#include "client/app/language.h"

#include <algorithm>
#include <cctype>

namespace kivo::memo_editor {

const std::vector<ColourEntry>& colourMenu() {
    // Values are 0xBBGGRR, so 0x000080 (red half on) is Maroon and 0xFF0000 is Blue. The table is
    // built once on first call, and Automatic's value 0 is ignored in favour of its flag.
    static const std::vector<ColourEntry> menu = {
        {0x000000, false, "Black"}, {0x000080, false, "Maroon"},  {0x008000, false, "Green"},
        {0x008080, false, "Olive"}, {0x800000, false, "Navy"},    {0x800080, false, "Purple"},
        {0x808000, false, "Teal"},  {0x808080, false, "Gray"},    {0xC0C0C0, false, "Silver"},
        {0x0000FF, false, "Red"},   {0x00FF00, false, "Lime"},    {0x00FFFF, false, "Yellow"},
        {0xFF0000, false, "Blue"},  {0xFF00FF, false, "Fuchsia"}, {0xFFFF00, false, "Aqua"},
        {0xFFFFFF, false, "White"}, {0, true, "Automatic"},
    };
    return menu;
}

namespace {
// Unknown gives no word, so the caption is just the plain Undo or Redo text.
std::string kindWord(UndoKind kind) {
    switch (kind) {
    case UndoKind::Typing:
        return tr(Msg::strrstrEdKindTyping);
    case UndoKind::Delete:
        return tr(Msg::strrstrEdKindDelete);
    case UndoKind::DragDrop:
        return tr(Msg::strrstrEdKindDragDrop);
    case UndoKind::Cut:
        return tr(Msg::strrstrEdKindCut);
    case UndoKind::Paste:
        return tr(Msg::strrstrEdKindPaste);
    case UndoKind::Unknown:
        break;
    }
    return "";
}
} // namespace

std::string undoCaption(UndoKind kind) {
    return tr(Msg::strrstrEdUndo) + kindWord(kind);
}
std::string redoCaption(UndoKind kind) {
    return tr(Msg::strrstrEdRedo) + kindWord(kind);
}

std::string lineColText(int line, int column) {
    return formatMessage(tr(Msg::strrstrLineCol), line, column);
}

std::string windowTitle(std::string_view filePath, std::string_view applicationTitle) {
    // Both separators count, so "C:\docs\a.rtf" gives "a.rtf - <title>"; a path ending in a
    // separator gives an empty name.
    const auto slash = filePath.find_last_of("/\\");
    const std::string_view name = slash == std::string_view::npos ? filePath : filePath.substr(slash + 1);
    return std::string(name) + " - " + std::string(applicationTitle);
}

bool isOpenableUrl(std::string_view url) {
    std::string lower(url.substr(0, 8));
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0 ||
           lower.rfind("mailto:", 0) == 0;
}

MarkerPixels markerPixels(const Indents& i) {
    // Left is stored relative to the first-line indent, so its marker sits at first + left: first
    // 30 and left 15 points give 40 and 60 pixels.
    return {pixelsForPoints(i.first), pixelsForPoints(i.first + i.left), pixelsForPoints(i.right)};
}

Indents droppedMarker(Indents i, Marker marker, int pixels) {
    // Integer division loses precision: 41 pixels give 30 points, which give back 40 pixels.
    const int value = pointsForPixels(pixels);
    switch (marker) {
    case Marker::First:
        i.first = std::max(0, value);
        break;
    case Marker::Left:
        // The new absolute position minus first gives the relative left indent, floored so the
        // absolute left never goes below 0: with first 30, a drop at 12 pixels (9 points) gives
        // left -21. Moving the first marker leaves left unchanged, so the left marker moves with
        // it.
        i.left = std::max(-i.first, value - i.first);
        break;
    case Marker::Right:
        i.right = std::max(0, value);
        break;
    }
    return i;
}

} // namespace kivo::memo_editor
