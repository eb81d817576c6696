#pragma once

#include "client/memo/rich_text.h"

#include <QTextCharFormat>
#include <map>

class QTextDocument;
class QTextEdit;
class QString;

namespace kivo::memo {

// Character and block properties that carry what a QTextDocument has no place for.
namespace text_property {
constexpr int fontIndex = QTextFormat::UserProperty + 1;  // index into the document's font table
constexpr int colorIndex = QTextFormat::UserProperty + 2; // 0 automatic, else colour table + 1
constexpr int backgroundIndex = QTextFormat::UserProperty + 3;
constexpr int protect = QTextFormat::UserProperty + 4;
constexpr int disabled = QTextFormat::UserProperty + 5;
constexpr int hidden = QTextFormat::UserProperty + 6;
constexpr int keptGroup = QTextFormat::UserProperty + 7; // id of a group kept as it was read
constexpr int picture = QTextFormat::UserProperty + 8;   // id of a picture
constexpr int bulletText = QTextFormat::UserProperty + 9;
constexpr int bulletFont = QTextFormat::UserProperty + 10;
constexpr int sizeHalfPoints = QTextFormat::UserProperty + 11;
constexpr int lineSpacing = QTextFormat::UserProperty + 12;
constexpr int lineMultiple = QTextFormat::UserProperty + 13;
} // namespace text_property

// Shows plain text in the view's default format. QTextEdit::setPlainText gives the new text the format
// its cursor had, the colour or size a rich memo shown before ended with.
void showPlainText(QTextEdit& view, const QString& text);

// The colour hidden text is shown in: QTextDocument cannot hide text, so it is greyed and kept.
QColor hiddenTextColor();

// Converts between the memo model and a QTextDocument. It keeps what the document cannot hold (the font
// and colour tables, the bytes of pictures, groups kept as read) so that what comes back out is the
// document that went in, plus the user's edits.
class RichTextDocument {
public:
    // Fills the document; it is cleared first.
    void toQt(const Document& source, QTextDocument& target);
    // The model of the document as it is now.
    Document fromQt(const QTextDocument& source);

private:
    QTextCharFormat charFormat(const CharFormat& f) const;
    CharFormat charFormatOf(const QTextCharFormat& f);
    int fontIndexOf(const QTextCharFormat& f);
    int colorIndexOf(const QColor& c, const QVariant& stored);

    Document tables_; // fonts, colours, code page; no paragraphs
    std::map<int, Picture> pictures_;
    std::map<int, KeptGroup> kept_;
    int nextId_ = 1;
};

// twips and pixels of the document (96 per inch).
constexpr double pixelsForTwips(int twips) {
    return twips / 15.0;
}
constexpr int twipsForPixels(double pixels) {
    return static_cast<int>(pixels * 15.0 + (pixels < 0 ? -0.5 : 0.5));
}

} // namespace kivo::memo
