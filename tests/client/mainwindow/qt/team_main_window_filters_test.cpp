// The team window's filter controls offscreen against a real server: the tree popup's branch filter, the
// AND button turning it off, the status filter through its dialog, and a filter kept over a save.
#include "client/filter/filter_manager.h"
#include "client/tree/node_kinds.h"
#include "client/tree/qt/node_tree_model.h"
#include "client/tree/qt/tree_view.h"
#include "team_window_fixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QStatusBar>

namespace kivo::testing {
namespace {

// The first category whose records are all leaves right below it.
TreeNode* categoryWithRecords(NodeTree& nodes) {
    // Pre-order walk skipping the first node; only the first child is tested to be a record leaf,
    // and null is returned when no category matches.
    for (TreeNode* n = nodes.first(); n; n = nodes.nextInPreOrder(n))
        if (!isRecordNode(n) && n->hasChildren() && isRecordNode(n->firstChild()) && n != nodes.first())
            return n;
    return nullptr;
}

// Fixture for the filter tests, adding a way to open catalogue 3 on a category.
class TeamWindowFilters : public TeamWindow {
protected:
    // Opens catalogue 3 with every record shown (their number in all) and selects a category of records.
    TreeNode* openOnCategory(Session& session, int& all) {
        session.openFromList(3);
        // Counted before any filter applies, so the tests can check that a filter lowers the count
        // and that turning it off restores it.
        all = session.window->recordGrid()->model()->rowCount();
        TreeNode* category = categoryWithRecords(session.c().nodes());
        // Selected only when a category was found; callers assert that the result is not null.
        if (category) session.selectNode(category);
        return category;
    }
};

TEST_F(TeamWindowFilters, TheBranchFilterNarrowsTheGridAndTheAndButtonTurnsItOff) {
    Session anna(*this, clientDir.path() + "/anna", "anna");
    TeamMainWindow& w = *anna.window;
    int all = 0;
    TreeNode* category = openOnCategory(anna, all);
    ASSERT_NE(category, nullptr);
    // Filters the grid to the selected category's branch, which also turns on the AND switch and
    // names the category in the filter panel.
    w.action("actToFilter")->trigger();
    const int shown = w.recordGrid()->model()->rowCount();
    EXPECT_GT(shown, 0);
    EXPECT_LT(shown, all);
    EXPECT_TRUE(w.action("actUNDFilterOnOff")->isChecked());
    EXPECT_NE(w.filterPanelText().find(category->text()), std::string::npos);
    // Panel 1 is raised while a filter is active.
    EXPECT_TRUE(w.statusLine().panelRaised(1));

    // The filter survives a save.
    w.action("actSaveKDB")->trigger();
    EXPECT_EQ(w.recordGrid()->model()->rowCount(), shown);

    // The AND button pressed while on turns every filter off and leaves only the bare label.
    w.action("actUNDFilterOnOff")->trigger(); // pressed again: every filter off
    EXPECT_EQ(w.recordGrid()->model()->rowCount(), all);
    EXPECT_FALSE(w.action("actUNDFilterOnOff")->isChecked());
    EXPECT_EQ(w.filterPanelText(), "Filter:");
}

TEST_F(TeamWindow, TheStatusFilterShowsTheRecordsOfTheCheckedStatuses) {
    Session anna(*this, clientDir.path() + "/anna", "anna");
    anna.openFromList(3);
    TeamMainWindow& w = *anna.window;
    Dataset& records = anna.records();
    // The status of the first record is the one to filter on; expected counts every row whose
    // displayed status text matches it.
    records.first();
    const std::string status = records.value("StatusText").toString();
    ASSERT_FALSE(status.empty());
    int expected = 0;
    for (int row = 0; row < records.recordCount(); ++row)
        if (records.displayText(records.fieldIndex("StatusText"), records.rowAt(row)) == status) ++expected;
    std::vector<std::string> offered;
    // Stands in for the status dialog: it keeps the offered entries and checks only the first
    // record's status.
    w.answerStatusFilter = [&](const std::vector<std::string>& entries) {
        offered = entries;
        return std::optional<std::vector<std::string>>(std::vector<std::string>{status});
    };
    w.action("actStatusFilterOnOff")->trigger();
    ASSERT_FALSE(offered.empty());
    EXPECT_EQ(offered.front(), "without status");
    EXPECT_EQ(w.recordGrid()->model()->rowCount(), expected);
    EXPECT_EQ(w.filterPanelText(), "Filter: Status");

    // Inverting shows the rows the status filter left out, so the two counts add up to rowCount.
    w.findChild<QCheckBox*>("cbxINVFilter")->click(); // inverted: every other record
    EXPECT_EQ(w.recordGrid()->model()->rowCount(), records.rowCount() - expected);
}

TEST_F(TeamWindowFilters, ACategoryDraggedOntoTheFilterPanelBecomesABranchOfTheNextOrFilter) {
    Session anna(*this, clientDir.path() + "/anna", "anna");
    TeamMainWindow& w = *anna.window;
    int all = 0;
    TreeNode* category = openOnCategory(anna, all);
    ASSERT_NE(category, nullptr);
    auto* model = w.treeView()->nodeModel();
    std::unique_ptr<QMimeData> data(model->mimeData({model->indexOf(category)}));
    auto* panel = w.statusBar()->findChild<QWidget*>("StatusPanelMiddle");
    ASSERT_NE(panel, nullptr);
    // Only the enter event is sent: entering alone adds the category as a branch, before any drop.
    QDragEnterEvent enter(QPoint(2, 2), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(panel, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_EQ(w.filterManager().branchCount(), 1);
    EXPECT_NE(w.filterPanelText().find(category->text()), std::string::npos);
    // Turning on the OR filter applies the collected branch, so fewer rows than the full count
    // remain.
    w.action("actORFilterOnOff")->trigger();
    EXPECT_LT(w.recordGrid()->model()->rowCount(), all);
    EXPECT_TRUE(w.action("actORFilterOnOff")->isChecked());
}

} // namespace
} // namespace kivo::testing
