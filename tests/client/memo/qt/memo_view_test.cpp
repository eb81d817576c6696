// A memo view shows each memo in its own formats: a plain-text memo after a rich one is not drawn in the
// colour or size the rich memo ended with.
#include "../../app/qt_application.h"
#include "client/memo/qt/rich_text_document.h"
#include "client/memo/rtf_reader.h"

#include <QTextBlock>
#include <QTextEdit>
#include <gtest/gtest.h>

namespace {

using namespace kivo::memo;

TEST(MemoView, APlainMemoAfterARichOneHasNoneOfItsFormats) {
    kivo::test::qtApplication();
    QTextEdit view;
    const QTextCharFormat plainBefore = view.currentCharFormat();
    RichTextDocument converter;
    converter.toQt(readRtf(R"({\rtf1\ansi{\fonttbl{\f0 Arial;}}{\colortbl ;\red255\green0\blue0;})"
                           R"(\pard\f0\cf1\fs48\b red and large\par})"),
                   *view.document());
    view.moveCursor(QTextCursor::End);
    showPlainText(view, "plain");
    for (QTextBlock b = view.document()->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            EXPECT_FALSE(f.hasProperty(QTextFormat::ForegroundBrush)) << "colour carried over";
            EXPECT_FALSE(f.hasProperty(QTextFormat::FontPointSize)) << "size carried over";
            EXPECT_NE(f.fontWeight(), QFont::Bold);
        }
    EXPECT_EQ(view.toPlainText(), "plain");
    EXPECT_EQ(view.currentCharFormat().foreground(), plainBefore.foreground());
}

} // namespace
