/*
 * Drives TreeChangeCountdown through a fixture whose hooks read and record plain fields, using
 * manual timers that the test ticks by hand. begin() grants the tree-change right only when the
 * client is online and the tree state allows it. The lock is taken only on state 1, and each later
 * begin restarts the countdown. The countdown's end saves, clears the pending flag and hides the
 * progress bar. Refusals write a status warning when offline, or show a conflict box and refresh
 * the structure buttons when the state is 0.
 */
#include "../../support/fake_platform.h"
#include "../../support/shown_boxes.h"
#include "client/app/exception_monitor.h"
#include "client/app/platform.h"
#include "client/app/timer.h"
#include "client/mainwindow/tree_change_countdown.h"

#include <gtest/gtest.h>

namespace kivo::testing {
namespace {

class TreeChangeCountdownTest : public ::testing::Test {
protected:
    TreeChangeCountdownTest() {
        monitor.attachStatusLine(&notes);
        // Each hook reads the fixture field when it is called, so a test can change online or
        // treeState between begin calls.
        hooks.online = [this] { return online; };
        hooks.treeState = [this] { return treeState; };
        hooks.lockTree = [this] { ++locks; };
        hooks.save = [this] { ++saves; };
        hooks.updateStructureButtons = [this] { ++buttonUpdates; };
        hooks.showProgress = [this](bool visible, int maximum) {
            progressVisible = visible;
            progressMaximum = maximum;
        };
    }
    ManualTimers timers;
    RecordingStatusLine notes;
    ShownBoxes shown;
    ExceptionMonitor monitor{&shown};
    TreeChangeCountdown::Hooks hooks;
    bool online = true;
    // treeState 1 is the state in which begin takes the lock; 2 means the right is already held,
    // and 0 means another session's change.
    int treeState = 1, locks = 0, saves = 0, buttonUpdates = 0, progressMaximum = 0;
    bool progressVisible = false;
};

TEST_F(TreeChangeCountdownTest, EveryTreeCommandRestartsTheCountdownAndItsEndSaves) {
    TreeChangeCountdown change(timers, hooks, 30000);
    ASSERT_TRUE(change.begin());
    EXPECT_EQ(locks, 1);
    EXPECT_TRUE(change.pending());
    EXPECT_TRUE(change.countdownRunning());
    EXPECT_TRUE(progressVisible);
    EXPECT_EQ(progressMaximum, 30000);
    EXPECT_EQ(notes.right().back(), "In TreeChange: TimerOn");

    // The right is already ours: no second lock, the countdown starts again, no second "TimerOn".
    treeState = 2;
    const auto notesBefore = notes.right().size();
    ASSERT_TRUE(change.begin());
    EXPECT_EQ(locks, 1);
    EXPECT_EQ(notes.right().size(), notesBefore);
    // timers.last is the most recent timer, and after the restart it still runs the same 30000
    // interval.
    EXPECT_EQ(timers.last->interval(), 30000);

    // A manual tick ends the countdown. That gives one save, clears pending and the running
    // countdown, hides progress and posts the auto-save note.
    timers.last->tick();
    EXPECT_EQ(saves, 1);
    EXPECT_FALSE(change.pending());
    EXPECT_FALSE(change.countdownRunning());
    EXPECT_FALSE(progressVisible);
    EXPECT_EQ(notes.right().back(), "Auto-save finished.");
}

TEST_F(TreeChangeCountdownTest, OfflineOrAnotherSessionsChangeRefusesTheRight) {
    TreeChangeCountdown change(timers, hooks);
    online = false;
    // Offline refusal only writes a status warning and shows no box.
    EXPECT_FALSE(change.begin());
    EXPECT_EQ(notes.right().back(), "WARNING: You can't change the tree in the Offline mode.");
    online = true;
    treeState = 0;
    // State 0 refuses with a single conflict box and a structure button refresh, and it takes no
    // lock.
    EXPECT_FALSE(change.begin());
    ASSERT_EQ(shown.boxes.size(), 1u);
    EXPECT_EQ(shown.boxes[0], " >>> Conflict with concurrent transaction <<<");
    EXPECT_EQ(buttonUpdates, 1);
    EXPECT_FALSE(change.pending());
    EXPECT_EQ(locks, 0);

    treeState = 1;
    ASSERT_TRUE(change.begin());
    // Stopping drops the pending change, so the timer's later tick reports false and nothing is
    // saved.
    change.stopCountdown();
    EXPECT_FALSE(change.pending());
    EXPECT_FALSE(timers.last->tick());
    EXPECT_EQ(saves, 0);
}

} // namespace
} // namespace kivo::testing
