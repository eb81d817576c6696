/*
 * Tests ReconcileForm, the widget-free model of the update-error dialog, and ReconcileWindow,
 * which shows it. The fixture posts one row with "old title", then edits TOPIC to "my title" with
 * change logging on, and points error at that row in the delta. serverChangedTitle adds the
 * server's values to make a conflict. The tests check the captions, the column titles, the cell
 * text for each action, the row filters, and the corrections read back from the grid.
 */
#include "../../../support/record_rows.h"
#include "../../app/qt_application.h"
#include "client/team/qt/reconcile_window.h"
#include "client/team/reconcile_form.h"
#include "common/catalogue_schema.h"
#include "common/table_data.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QTableWidget>
#include <gtest/gtest.h>

namespace kivo::testing {
namespace {

class ReconcileWindowTest : public ::testing::Test {
protected:
    // The row is first posted with logging off and then edited with logging on. The tests rely on
    // this order: "old title" comes out as the original value and "my title" as the modification,
    // and delta().front() is that modified row.
    ReconcileWindowTest() {
        kivo::test::qtApplication();
        records->setLogChanges(false);
        startRecord(*records, 3, 1, "old title");
        records->setValue("NOTEDUEDATE", "note");
        records->post();
        records->setLogChanges(true);
        records->edit();
        records->setValue("TOPIC", "my title");
        records->post();
        error.row = records->delta().front().row;
        error.kind = UpdateKind::Modify;
        error.message = "The row was changed by another session";
    }
    // The server has another title; every other field as it was.
    void serverChangedTitle() {
        // The server values hold one entry per field, all empty except two. NOTEDUEDATE matches
        // the local "note", so TOPIC is the only field whose server value differs.
        error.serverValues.assign(static_cast<std::size_t>(records->fieldCount()), Value());
        error.serverValues[static_cast<std::size_t>(records->fieldIndex("TOPIC"))] = Value("their title");
        error.serverValues[static_cast<std::size_t>(records->fieldIndex("NOTEDUEDATE"))] = Value("note");
    }
    // Returns the index of the form row with that field name, or -1 when no row has it.
    int rowOf(const ReconcileForm& form, const char* field) {
        for (std::size_t i = 0; i < form.rows().size(); ++i)
            if (form.rows()[i].name == field) return static_cast<int>(i);
        return -1;
    }
    std::unique_ptr<Dataset> records = catalogue::createDataset(catalogue::recordTable());
    ReconcileError error;
};

TEST_F(ReconcileWindowTest, AModificationShowsItsValueTheConflictAndTheOriginalByAction) {
    serverChangedTitle();
    ReconcileForm form(*records, error);
    EXPECT_EQ(form.caption(), "Update Error - cdsRecord");
    EXPECT_EQ(form.kindWord(), "Modified");
    ASSERT_TRUE(form.hasConflictColumn());
    std::vector<std::string> titles;
    for (auto c : form.columns())
        titles.push_back(form.title(c));
    EXPECT_EQ(titles, (std::vector<std::string>{"Field Name", "Modified Value", "Conflicting Value",
                                                "Original Value"}));
    const int topic = rowOf(form, "TOPIC");
    // Guards the use of topic as a row index below, since rowOf can return -1.
    ASSERT_GE(topic, 0);
    struct Case {
        ReconcileAction action;
        const char *modified, *original;
    };
    // Expected cells per action: Skip and Correct keep the local edit against the original. Cancel
    // drops the edit, so the cell reads "<Unchanged>". Refresh shows the server's title as the
    // original. Merge keeps the edit over the server's title.
    const Case cases[] = {{ReconcileAction::Skip, "my title", "old title"},
                          {ReconcileAction::Correct, "my title", "old title"},
                          {ReconcileAction::Cancel, "<Unchanged>", "old title"},
                          {ReconcileAction::Refresh, "<Unchanged>", "their title"},
                          {ReconcileAction::Merge, "my title", "their title"}};
    for (const auto& c : cases) {
        EXPECT_EQ(form.cellText(topic, ReconcileForm::NewValue, c.action), c.modified);
        EXPECT_EQ(form.cellText(topic, ReconcileForm::Original, c.action), c.original);
    }
    const int note = rowOf(form, "NOTEDUEDATE");
    // NOTEDUEDATE was never edited, so its new-value cell shows "<Unchanged>".
    EXPECT_EQ(form.cellText(note, ReconcileForm::NewValue, ReconcileAction::Skip), "<Unchanged>");
    // Either filter flag set alone leaves only the TOPIC row, because it is the only changed field
    // and the only conflicting one.
    EXPECT_EQ(form.visibleRows(true, false), (std::vector<int>{topic}));
    EXPECT_EQ(form.visibleRows(false, true), (std::vector<int>{topic}));
    EXPECT_EQ(form.actions().size(), 5u);
}

// No serverValues are set here, so there is no conflict. The conflict-only filter is disabled, the
// grid has three columns, and Skip is the starting action.
TEST_F(ReconcileWindowTest, WithoutAConflictTheWindowOffersThreeActionsAndCorrectTakesTheEditedValue) {
    ReconcileWindow window;
    window.present(*records, error);
    EXPECT_EQ(window.windowTitle(), "Update Error - cdsRecord");
    EXPECT_EQ(window.kindLabel()->text(), "Modified");
    EXPECT_FALSE(window.onlyConflicts()->isEnabled());
    EXPECT_EQ(window.grid()->columnCount(), 3); // no conflict column
    EXPECT_EQ(window.chosenAction(), ReconcileAction::Skip);

    window.onlyChanged()->setChecked(true);
    ASSERT_EQ(window.grid()->rowCount(), 1);
    EXPECT_EQ(window.grid()->item(0, 0)->text(), "TOPIC");
    // The value cell can be edited only while Correct is chosen. corrections then returns each
    // edited field as a pair of field index and typed value.
    EXPECT_FALSE(window.grid()->item(0, 1)->flags() & Qt::ItemIsEditable);
    window.chooseAction(ReconcileAction::Correct);
    ASSERT_TRUE(window.grid()->item(0, 1)->flags() & Qt::ItemIsEditable);
    window.grid()->item(0, 1)->setText("corrected title");
    const auto corrections = window.corrections(*records);
    ASSERT_EQ(corrections.size(), 1u);
    EXPECT_EQ(corrections[0].first, records->fieldIndex("TOPIC"));
    EXPECT_EQ(corrections[0].second.toString(), "corrected title");
}

// For a deletion the new-value column is titled "Original Value" and shows the stored values, and
// there is no separate original column.
TEST_F(ReconcileWindowTest, ADeletionShowsItsOriginalValuesAndAnEmptyListSaysSo) {
    records->deleteRecord();
    ReconcileError deletion;
    deletion.row = records->delta().front().row;
    deletion.kind = UpdateKind::Delete;
    ReconcileForm form(*records, deletion);
    EXPECT_EQ(form.title(ReconcileForm::NewValue), "Original Value");
    EXPECT_FALSE(form.hasOriginalColumn());
    EXPECT_EQ(form.cellText(rowOf(form, "TOPIC"), ReconcileForm::NewValue, ReconcileAction::Skip),
              "old title");

    ReconcileWindow window;
    window.present(*records, deletion);
    window.onlyChanged()->setChecked(true);
    window.chooseAction(ReconcileAction::Skip);
    // Every field of a deletion has its original value: all rows stay.
    EXPECT_GT(window.grid()->rowCount(), 1);
    // This Insert error has no row set. With only changed rows shown, the grid holds a single "<No
    // Records>" row.
    ReconcileError nothing;
    nothing.kind = UpdateKind::Insert;
    window.present(*records, nothing);
    window.onlyChanged()->setChecked(true);
    ASSERT_EQ(window.grid()->rowCount(), 1);
    EXPECT_EQ(window.grid()->item(0, 0)->text(), "<No Records>");
}

// With KIVO_SCREENSHOTS set to a folder, the dialog is saved there as a picture (scripts/screenshots.sh).
TEST_F(ReconcileWindowTest, Screenshots) {
    const QString folder = qEnvironmentVariable("KIVO_SCREENSHOTS");
    // The test is skipped unless the variable names a folder. mkpath creates the folder when it is
    // missing, before the picture is saved.
    if (folder.isEmpty()) GTEST_SKIP() << "KIVO_SCREENSHOTS not set";
    serverChangedTitle();
    ReconcileWindow window;
    window.present(*records, error);
    window.show();
    QDir().mkpath(folder);
    window.grab().save(folder + "/reconcile-dialog.png");
}

} // namespace
} // namespace kivo::testing
