#include "../../support/fake_platform.h"
#include "../../support/shown_boxes.h"
#include "client/app/exception_monitor.h"
#include "client/app/platform.h"
#include "client/mainwindow/team_window_state.h"

#include <gtest/gtest.h>

namespace kivo::testing {
namespace {

TEST(TeamWindowState, NamesAndCaptions) {
    const std::pair<int, const char*> names[] = {{-1, "NotConnected"}, {0, "Login"},
                                                 {1, "Deny"},          {2, "ReadOnly"},
                                                 {3, "ReadWrite"},     {4, "ReadWriteStructure"}};
    for (const auto& [level, name] : names)
        EXPECT_EQ(team_window::privilegeName(level), name);
    EXPECT_EQ(team_window::caption(team_window::catalogueListName(), false),
              "KIVO! Team Client - - Catalogue of KIVO! DBs - -");
    EXPECT_EQ(team_window::caption("Projects", true), "KIVO! Team Client - Multi KDB:Projects -");
}

TEST(TeamWindowState, AChangeIsAnnouncedOncePerChange) {
    RecordingStatusLine notes;
    ShownBoxes shown;
    ExceptionMonitor monitor{&shown};
    monitor.attachStatusLine(&notes);
    team_window::PendingChanges changes;
    EXPECT_FALSE(changes.update(false, false, false));
    EXPECT_TRUE(changes.update(false, true, false));
    EXPECT_TRUE(changes.update(true, true, false));
    EXPECT_TRUE(changes.update(false, false, true));
    EXPECT_EQ(notes.right(), (std::vector<std::string>{"KDB change detected"}));
    EXPECT_FALSE(changes.update(false, false, false));
    EXPECT_TRUE(changes.update(true, false, false));
    EXPECT_EQ(notes.right().size(), 2u);
}

} // namespace
} // namespace kivo::testing
