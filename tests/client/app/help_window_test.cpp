// The help window over the shipped manual: F1 in a window opens the manual on that window's page, the
// contents and the search lead to pages, and the window follows the program's language.
#include "client/app/qt/help_window.h"
#include "qt_application.h"

#include <QListWidget>
#include <QTest>
#include <QTextBrowser>
#include <QTreeWidget>
#include <QWidget>
#include <gtest/gtest.h>

namespace kivo::testing {
namespace {

const std::filesystem::path shipped = std::filesystem::path(KIVO_SOURCE_DIR) / "docs" / "manual";

TEST(HelpWindow, F1OpensThePageOfTheWindowInFront) {
    test::qtApplication();
    LanguageModule language;
    language.setLanguage(Language::English);
    HelpCenter help(language, shipped);
    QWidget editor;
    editor.setObjectName("frmRTFEditor");
    QWidget inner(&editor);
    editor.show();
    // The key goes to a child widget, and the page is chosen by the object name of the window it
    // sits in.
    QTest::keyClick(&inner, Qt::Key_F1);
    ASSERT_NE(help.window(), nullptr);
    EXPECT_TRUE(help.window()->isVisible());
    // frmRTFEditor opens on the memo editor section of the records chapter.
    EXPECT_EQ(help.window()->currentPage(), "records-and-memos.html#memo-editor");
    EXPECT_TRUE(help.window()->browser()->toPlainText().contains("Records"));

    // The same page in German after a switch, with German contents.
    language.setLanguage(Language::German);
    // A language switch keeps the page but reloads it from the German folder and rebuilds the
    // contents in German.
    EXPECT_EQ(help.window()->currentPage(), "records-and-memos.html#memo-editor");
    EXPECT_TRUE(help.window()->browser()->source().path().contains("/de/"));
    EXPECT_EQ(help.window()->contents()->topLevelItem(0)->text(0), QString::fromUtf8("Erste Schritte"));
    help.window()->close();
}

TEST(HelpWindow, ContentsAndSearchLeadToPages) {
    test::qtApplication();
    LanguageModule language;
    language.setLanguage(Language::English);
    HelpCenter help(language, shipped);
    ASSERT_TRUE(help.open("index.html"));
    HelpWindow& w = *help.window();
    // The shipped index lists at least eight chapters; sections are children of their chapter.
    ASSERT_GE(w.contents()->topLevelItemCount(), 8);
    QTreeWidgetItem* filters = nullptr;
    for (int i = 0; i < w.contents()->topLevelItemCount(); ++i)
        if (w.contents()->topLevelItem(i)->text(0) == "Filters") filters = w.contents()->topLevelItem(i);
    ASSERT_NE(filters, nullptr);
    ASSERT_GT(filters->childCount(), 0);
    // Clicking a section takes the browser to that chapter's file at the section's anchor.
    emit w.contents()->itemClicked(filters->child(0), 0);
    EXPECT_EQ(w.currentPage().rfind("filters.html#", 0), 0u);

    w.find("offline cache");
    QListWidgetItem* offline = nullptr;
    // Each result keeps its page in the UserRole data, which is what a click opens.
    for (int i = 0; i < w.results()->count() && !offline; ++i)
        if (w.results()->item(i)->data(Qt::UserRole).toString().startsWith("offline.html"))
            offline = w.results()->item(i);
    ASSERT_NE(offline, nullptr);
    emit w.results()->itemClicked(offline);
    EXPECT_EQ(w.currentPage().rfind("offline.html", 0), 0u) << w.currentPage();
    w.find("xyzzy-nothing");
    // An empty search still fills the list, with a single "Nothing found." line.
    ASSERT_EQ(w.results()->count(), 1);
    EXPECT_EQ(w.results()->item(0)->text(), "Nothing found.");
    w.close();
}

TEST(HelpWindow, WithoutAManualNothingOpens) {
    test::qtApplication();
    LanguageModule language;
    // Without a manual folder, open fails and no window is made.
    HelpCenter help(language, std::nullopt);
    EXPECT_FALSE(help.open("index.html"));
    EXPECT_EQ(help.window(), nullptr);
}

} // namespace
} // namespace kivo::testing
