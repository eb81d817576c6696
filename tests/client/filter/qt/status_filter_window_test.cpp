/*
 * Drives the status filter window: its entries, button captions, the all and inv buttons, and
 * ask(), which blocks until filtern or Abbruch is clicked. Each ask() test queues its clicks with
 * a queued invokeMethod, so they run inside the event loop that ask() enters, after the entries
 * are loaded. Filtern answers the checked entry names, Abbruch answers no value, and a later ask()
 * starts again with every entry unchecked.
 */
#include "../../app/qt_application.h"
#include "client/filter/qt/status_filter_window.h"

#include <QListWidget>
#include <QMetaObject>
#include <QPushButton>
#include <gtest/gtest.h>

namespace kivo {
namespace {

const std::vector<std::string> entries{"without status", "open", "done"};

class StatusFilterWindowTest : public ::testing::Test {
protected:
    // Checks one row of the list directly, as a user's click on the box would.
    void check(int row) { window.list()->item(row)->setCheckState(Qt::Checked); }
    // Members are built in declaration order, so this gets the application up before the widget
    // below is constructed.
    QApplication& app = test::qtApplication(); // before the window
    StatusFilterWindow window;
};

TEST_F(StatusFilterWindowTest, ShowsTheEntriesUncheckedWithItsFourButtons) {
    window.setEntries(entries);
    EXPECT_EQ(window.objectName(), "frmStatusFilter");
    ASSERT_EQ(window.list()->count(), 3);
    EXPECT_EQ(window.list()->item(1)->text(), "open");
    EXPECT_TRUE(window.checkedEntries().empty());
    EXPECT_EQ(window.filterButton()->text(), "filtern");
    EXPECT_EQ(window.cancelButton()->text(), "Abbruch");
    EXPECT_EQ(window.allButton()->text(), "alle");
    EXPECT_EQ(window.invertButton()->text(), "inv");
    // As the default button, filtern is the one Enter activates.
    EXPECT_TRUE(window.filterButton()->isDefault());
}

TEST_F(StatusFilterWindowTest, AllChecksEveryEntryAndInvInvertsEveryCheck) {
    window.setEntries(entries);
    check(1);
    // Only row 1 was checked, so inverting leaves rows 0 and 2 checked.
    window.invertButton()->click();
    EXPECT_EQ(window.checkedEntries(), (std::vector<std::string>{"without status", "done"}));
    window.allButton()->click();
    EXPECT_EQ(window.checkedEntries(), entries);
    window.invertButton()->click();
    EXPECT_TRUE(window.checkedEntries().empty());
}

TEST_F(StatusFilterWindowTest, FilternAnswersTheCheckedEntries) {
    // Queued, so the lambda runs only once ask() below has filled the list and is waiting; a
    // direct call would click before ask() starts.
    QMetaObject::invokeMethod(
        &window,
        [this] {
            check(0);
            check(2);
            window.filterButton()->click();
        },
        Qt::QueuedConnection);
    EXPECT_EQ(window.ask(entries), (std::vector<std::string>{"without status", "done"}));
}

TEST_F(StatusFilterWindowTest, AbbruchAnswersNothingAndTheNextAskStartsUnchecked) {
    QMetaObject::invokeMethod(
        &window,
        [this] {
            window.allButton()->click();
            window.cancelButton()->click();
        },
        Qt::QueuedConnection);
    // Abbruch answers no value even though every entry had just been checked.
    EXPECT_FALSE(window.ask(entries).has_value());

    QMetaObject::invokeMethod(
        &window, [this] { window.filterButton()->click(); }, Qt::QueuedConnection);
    // Nothing is checked before filtern this time, so the answer is an empty list rather than no
    // value, and the earlier all-click has not carried over.
    const auto checked = window.ask(entries);
    ASSERT_TRUE(checked.has_value());
    EXPECT_TRUE(checked->empty());
}

} // namespace
} // namespace kivo
