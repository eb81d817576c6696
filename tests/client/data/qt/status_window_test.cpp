/*
 * Tests StatusWindow, the Qt editor for a catalogue's status list. It runs against a StatusModule
 * holding statuses 1 "open" and 2 "done" and records 1 and 2 that use them. The window offers a
 * table model over the status table, a navigator with named actions for insert, post and delete,
 * and a grid view. QAbstractItemModelTester watches the model and fails the test at once on any
 * break of the model rules. The tests follow edits from the grid into the dataset. Deleting resets
 * the records that used the status, and closing the window lifts the status table's filter.
 */
#include "../../app/qt_application.h"
#include "../status_module.h"
#include "client/data/qt/dataset_navigator.h"
#include "client/data/qt/dataset_table_model.h"
#include "client/data/qt/status_window.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QTableView>
#include <gtest/gtest.h>

namespace kivo::testing {
namespace {

class StatusWindowTest : public ::testing::Test {
protected:
    StatusWindowTest() {
        // A Qt application object must exist before any widget is built.
        kivo::test::qtApplication();
        m.status(1, "open");
        m.status(2, "done");
        m.record(1, 1);
        m.record(2, 2);
    }
    // Reads the display text of one model cell; column 0 is the number and column 1 the name.
    QString cell(StatusWindow& w, int row, int column) {
        return w.model()->data(w.model()->index(row, column)).toString();
    }
    StatusModule m;
};

TEST_F(StatusWindowTest, TheGridShowsNumberAndNameAndANewStatusIsReadyForItsName) {
    StatusWindow window(m);
    QAbstractItemModelTester tester(window.model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(window.objectName(), "frmEditStatus");
    EXPECT_EQ(window.windowTitle(), "Edit status");
    EXPECT_EQ(window.model()->headerData(0, Qt::Horizontal).toString(), "Nr");
    ASSERT_EQ(window.model()->rowCount(), 2);
    EXPECT_EQ(cell(window, 1, 0), "2");
    EXPECT_EQ(cell(window, 1, 1), "done");
    // The number column is not editable; only the name can be typed.
    EXPECT_FALSE(window.model()->flags(window.model()->index(0, 0)) & Qt::ItemIsEditable);

    window.navigator()->action("nbInsert")->trigger();
    ASSERT_EQ(window.model()->rowCount(), 3);
    EXPECT_EQ(m.statusTable().state(), DatasetState::Insert);
    // The new row gets the highest number 2 plus one, and the default name is built from that
    // number.
    EXPECT_EQ(cell(window, 2, 0), "3");
    EXPECT_EQ(cell(window, 2, 1), "status 3");
    // The cursor lands on the name cell of the new row, ready for the user to type.
    EXPECT_EQ(window.grid()->currentIndex(), window.model()->index(2, 1));

    EXPECT_TRUE(window.model()->setData(window.model()->index(2, 1), "waiting"));
    window.navigator()->action("nbPost")->trigger();
    EXPECT_EQ(m.statusTable().state(), DatasetState::Browse);
    // Posting writes the new name into the status table, where locating by ID_NR 3 finds it.
    ASSERT_TRUE(m.statusTable().locate("ID_NR", {Value(std::int64_t{3})}));
    EXPECT_EQ(m.statusTable().value("NAME").toString(), "waiting");

    // Editing a posted row writes it at once.
    EXPECT_TRUE(window.model()->setData(window.model()->index(0, 1), "opened"));
    ASSERT_TRUE(m.statusTable().locate("ID_NR", {Value(std::int64_t{1})}));
    EXPECT_EQ(m.statusTable().value("NAME").toString(), "opened");
}

TEST_F(StatusWindowTest, DeletingThroughTheNavigatorResetsTheRecordsAndClosingUnfilters) {
    {
        StatusWindow window(m);
        window.grid()->setCurrentIndex(window.model()->index(0, 1));
        EXPECT_EQ(m.statusTable().value("ID_NR").toInt(), 1);
        window.navigator()->action("nbDelete")->trigger();
        EXPECT_EQ(window.model()->rowCount(), 1);
        // While the window is open, the status table stays filtered after the delete.
        EXPECT_TRUE(m.statusTable().filtered());
    }
    // Destroying the window removes the filter again.
    EXPECT_FALSE(m.statusTable().filtered());
    m.recordTable().first();
    // Record 1 used status 1, the deleted one, so its STATUS is now 0.
    EXPECT_EQ(m.recordTable().value("STATUS").toInt(), 0);
}

} // namespace
} // namespace kivo::testing
