// The team main window's record and tree commands offscreen against a real server, reached as the user
// reaches them: grid rows dragged onto the tree, text dragged onto the grid, and the keys of the grid and
// the tree.
#include "client/tree/kivo_clipboard.h"
#include "client/tree/multi_tree.h"
#include "client/tree/qt/node_tree_model.h"
#include "team_window_fixture.h"

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <algorithm>

namespace kivo::testing {
namespace {

// Fixture for the command tests: static helpers that drive a Session as a user would, so each test
// needs only a window opened on a catalogue and the helpers below.
class TeamWindowCommands : public TeamWindow {
protected:
    // A drag from elsewhere enters the widget at pos, moves there and is dropped, as Qt delivers it: the
    // drop reaches only a widget that accepted the drag when it entered. Whether the drop was taken.
    static bool dragAndDrop(QWidget* widget, const QPoint& pos, const QMimeData& data,
                            Qt::DropActions actions, Qt::KeyboardModifiers modifiers) {
        QDragEnterEvent enter(pos, actions, &data, Qt::LeftButton, modifiers);
        QApplication::sendEvent(widget, &enter);
        // Without an accepted enter no move or drop is sent at all, as with a real drag that the
        // widget turned away.
        if (!enter.isAccepted()) return false;
        QDragMoveEvent move(pos, actions, &data, Qt::LeftButton, modifiers);
        QApplication::sendEvent(widget, &move);
        QDropEvent drop(QPointF(pos), actions, &data, Qt::LeftButton, modifiers);
        QApplication::sendEvent(widget, &drop);
        return drop.isAccepted();
    }
    // Enter on the catalogue's row in the list, and the idle update that follows.
    static void open(Session& s, int kdb) {
        s.openFromList(kdb);
        s.window->idleUpdate();
    }
    // The middle of the node's row in the tree's viewport, scrolled into view.
    static QPoint pointOn(Session& s, TreeNode* node) {
        CatalogueTreeView* tree = s.window->treeView();
        const QModelIndex index = tree->nodeModel()->indexOf(node);
        // Scrolling first, then letting posted events run, makes visualRect give the row's place
        // after the scroll; otherwise the point could lie outside the viewport.
        tree->scrollTo(index);
        QApplication::processEvents();
        return tree->visualRect(index).center();
    }
    // Makes the first row the grid's current row and selects the others with it.
    static void selectRows(Session& s, const std::vector<int>& rows) {
        QTableView* grid = s.window->recordGrid();
        // The current index is set before the loop so that the rows selected afterwards with the
        // Select flag are added to it, not replaced by it; rows must not be empty, since front()
        // is read.
        grid->setCurrentIndex(grid->model()->index(rows.front(), 2));
        for (int row : rows)
            grid->selectionModel()->select(grid->model()->index(row, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    static std::int32_t idAt(Session& s, int row) {
        // Reads the ID of the row at a 0-based grid position and narrows it to 32 bits, the width
        // the tests compare node values and record ids in.
        return static_cast<std::int32_t>(s.records().rowAt(row).value("ID").toInt());
    }
    // Returns whether a record with that ID exists and, as the tests use it, makes that record
    // current, so value() and recNo() read it afterwards.
    static bool locate(Session& s, std::int64_t id) { return s.records().locate("ID", {Value(id)}); }
    // A category of the catalogue's tree with record leaves among its children.
    static TreeNode* categoryWithRecords(Session& s) {
        // Walks the tree in pre-order, skips the first node and returns the first category whose
        // first child is a record leaf; it returns null when the tree has none.
        for (TreeNode* n = s.c().nodes().first(); n; n = s.c().nodes().nextInPreOrder(n))
            if (n != s.c().nodes().first() && !isRecordNode(n) && n->hasChildren() &&
                isRecordNode(n->firstChild()))
                return n;
        return nullptr;
    }
    // The in-place editor open on the view's current item, if any.
    static QWidget* editorOf(QAbstractItemView* view) { return view->indexWidget(view->currentIndex()); }
    // Panel 2 is where the window writes its warnings, such as a command refused for lack of
    // rights.
    static std::string rightPanel(Session& s) { return s.window->statusLine().panelText(2).toStdString(); }
};

// Two rows of the grid dragged onto a category: plain, they are hung there; with Ctrl, copies are; with
// Shift, copies are and the rows are deleted.
TEST_F(TeamWindowCommands, GridRowsDroppedOnATreeCategoryAreHungCopiedOrMovedByTheModifiers) {
    Session anna(*this, clientDir.path() + "/anna", "anna");
    open(anna, 3);
    ASSERT_EQ(anna.client.dm->currentCatalogue(), 3);
    struct Case {
        const char* name;
        Qt::KeyboardModifiers modifiers;
        bool newRecords, sourcesStay;
    };
    // Shared by all three cases, so each case takes rows further down the grid than the case
    // before it and never reuses a row.
    int row = 0;
    for (const Case& c :
         {Case{"hang", Qt::NoModifier, false, true}, Case{"copy", Qt::ControlModifier, true, true},
          Case{"move", Qt::ShiftModifier, true, false}}) {
        SCOPED_TRACE(c.name);
        TreeNode* target = categoryWithRecords(anna);
        ASSERT_NE(target, nullptr);
        // Two rows not yet hung in the target.
        std::vector<std::int32_t> sources;
        // Skips rows whose ID is already a child of the target; for example, if rows 0 and 1 are
        // hung there, rows 2 and 3 become the sources.
        for (; sources.size() < 2 && row < anna.records().recordCount(); ++row) {
            const std::int32_t id = idAt(anna, row);
            bool inTarget = false;
            for (int i = 0; i < target->childCount(); ++i)
                inTarget = inTarget || target->child(i)->value() == id;
            if (!inTarget) sources.push_back(id);
        }
        ASSERT_EQ(sources.size(), 2u);
        std::vector<std::string> titles;
        std::vector<int> rows;
        for (std::int32_t id : sources) {
            ASSERT_TRUE(locate(anna, id));
            titles.push_back(anna.records().value("TOPIC").toString());
            // recNo is 1-based after locate, so 1 is subtracted to get the grid row that
            // selectRows expects.
            rows.push_back(anna.records().recNo() - 1);
        }
        std::sort(titles.begin(), titles.end());
        selectRows(anna, rows);
        // selectRows made the first source the grid's current row, so it must also be the
        // catalogue's current record before the drag.
        ASSERT_EQ(anna.c().currentRecordId(), sources.front());
        const int recordCount = anna.records().recordCount();
        const int children = target->childCount();
        QTableView* grid = anna.window->recordGrid();
        std::unique_ptr<QMimeData> data(
            anna.window->recordModel()->mimeData(grid->selectionModel()->selectedIndexes()));
        ASSERT_TRUE(data->hasFormat(RecordGridModel::recordsMimeType));

        EXPECT_TRUE(dragAndDrop(anna.window->treeView()->viewport(), pointOn(anna, target), *data,
                                anna.window->recordModel()->supportedDragActions(), c.modifiers));
        // The dropped leaves are inserted at the front of the category, so children 0 and 1 are
        // the two just hung.
        ASSERT_EQ(target->childCount(), children + 2);
        std::vector<std::int64_t> hung{target->child(0)->value(), target->child(1)->value()};
        std::vector<std::string> hungTitles{target->child(0)->text(), target->child(1)->text()};
        std::sort(hungTitles.begin(), hungTitles.end());
        EXPECT_EQ(hungTitles, titles);
        for (std::int64_t id : hung) {
            // A plain drop hangs the source records themselves; Ctrl and Shift hang new records,
            // so none of the hung ids may be a source.
            const bool isSource = std::count(sources.begin(), sources.end(), id) == 1;
            EXPECT_EQ(isSource, !c.newRecords) << id;
            EXPECT_TRUE(locate(anna, id)) << id;
        }
        for (std::int32_t id : sources)
            EXPECT_EQ(locate(anna, id), c.sourcesStay) << id;
        // hang adds 0 records; copy adds 2; move adds 2 and deletes the 2 sources, so the count is
        // unchanged.
        EXPECT_EQ(anna.records().recordCount(), recordCount + (c.newRecords && c.sourcesStay ? 2 : 0));
    }
    // Checked once after all three cases, so no case may have raised a message box.
    EXPECT_TRUE(feedback.boxes.empty());
}

// Each line below the header is a record; a leading empty cell keeps the columns in place.
TEST_F(TeamWindowCommands, TabSeparatedTextDroppedOnTheGridBecomesRecords) {
    Session anna(*this, clientDir.path() + "/anna", "anna");
    open(anna, 3);
    ASSERT_EQ(anna.client.dm->currentCatalogue(), 3);
    QTableView* grid = anna.window->recordGrid();
    QMimeData text;
    // The header names the fields. The second data line starts with a tab, so its empty note stays
    // in NOTEDUEDATE and the title stays in TOPIC.
    text.setText("NOTEDUEDATE\tTOPIC\r\n"
                 "a note\tImported with a note\r\n"
                 "\tImported without a note\r\n");
    const int rows = anna.records().recordCount();
    EXPECT_TRUE(dragAndDrop(grid->viewport(), grid->viewport()->rect().center(), text, Qt::CopyAction,
                            Qt::NoModifier));
    EXPECT_EQ(anna.records().recordCount(), rows + 2);
    struct Expected {
        const char* title;
        const char* note;
    };
    for (const Expected& e :
         {Expected{"Imported with a note", "a note"}, Expected{"Imported without a note", ""}}) {
        SCOPED_TRACE(e.title);
        ASSERT_TRUE(anna.records().locate("TOPIC", {Value(std::string(e.title))}));
        EXPECT_EQ(anna.records().value("NOTEDUEDATE").toString(), e.note);
        // Imported records belong to the catalogue that is open.
        EXPECT_EQ(anna.records().value("KDB_ID").toInt(), 3);
    }
    // The import is only pending; nothing has been saved to the server.
    EXPECT_TRUE(anna.c().pendingChanges());
}

TEST_F(TeamWindowCommands, InsertInTheGridMakesARecordAndDeleteDeletesItOnceTheQuestionIsAnswered) {
    Session anna(*this, clientDir.path() + "/anna", "anna");
    open(anna, 3);
    ASSERT_EQ(anna.client.dm->currentCatalogue(), 3);
    QTableView* grid = anna.window->recordGrid();
    const int rows = anna.records().recordCount();
    QTest::keyClick(grid, Qt::Key_Insert);
    ASSERT_EQ(anna.records().recordCount(), rows + 1);
    const std::int32_t made = anna.c().currentRecordId();
    EXPECT_EQ(anna.records().value("ID").toInt(), made);
    // Insert opens the editor on the new row at once.
    QWidget* editor = editorOf(grid); // the title is typed at once
    ASSERT_NE(editor, nullptr);
    // Escape closes the editor without dropping the new record, as the next two checks show.
    QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_EQ(editorOf(grid), nullptr);
    ASSERT_EQ(anna.records().recordCount(), rows + 1);

    // Answering No must leave the record in place, and the question is asked exactly once.
    anna.answer = Answer::No;
    QTest::keyClick(grid, Qt::Key_Delete);
    ASSERT_EQ(anna.asked, std::vector<std::string>{"Delete record(s)?"});
    EXPECT_TRUE(locate(anna, made));

    anna.answer = Answer::Yes;
    QTest::keyClick(grid, Qt::Key_Delete);
    // The second Delete asks again, and this time the record goes.
    EXPECT_EQ(anna.asked.size(), 2u);
    EXPECT_FALSE(locate(anna, made));
    EXPECT_EQ(anna.records().recordCount(), rows);
}

TEST_F(TeamWindowCommands, CtrlCAndCtrlVInTheGridCopyAndPasteTheSelectedRecords) {
    Session anna(*this, clientDir.path() + "/anna", "anna");
    open(anna, 3);
    ASSERT_EQ(anna.client.dm->currentCatalogue(), 3);
    QTableView* grid = anna.window->recordGrid();
    // The IDs present before the paste; any ID outside this list afterwards belongs to a pasted
    // record.
    std::vector<std::int32_t> before;
    for (int row = 0; row < anna.records().recordCount(); ++row)
        before.push_back(idAt(anna, row));
    std::vector<std::string> titles{anna.records().rowAt(3).value("TOPIC").toString(),
                                    anna.records().rowAt(5).value("TOPIC").toString()};
    // Sorted here and below because the order in which pasted rows appear is not checked.
    std::sort(titles.begin(), titles.end());
    selectRows(anna, {3, 5});

    QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(anna.c().clipboard().mode(), KivoClipboard::Mode::Records);
    // Copying alone adds no record.
    EXPECT_EQ(anna.records().recordCount(), static_cast<int>(before.size()));
    QTest::keyClick(grid, Qt::Key_V, Qt::ControlModifier);
    ASSERT_EQ(anna.records().recordCount(), static_cast<int>(before.size()) + 2);
    std::vector<std::string> pasted;
    for (int row = 0; row < anna.records().recordCount(); ++row)
        if (std::find(before.begin(), before.end(), idAt(anna, row)) == before.end())
            pasted.push_back(anna.records().rowAt(row).value("TOPIC").toString());
    std::sort(pasted.begin(), pasted.end());
    EXPECT_EQ(pasted, titles);
}

TEST_F(TeamWindowCommands, F2RenamesOnlyWithTheRightsAndCtrlUpMovesARecordLeaf) {
    {
        Session carl(*this, clientDir.path() + "/carl", "carl");
        open(carl, 3);
        ASSERT_EQ(carl.client.dm->currentCatalogue(), 3);
        CatalogueTreeView* tree = carl.window->treeView();
        TreeNode* category = categoryWithRecords(carl);
        ASSERT_NE(category, nullptr);
        carl.selectNode(category);
        ASSERT_EQ(tree->currentIndex(), tree->nodeModel()->indexOf(category));
        // carl has no rights to rename, so F2 opens no editor and only the right-hand panel warns.
        QTest::keyClick(tree, Qt::Key_F2);
        EXPECT_EQ(editorOf(tree), nullptr);
        EXPECT_EQ(rightPanel(carl), "WARNING: Function not allowed in this context");
    }

    Session anna(*this, clientDir.path() + "/anna", "anna");
    open(anna, 3);
    CatalogueTreeView* tree = anna.window->treeView();
    TreeNode* leaf = nullptr;
    // A record leaf whose previous sibling is also a record leaf, so Ctrl+Up has a record leaf to
    // move past.
    for (TreeNode* n = anna.c().nodes().first(); n && !leaf; n = anna.c().nodes().nextInPreOrder(n))
        if (isRecordNode(n) && isRecordNode(n->prevSibling())) leaf = n;
    ASSERT_NE(leaf, nullptr);
    TreeNode* above = leaf->prevSibling();
    const int index = leaf->index();
    anna.selectNode(leaf);
    QTest::keyClick(tree, Qt::Key_Up, Qt::ControlModifier);
    // The leaf swaps places with the sibling above it, and both the tree's selection and the
    // view's current index follow it.
    EXPECT_EQ(leaf->index(), index - 1);
    EXPECT_EQ(leaf->nextSibling(), above);
    EXPECT_EQ(anna.c().nodes().selected(), leaf);
    EXPECT_EQ(tree->currentIndex(), tree->nodeModel()->indexOf(leaf));

    QTest::keyClick(tree, Qt::Key_F2);
    QWidget* editor = editorOf(tree);
    ASSERT_NE(editor, nullptr);
    // Escape closes anna's editor without renaming.
    QTest::keyClick(editor, Qt::Key_Escape);
}

} // namespace
} // namespace kivo::testing
