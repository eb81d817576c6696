/*
 * Converts between the memo model Document and the editor's QTextDocument. toQt writes paragraphs,
 * runs and formats into Qt. It keeps what Qt cannot hold (font and colour tables, original
 * pictures, kept groups) in tables_, pictures_ and kept_, and tags Qt formats with ids and indices
 * as custom properties. fromQt reads the edited document back, using those properties to restore
 * exact values and stored objects, so it depends on the preceding toQt on the same object.
 */
#include "client/memo/qt/rich_text_document.h"

#include <QBuffer>
#include <QImage>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextList>
#include <QUrl>
#include <cmath>

namespace kivo::memo {

// Hidden text is drawn in this grey; its real colour stays in the colorIndex property.
QColor hiddenTextColor() {
    return QColor(0xA0, 0xA0, 0xA0);
}

namespace {

// U+2028 is Qt's line separator, a break inside a block; U+FFFC marks an object such as an image
// or an empty kept group.
constexpr QChar lineBreak(0x2028);
constexpr QChar objectMark(0xFFFC);

// A model "\n" is a break within the paragraph, so it becomes a line separator rather than a new
// block.
QString qtText(const std::string& text) {
    QString s = QString::fromStdString(text);
    s.replace(QChar('\n'), lineBreak);
    return s;
}

std::string modelText(QString s) {
    s.replace(lineBreak, QChar('\n'));
    s.remove(objectMark);
    return s.toStdString();
}

QColor qtColor(const Color& c) {
    return QColor(c.red, c.green, c.blue);
}

Qt::Alignment qtAlignment(Alignment a) {
    switch (a) {
    case Alignment::Right:
        return Qt::AlignRight;
    case Alignment::Center:
        return Qt::AlignHCenter;
    case Alignment::Justify:
        return Qt::AlignJustify;
    case Alignment::Left:
        break;
    }
    return Qt::AlignLeft;
}

Alignment modelAlignment(Qt::Alignment a) {
    // Right is tested before center and justify; anything else reads as left.
    if (a & Qt::AlignRight) return Alignment::Right;
    if (a & Qt::AlignHCenter) return Alignment::Center;
    if (a & Qt::AlignJustify) return Alignment::Justify;
    return Alignment::Left;
}

// Each picture id gets its own resource URL, under which toQt registers the decoded image.
QString pictureName(int id) {
    return QStringLiteral("kivo-picture:%1").arg(id);
}

QTextBlockFormat blockFormat(const ParaFormat& p) {
    QTextBlockFormat b;
    b.setAlignment(qtAlignment(p.alignment));
    // Model lengths are in twips and Qt's are in pixels; both directions convert through
    // pixelsForTwips and twipsForPixels.
    b.setLeftMargin(pixelsForTwips(p.leftIndent));
    b.setTextIndent(pixelsForTwips(p.firstIndent));
    b.setRightMargin(pixelsForTwips(p.rightIndent));
    b.setTopMargin(pixelsForTwips(p.spaceBefore));
    b.setBottomMargin(pixelsForTwips(p.spaceAfter));
    // The raw values are kept as properties so that paraFormatOf returns them exactly instead of
    // recomputing them from rounded pixels.
    b.setProperty(text_property::lineSpacing, p.lineSpacing);
    b.setProperty(text_property::lineMultiple, p.lineMultiple);
    if (p.lineSpacing != 0) {
        // A multiple is in 240ths of a line, so 360 gives 150% proportional height. Otherwise a
        // positive value is a minimum height and a negative one a fixed height of its magnitude; 0
        // leaves Qt's default.
        if (p.lineMultiple)
            b.setLineHeight(p.lineSpacing * 100.0 / 240.0, QTextBlockFormat::ProportionalHeight);
        else if (p.lineSpacing > 0)
            b.setLineHeight(pixelsForTwips(p.lineSpacing), QTextBlockFormat::MinimumHeight);
        else
            b.setLineHeight(pixelsForTwips(-p.lineSpacing), QTextBlockFormat::FixedHeight);
    }
    if (p.bullet) {
        b.setProperty(text_property::bulletText, QString::fromStdString(p.bulletText));
        b.setProperty(text_property::bulletFont, p.bulletFont);
    }
    return b;
}

ParaFormat paraFormatOf(const QTextBlock& block) {
    const QTextBlockFormat b = block.blockFormat();
    ParaFormat p;
    p.alignment = modelAlignment(b.alignment());
    p.leftIndent = twipsForPixels(b.leftMargin());
    p.firstIndent = twipsForPixels(b.textIndent());
    p.rightIndent = twipsForPixels(b.rightMargin());
    p.spaceBefore = twipsForPixels(b.topMargin());
    p.spaceAfter = twipsForPixels(b.bottomMargin());
    // Stored values win. A block styled in the editor is read from Qt instead: 150% proportional
    // gives 360 as a multiple, and 100% proportional stays the default.
    if (b.hasProperty(text_property::lineSpacing)) {
        p.lineSpacing = b.intProperty(text_property::lineSpacing);
        p.lineMultiple = b.boolProperty(text_property::lineMultiple);
    } else if (b.lineHeightType() == QTextBlockFormat::ProportionalHeight && b.lineHeight() != 100) {
        p.lineSpacing = static_cast<int>(std::lround(b.lineHeight() * 240.0 / 100.0));
        p.lineMultiple = true;
    } else if (b.lineHeightType() == QTextBlockFormat::MinimumHeight) {
        p.lineSpacing = twipsForPixels(b.lineHeight());
    } else if (b.lineHeightType() == QTextBlockFormat::FixedHeight) {
        p.lineSpacing = -twipsForPixels(b.lineHeight());
    }
    if (block.textList()) {
        p.bullet = true;
        p.bulletText = b.hasProperty(text_property::bulletText)
                           ? b.stringProperty(text_property::bulletText).toStdString()
                           : "\u2022";
        p.bulletFont =
            b.hasProperty(text_property::bulletFont) ? b.intProperty(text_property::bulletFont) : -1;
    }
    return p;
}

} // namespace

// ------------------------------------------------------------------ character formats

QTextCharFormat RichTextDocument::charFormat(const CharFormat& f) const {
    QTextCharFormat q;
    // A font index outside the table sets no family and no fontIndex property.
    if (f.font >= 0 && f.font < static_cast<int>(tables_.fonts.size())) {
        q.setFontFamilies({QString::fromStdString(tables_.fonts[static_cast<std::size_t>(f.font)].name)});
        q.setProperty(text_property::fontIndex, f.font);
    }
    // Sizes are in half points, so 24 gives 12 pt; the half-point value is also kept for an exact
    // round trip.
    q.setFontPointSize(f.size / 2.0);
    q.setProperty(text_property::sizeHalfPoints, f.size);
    q.setFontWeight(f.bold ? QFont::Bold : QFont::Normal);
    q.setFontItalic(f.italic);
    q.setFontUnderline(f.underline);
    q.setFontStrikeOut(f.strike);
    const auto colors = static_cast<int>(tables_.colors.size());
    // Colour indices are 1-based into tables_.colors, with 0 meaning the default colour: index 3
    // reads colors[2]. Out-of-range indices set nothing.
    if (f.color > 0 && f.color <= colors) {
        q.setForeground(qtColor(tables_.colors[static_cast<std::size_t>(f.color - 1)]));
        q.setProperty(text_property::colorIndex, f.color);
    }
    if (f.background > 0 && f.background <= colors) {
        q.setBackground(qtColor(tables_.colors[static_cast<std::size_t>(f.background - 1)]));
        q.setProperty(text_property::backgroundIndex, f.background);
    }
    if (f.vertical == VerticalAlign::Superscript) q.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
    if (f.vertical == VerticalAlign::Subscript) q.setVerticalAlignment(QTextCharFormat::AlignSubScript);
    if (f.protect) q.setProperty(text_property::protect, true);
    if (f.disabled) q.setProperty(text_property::disabled, true);
    if (f.hidden) {
        q.setProperty(text_property::hidden, true);
        // Set after the real colour so the grey wins on screen, while colorIndex still records the
        // real one.
        q.setForeground(hiddenTextColor());
    }
    return q;
}

int RichTextDocument::fontIndexOf(const QTextCharFormat& f) {
    const QStringList families = f.fontFamilies().toStringList();
    // A stored index is trusted only while its entry still has the same name. Otherwise the first
    // entry with that name is used, and an unknown name is appended, after which a negative
    // defaultFont becomes 0.
    if (families.isEmpty()) return tables_.defaultFont;
    const std::string name = families.front().toStdString();
    const QVariant stored = f.property(text_property::fontIndex);
    auto& fonts = tables_.fonts;
    if (stored.isValid()) {
        const int i = stored.toInt();
        if (i >= 0 && i < static_cast<int>(fonts.size()) && fonts[static_cast<std::size_t>(i)].name == name)
            return i;
    }
    for (std::size_t i = 0; i < fonts.size(); ++i)
        if (fonts[i].name == name) return static_cast<int>(i);
    Font added;
    added.name = name;
    fonts.push_back(added);
    if (tables_.defaultFont < 0) tables_.defaultFont = 0;
    return static_cast<int>(fonts.size()) - 1;
}

// Looks up a colour the same way fontIndexOf looks up a font, but returns 1-based indices. An
// appended colour gets the new table size as its index.
int RichTextDocument::colorIndexOf(const QColor& c, const QVariant& stored) {
    const Color wanted{static_cast<std::uint8_t>(c.red()), static_cast<std::uint8_t>(c.green()),
                       static_cast<std::uint8_t>(c.blue())};
    auto& colors = tables_.colors;
    if (stored.isValid()) {
        const int k = stored.toInt();
        if (k > 0 && k <= static_cast<int>(colors.size()) &&
            colors[static_cast<std::size_t>(k - 1)] == wanted)
            return k;
    }
    for (std::size_t i = 0; i < colors.size(); ++i)
        if (colors[i] == wanted) return static_cast<int>(i) + 1;
    colors.push_back(wanted);
    return static_cast<int>(colors.size());
}

CharFormat RichTextDocument::charFormatOf(const QTextCharFormat& q) {
    CharFormat f;
    f.font = fontIndexOf(q);
    const double points = q.fontPointSize();
    const QVariant stored = q.property(text_property::sizeHalfPoints);
    // The stored half points are used only while they still match the point size. Example: stored
    // 21 at 10.5 pt gives 21; after a change to 11 pt, it gives lround(22) = 22. With neither,
    // size keeps its default.
    if (stored.isValid() && stored.toInt() / 2.0 == points)
        f.size = stored.toInt();
    else if (points > 0)
        f.size = static_cast<int>(std::lround(points * 2));
    f.bold = q.fontWeight() >= QFont::Bold;
    f.italic = q.fontItalic();
    f.underline = q.fontUnderline();
    f.strike = q.fontStrikeOut();
    f.hidden = q.boolProperty(text_property::hidden);
    f.protect = q.boolProperty(text_property::protect);
    f.disabled = q.boolProperty(text_property::disabled);
    if (f.hidden) {
        // Shown grey; the colour it had is the one kept.
        const QVariant k = q.property(text_property::colorIndex);
        f.color = k.isValid() ? k.toInt() : 0;
    } else if (q.hasProperty(QTextFormat::ForegroundBrush) && q.foreground().style() != Qt::NoBrush) {
        f.color = colorIndexOf(q.foreground().color(), q.property(text_property::colorIndex));
    }
    if (q.hasProperty(QTextFormat::BackgroundBrush) && q.background().style() != Qt::NoBrush)
        f.background = colorIndexOf(q.background().color(), q.property(text_property::backgroundIndex));
    if (q.verticalAlignment() == QTextCharFormat::AlignSuperScript) f.vertical = VerticalAlign::Superscript;
    if (q.verticalAlignment() == QTextCharFormat::AlignSubScript) f.vertical = VerticalAlign::Subscript;
    return f;
}

// ------------------------------------------------------------------ model to document

void showPlainText(QTextEdit& view, const QString& text) {
    view.document()->clear();
    // Resetting the current character format keeps the previous content's format, such as protect,
    // off the new text.
    view.setCurrentCharFormat(QTextCharFormat());
    view.setPlainText(text);
}

void RichTextDocument::toQt(const Document& source, QTextDocument& target) {
    // The source's tables are copied without its paragraphs. pictures_ and kept_ are cleared but
    // nextId_ is not, so ids keep rising across loads.
    tables_ = source;
    tables_.paragraphs.clear();
    pictures_.clear();
    kept_.clear();
    target.clear();
    QTextCursor cursor(&target);
    // One edit block makes the whole load a single change, and setModified(false) at the end keeps
    // the load from counting as an edit.
    cursor.beginEditBlock();
    QTextList* list = nullptr;
    bool first = true;
    for (const auto& p : source.paragraphs) {
        const QTextBlockFormat block = blockFormat(p.format);
        const QTextCharFormat mark = charFormat(p.mark);
        // A cleared QTextDocument still holds one empty block, which the first paragraph takes
        // over.
        if (first) {
            cursor.setBlockFormat(block);
            cursor.setBlockCharFormat(mark);
            first = false;
        } else {
            cursor.insertBlock(block, mark);
        }
        // Consecutive bullet paragraphs join one QTextList; any other paragraph ends it, so the
        // next bullet starts a new list.
        if (p.format.bullet) {
            if (list)
                list->add(cursor.block());
            else
                list = cursor.createList(QTextListFormat::ListDisc);
        } else {
            list = nullptr;
        }
        for (const auto& run : p.runs) {
            if (const auto* text = std::get_if<TextRun>(&run)) {
                cursor.insertText(qtText(text->text), charFormat(text->format));
            } else if (const auto* link = std::get_if<Hyperlink>(&run)) {
                // Each shown run becomes an anchor fragment carrying the link's URL; fromQt
                // regroups adjacent fragments with the same URL.
                for (const auto& r : link->runs) {
                    QTextCharFormat f = charFormat(r.format);
                    f.setAnchor(true);
                    f.setAnchorHref(QString::fromStdString(link->url));
                    cursor.insertText(qtText(r.text), f);
                }
            } else if (const auto* picture = std::get_if<Picture>(&run)) {
                const int id = nextId_++;
                pictures_[id] = *picture;
                QImage image;
                image.loadFromData(reinterpret_cast<const uchar*>(picture->data.data()),
                                   static_cast<int>(picture->data.size()));
                target.addResource(QTextDocument::ImageResource, QUrl(pictureName(id)), image);
                QTextImageFormat f;
                f.setName(pictureName(id));
                f.setProperty(text_property::picture, id);
                // The goal size in twips is preferred over the picture's own size, then scaled by
                // percent: a width of 200 at scaleX 50 gives 100. A size of 0 sets nothing.
                const double w = picture->goalWidth > 0 ? pixelsForTwips(picture->goalWidth) : picture->width;
                const double h =
                    picture->goalHeight > 0 ? pixelsForTwips(picture->goalHeight) : picture->height;
                if (w > 0) f.setWidth(w * picture->scaleX / 100.0);
                if (h > 0) f.setHeight(h * picture->scaleY / 100.0);
                cursor.insertImage(f);
            } else if (const auto* group = std::get_if<KeptGroup>(&run)) {
                const int id = nextId_++;
                kept_[id] = *group;
                QTextCharFormat f = charFormat(group->format);
                f.setProperty(text_property::keptGroup, id);
                // An empty group still needs one character to carry its id.
                cursor.insertText(group->text.empty() ? QString(objectMark) : qtText(group->text), f);
            }
        }
    }
    cursor.endEditBlock();
    target.setModified(false);
}

// ------------------------------------------------------------------ document to model

Document RichTextDocument::fromQt(const QTextDocument& source) {
    Document out;
    for (QTextBlock block = source.begin(); block.isValid(); block = block.next()) {
        Paragraph p;
        p.format = paraFormatOf(block);
        p.mark = charFormatOf(block.charFormat());
        // Id of the kept group the previous fragment belonged to; it is reset to 0 after anything
        // else.
        int lastKept = 0;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid()) continue;
            const QTextCharFormat f = fragment.charFormat();
            if (f.isImageFormat()) {
                const QTextImageFormat image = f.toImageFormat();
                const int id = image.intProperty(text_property::picture);
                // A fragment may span several adjacent images with one format, one character each,
                // so each character gives one run; a picture toQt stored comes back from pictures_
                // unchanged.
                for (int i = 0; i < fragment.length(); ++i) {
                    if (pictures_.count(id)) {
                        p.runs.emplace_back(pictures_.at(id));
                        continue;
                    }
                    // An image that came in through the editor: stored as PNG.
                    const QImage img =
                        source.resource(QTextDocument::ImageResource, QUrl(image.name())).value<QImage>();
                    // A missing or undecodable resource is skipped.
                    if (img.isNull()) continue;
                    QByteArray bytes;
                    QBuffer buffer(&bytes);
                    buffer.open(QIODevice::WriteOnly);
                    img.save(&buffer, "PNG");
                    Picture pic;
                    pic.data.assign(bytes.constData(), static_cast<std::size_t>(bytes.size()));
                    pic.width = img.width();
                    pic.height = img.height();
                    p.runs.emplace_back(std::move(pic));
                }
                lastKept = 0;
                continue;
            }
            // intProperty reads 0 when the property is absent, so ordinary text falls through to a
            // TextRun.
            const int kept = f.intProperty(text_property::keptGroup);
            if (kept > 0 && kept_.count(kept)) {
                // Consecutive fragments of one group give a single run. The group stored in kept_
                // is emitted and the fragment's text is not read, so edits to it are not kept.
                if (kept != lastKept) p.runs.emplace_back(kept_.at(kept));
                lastKept = kept;
                continue;
            }
            lastKept = 0;
            TextRun run{charFormatOf(f), modelText(fragment.text())};
            if (f.isAnchor() && !f.anchorHref().isEmpty()) {
                const std::string url = f.anchorHref().toStdString();
                // A link fragment joins the previous run when that run is a link to the same URL,
                // since a format change splits one link into several fragments.
                if (!p.runs.empty())
                    if (auto* link = std::get_if<Hyperlink>(&p.runs.back()); link && link->url == url) {
                        link->runs.push_back(std::move(run));
                        continue;
                    }
                p.runs.emplace_back(Hyperlink{url, {std::move(run)}});
            } else {
                p.runs.emplace_back(std::move(run));
            }
        }
        out.paragraphs.push_back(std::move(p));
    }
    // The tables, possibly grown by fontIndexOf and colorIndexOf during the walk, go into the
    // result.
    out.codePage = tables_.codePage;
    out.language = tables_.language;
    out.fonts = tables_.fonts;
    out.colors = tables_.colors;
    out.defaultFont = tables_.defaultFont;
    normalize(out);
    return out;
}

} // namespace kivo::memo
