/*
 * Checks Dataset::reconcile, which goes through a list of ReconcileError entries, asks the
 * onReconcileError handler for an action on each one, and then keeps, drops, corrects or replaces
 * the pending change named in it. The Reconcile fixture builds a table with three pending changes.
 * errorFor builds an error aimed at one of those changes, and nameOf reads a row's NAME
 * afterwards. The result reports whether processing was aborted and how many changes were kept or
 * dropped.
 */
#include "common/dataset.h"

#include <gtest/gtest.h>

namespace kivo {
namespace {

// A table with three pending changes: row 1 modified, row 2 deleted, row 4 inserted.
class Reconcile : public ::testing::Test {
protected:
    // Declared before ds because members are initialised in declaration order, and initialising ds
    // calls reset(), which assigns owner.
    std::unique_ptr<Dataset> owner;
    Dataset& ds = reset();
    // Replaces the dataset, so a test that resets must use the returned reference. ds stays bound
    // to the first dataset, while errorFor and nameOf follow owner.
    Dataset& reset() {
        owner = std::make_unique<Dataset>("T");
        Dataset& d = *owner;
        fill(d);
        return d;
    }
    void fill(Dataset& d) {
        d.addField(FieldDef::integer("ID", true));
        d.addField(FieldDef::string("NAME", 20));
        // Logging is off while rows 1 to 3 are added, so they are baseline and the edit, delete
        // and insert below make exactly 3 pending changes.
        d.setLogChanges(false);
        for (int id : {1, 2, 3})
            add(d, id, "row " + std::to_string(id));
        d.setLogChanges(true);
        ASSERT_TRUE(d.locate("ID", {1}));
        d.edit();
        d.setValue("NAME", "mine");
        d.post();
        ASSERT_TRUE(d.locate("ID", {2}));
        d.deleteRecord();
        add(d, 4, "new");
    }
    static void add(Dataset& d, int id, const std::string& name) {
        d.append();
        d.setValue("ID", id);
        d.setValue("NAME", name);
        d.post();
    }
    // Builds an error with code 7 and two empty lists for the first pending change of that kind,
    // taking its row from the log entry.
    ReconcileError errorFor(UpdateKind kind) {
        for (const auto& d : owner->delta())
            if (d.kind == kind) return ReconcileError{d.row, kind, 7, "refused", {}, {}};
        ADD_FAILURE() << "no change of that kind";
        return {};
    }
    // Moves the cursor with locate. It returns "<gone>" when no row has that ID.
    std::string nameOf(int id) {
        return owner->locate("ID", {id}) ? owner->value("NAME").toString() : "<gone>";
    }
};

TEST_F(Reconcile, EachActionKeepsOrDropsTheChange) {
    struct Case {
        ReconcileAction action;
        int pendingAfter;
        const char* nameOfRow1;
    };
    // Skip and Abort keep all 3 changes and the edited name. Cancel drops the modify, leaving 2
    // changes and the name restored to "row 1".
    for (const auto& c : {Case{ReconcileAction::Skip, 3, "mine"}, Case{ReconcileAction::Cancel, 2, "row 1"},
                          Case{ReconcileAction::Abort, 3, "mine"}}) {
        Dataset& t = reset();
        SCOPED_TRACE(static_cast<int>(c.action));
        t.onReconcileError = [&](Dataset&, ReconcileError& e) {
            EXPECT_EQ(e.code, 7);
            return c.action;
        };
        const auto result = t.reconcile({errorFor(UpdateKind::Modify)});
        EXPECT_EQ(t.changeCount(), c.pendingAfter);
        EXPECT_EQ(nameOf(1), c.nameOfRow1);
        EXPECT_EQ(result.aborted, c.action == ReconcileAction::Abort);
    }
}

// Abort on the first error stops processing: the handler is asked once, yet both errors count as
// kept and all 3 changes stay pending.
TEST_F(Reconcile, AbortLeavesTheRestUntouched) {
    int asked = 0;
    ds.onReconcileError = [&](Dataset&, ReconcileError&) {
        ++asked;
        return ReconcileAction::Abort;
    };
    const auto result = ds.reconcile({errorFor(UpdateKind::Insert), errorFor(UpdateKind::Delete)});
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(result.aborted);
    EXPECT_EQ(result.kept, 2);
    EXPECT_EQ(ds.changeCount(), 3);
}

// Cancelling a delete restores row 2 with its original name, and cancelling an insert removes row
// 4, leaving only the modify of row 1.
TEST_F(Reconcile, CancelBringsADeletedRowBackAndDropsAnInsertedOne) {
    ds.onReconcileError = [](Dataset&, ReconcileError&) { return ReconcileAction::Cancel; };
    const auto result = ds.reconcile({errorFor(UpdateKind::Delete), errorFor(UpdateKind::Insert)});
    EXPECT_EQ(result.dropped, 2);
    EXPECT_EQ(nameOf(2), "row 2");
    EXPECT_EQ(nameOf(4), "<gone>");
    EXPECT_EQ(ds.changeCount(), 1);
}

// The handler adds (column index, value) pairs to corrections. The row takes the new value while
// the change stays pending with its original "row 1".
TEST_F(Reconcile, CorrectWritesTheHandlersValuesAndKeepsTheChange) {
    ds.onReconcileError = [&](Dataset& d, ReconcileError& e) {
        e.corrections.emplace_back(d.fieldIndex("NAME"), Value("corrected"));
        return ReconcileAction::Correct;
    };
    ds.reconcile({errorFor(UpdateKind::Modify)});
    EXPECT_EQ(nameOf(1), "corrected");
    EXPECT_EQ(ds.changeCount(), 3);
    const auto d = ds.delta();
    EXPECT_EQ(d.front().original[1].toString(), "row 1");
}

// The server values are listed in column order, ID then NAME. Merge keeps the current "mine" but
// makes "theirs" the original. Refresh then writes "theirs" into the row and drops the change, so
// 3 pending become 2.
TEST_F(Reconcile, RefreshTakesTheServersRowAndMergeTakesItAsOriginal) {
    auto error = errorFor(UpdateKind::Modify);
    error.serverValues = {Value(1), Value("theirs")};
    ds.onReconcileError = [](Dataset&, ReconcileError&) { return ReconcileAction::Merge; };
    ds.reconcile({error});
    EXPECT_EQ(nameOf(1), "mine");
    EXPECT_EQ(ds.delta().front().original[1].toString(), "theirs");

    ds.onReconcileError = [](Dataset&, ReconcileError&) { return ReconcileAction::Refresh; };
    ds.reconcile({error});
    EXPECT_EQ(nameOf(1), "theirs");
    EXPECT_EQ(ds.changeCount(), 2);
}

// With no handler set, every refused change counts as kept and stays pending.
TEST_F(Reconcile, WithoutAHandlerRefusedChangesStayPending) {
    const auto result = ds.reconcile({errorFor(UpdateKind::Modify), errorFor(UpdateKind::Delete)});
    EXPECT_EQ(result.kept, 2);
    EXPECT_EQ(ds.changeCount(), 3);
}

} // namespace
} // namespace kivo
