#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kivo::memo_editor {

// One entry of the font and background colour menus: 0xBBGGRR, or automatic (the system's colour).
struct ColourEntry {
    std::uint32_t bgr = 0;
    bool automatic = false;
    const char* name = "";
};
// Sixteen named colours and, last, "Automatic".
const std::vector<ColourEntry>& colourMenu();

// The kinds of undo steps and the captions of Undo and Redo ("&Undo typing").
enum class UndoKind { Unknown = 0, Typing = 1, Delete = 2, DragDrop = 3, Cut = 4, Paste = 5 };
std::string undoCaption(UndoKind kind);
std::string redoCaption(UndoKind kind);

// "Line: %3d  Col: %3d", 1-based.
std::string lineColText(int line, int column);
// "%s - %s": the file name without its folder, and the application title.
std::string windowTitle(std::string_view filePath, std::string_view applicationTitle);
constexpr const char* untitled = "Untitled";
// The open and save dialogs' filter, in Qt's form.
constexpr const char* fileFilter = "Rich Text Files (*.RTF *.rtf);;Text Files (*.TXT *.txt)";

// Only web and mail addresses are opened from a click in the text.
bool isOpenableUrl(std::string_view url);

// The ruler: a marker's pixel offset from the text edge for an indent in points, and back.
constexpr int pixelsForPoints(int points) {
    return points * 4 / 3;
}
constexpr int pointsForPixels(int pixels) {
    return pixels * 3 / 4;
}
struct Indents {
    int first = 0; // first-line indent, points
    int left = 0;  // left indent below the first line, points, relative to the first-line indent
    int right = 0;
    bool operator==(const Indents&) const = default;
};
// The three markers' pixel offsets (first and left from the left edge, right from the right edge).
struct MarkerPixels {
    int first = 0, left = 0, right = 0;
};
MarkerPixels markerPixels(const Indents& indents);
enum class Marker { First, Left, Right };
// The indents after a marker is dropped at a pixel offset (from its edge).
Indents droppedMarker(Indents indents, Marker marker, int pixels);

// The paragraph dialog's line spacing: a value above 0 is "specified", else single spacing.
enum class LineSpacingRule { Single, Specified };
constexpr LineSpacingRule lineSpacingRuleFor(int spacing) {
    return spacing > 0 ? LineSpacingRule::Specified : LineSpacingRule::Single;
}

} // namespace kivo::memo_editor
