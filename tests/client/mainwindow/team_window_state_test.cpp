/*
 * Checks the team window's text helpers and its pending-change flag with English selected. The
 * privilege names cover levels -1 through 4, and a caption gets the "Multi KDB:" prefix only when
 * its flag is true. PendingChanges::update reports whether any of its three flags is set, and
 * posts a status note only on the step from no change to some change.
 */
#include "../../support/fake_platform.h"
#include "../../support/shown_boxes.h"
#include "client/app/exception_monitor.h"
#include "client/app/language.h"
#include "client/app/platform.h"
#include "client/mainwindow/team_window_state.h"

#include <gtest/gtest.h>

namespace kivo::testing {
namespace {

TEST(TeamWindowState, NamesAndCaptions) {
    LanguageModule language;
    language.setLanguage(Language::English);
    // Level -1, below every granted level, reads as not connected; levels 0 to 4 climb from logged
    // in to full structure rights.
    const std::pair<int, const char*> names[] = {{-1, "Not connected"}, {0, "Logged in"},
                                                 {1, "Denied"},         {2, "Read only"},
                                                 {3, "Read and write"}, {4, "Read, write and structure"}};
    for (const auto& [level, name] : names)
        EXPECT_EQ(team_window::privilegeName(level), name);
    EXPECT_EQ(team_window::caption(team_window::catalogueListName(), false), "Catalogue of KIVO! DBs");
    EXPECT_EQ(team_window::caption("Projects", false), "Projects");
    EXPECT_EQ(team_window::caption("Projects", true), "Multi KDB:Projects");
    // A name that already holds " - " passes through unchanged when the prefix flag is false.
    EXPECT_EQ(team_window::caption("Well-known - old", false), "Well-known - old");
}

TEST(TeamWindowState, AChangeIsAnnouncedOncePerChange) {
    RecordingStatusLine notes;
    ShownBoxes shown;
    ExceptionMonitor monitor{&shown};
    monitor.attachStatusLine(&notes);
    team_window::PendingChanges changes;
    // With no flag set nothing is pending and no note is posted.
    EXPECT_FALSE(changes.update(false, false, false));
    EXPECT_TRUE(changes.update(false, true, false));
    // The change stays pending across these two calls without a second note, so only one note is
    // recorded.
    EXPECT_TRUE(changes.update(true, true, false));
    EXPECT_TRUE(changes.update(false, false, true));
    EXPECT_EQ(notes.right(), (std::vector<std::string>{"KDB change detected"}));
    EXPECT_FALSE(changes.update(false, false, false));
    EXPECT_TRUE(changes.update(true, false, false));
    EXPECT_EQ(notes.right().size(), 2u);
}

} // namespace
} // namespace kivo::testing
