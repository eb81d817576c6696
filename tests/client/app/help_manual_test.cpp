// The user manual as the help window reads it: where it is, its contents, the page of each window, and
// the search, over the manual shipped in the source tree and over small pages made here.
#include "client/app/about_text.h"
#include "client/app/help_manual.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace kivo::testing {
namespace {

namespace fs = std::filesystem;

const fs::path shipped = fs::path(KIVO_SOURCE_DIR) / "docs" / "manual";

TEST(HelpManual, TheShippedManualHasEveryPageInBothLanguagesWithTheSameSections) {
    // findManual takes the first candidate folder that exists, skipping one that is not there.
    ASSERT_EQ(help::findManual({"/nonexistent", shipped}), shipped);
    const auto english = help::readContents(shipped / "en");
    const auto german = help::readContents(shipped / "de");
    ASSERT_GE(english.size(), 8u);
    // Both languages must list the same chapters in the same order, and each chapter must have the
    // same section anchors.
    ASSERT_EQ(english.size(), german.size());
    for (std::size_t i = 0; i < english.size(); ++i) {
        EXPECT_EQ(english[i].page, german[i].page);
        EXPECT_FALSE(english[i].title.empty());
        ASSERT_EQ(english[i].sections.size(), german[i].sections.size()) << english[i].page;
        for (std::size_t s = 0; s < english[i].sections.size(); ++s)
            EXPECT_EQ(english[i].sections[s].anchor, german[i].sections[s].anchor);
    }
    // Every window's page is there, with its section.
    for (const char* window : {"frmMainTeam", "frmKivoClientLogin", "frmClientConfig", "frmRTFEditor",
                               "frmStatusFilter", "ReconcileErrorForm", "frmMemoStencil", "frmGetPWD"}) {
        // pageOf gives a file name, optionally followed by "#" and a section anchor; the file must
        // be a chapter in the contents, and the anchor one of that chapter's sections.
        const std::string page = help::pageOf(window);
        const std::string file = page.substr(0, page.find('#'));
        const auto chapter = std::find_if(english.begin(), english.end(),
                                          [&](const help::Chapter& c) { return c.page == file; });
        ASSERT_NE(chapter, english.end()) << window;
        if (const auto hash = page.find('#'); hash != std::string::npos) {
            const std::string anchor = page.substr(hash + 1);
            EXPECT_TRUE(std::any_of(chapter->sections.begin(), chapter->sections.end(),
                                    [&](const help::Section& s) { return s.anchor == anchor; }))
                << page;
        }
    }
    // A window with no page of its own is sent to the index.
    EXPECT_EQ(help::pageOf("someDialog"), "index.html");
    EXPECT_EQ(help::folderOf(Language::German), "de");
    // Greek has no manual of its own, so it falls back to the English folder.
    EXPECT_EQ(help::folderOf(Language::Greek), "en");
}

TEST(HelpManual, SearchFindsTheSectionsThatHoldEveryWord) {
    const fs::path folder = fs::temp_directory_path() / ("kivo-manual-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const auto write = [&](const char* name, const char* html) { std::ofstream(folder / name) << html; };
    write("index.html", R"(<h1>Contents</h1><a href="a.html">A</a> <a href="b.html">B</a>)");
    // The words in the head, the nav and the intro before the first h2 belong to no section, so
    // they never produce hits.
    write("a.html", "<head><title>save</title></head><nav>save</nav><h1>Records</h1><p>Intro text.</p>"
                    "<h2 id=\"save\">Saving</h2><p>Press <kbd>Ctrl</kbd>+S to save the &lt;record&gt;.</p>"
                    "<h2 id=\"memo\">Memos</h2><p>The memo editor saves too.</p>");
    write("b.html", "<h1>Änderungen</h1><h2 id=\"x\">Übersicht</h2><p>ÄNDERN und speichern.</p>");
    const auto pages = [](const std::vector<help::Hit>& hits) {
        std::vector<std::string> out;
        for (const auto& h : hits)
            out.push_back(h.page);
        return out;
    };
    // Matching is by substring, so "saves" in the memo section matches "save"; hits come in page
    // order.
    EXPECT_EQ(pages(help::search(folder, "save")), (std::vector<std::string>{"a.html#save", "a.html#memo"}));
    // Words are matched regardless of case, and every word must occur in the same section.
    EXPECT_EQ(pages(help::search(folder, "SAVE memo")), (std::vector<std::string>{"a.html#memo"}));
    // Case folding covers umlauts too, so "ändern" finds "ÄNDERN".
    EXPECT_EQ(pages(help::search(folder, "ändern")), (std::vector<std::string>{"b.html#x"}));
    EXPECT_TRUE(help::search(folder, "nowhere").empty());
    // A query of blanks has no words and finds nothing.
    EXPECT_TRUE(help::search(folder, "   ").empty());
    const auto hit = help::search(folder, "record");
    ASSERT_FALSE(hit.empty());
    // A hit's title joins the page's h1 and the section's h2, and its excerpt shows decoded
    // entities.
    EXPECT_EQ(hit.back().title, "Records: Saving");
    EXPECT_NE(hit.back().excerpt.find("<record>"), std::string::npos) << hit.back().excerpt;
    fs::remove_all(folder);
}

TEST(HelpManual, PlainTextDropsTagsAndReadsEntities) {
    // Tags are dropped, runs of white space become one space, and the ends are trimmed.
    EXPECT_EQ(help::plainText("<p>a &amp; b</p>\n  <b>c</b>"), "a & b c");
    EXPECT_EQ(help::plainText("x&nbsp;&quot;y&quot;"), "x \"y\"");
}

TEST(AboutText, NamesTheVersionTheServerAndTheLicences) {
    const std::string online = aboutHtml(Language::English, "2.2.1.0");
    EXPECT_NE(online.find("Version " KIVO_VERSION_FOR_TEST), std::string::npos);
    EXPECT_NE(online.find("KIVO! Server 2.2.1.0"), std::string::npos);
    EXPECT_NE(online.find("GNU LGPL 3"), std::string::npos);
    // An empty server version counts as not connected.
    EXPECT_NE(aboutHtml(Language::German, "").find("nicht verbunden"), std::string::npos);
    // The server text is escaped before it goes into the HTML.
    EXPECT_NE(aboutHtml(Language::English, "<b>").find("&lt;b&gt;"), std::string::npos);
    EXPECT_EQ(versionLine().rfind("kivo " KIVO_VERSION_FOR_TEST " (", 0), 0u);
}

} // namespace
} // namespace kivo::testing
