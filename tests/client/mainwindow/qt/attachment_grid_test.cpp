// The attachment grid of the team window offscreen against a real server, used as a user uses it: files
// and addresses dropped from other programs, a tree record dropped as a record link, the order changed with
// Ctrl+Down, Delete with its question, "Find" and saving to the server.
#include "client/attachments/indicator.h"
#include "client/mainwindow/attachment_commands.h"
#include "client/mainwindow/qt/attachment_grid.h"
#include "client/tree/qt/node_tree_model.h"
#include "team_window_fixture.h"

#include <QApplication>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>
#include <fstream>

namespace kivo::testing {
namespace {

// Runs the team window offscreen against a real server. Each Session stands for one user with an
// own client folder, and `files` is a temporary folder for the files the tests drop.
class TeamWindowAttachments : public TeamWindow {
protected:
    // Sends a drag-enter and then a drop at (10, 10), offering copy and link. If the widget
    // refuses the enter, no drop is sent and false comes back, just as a refused drag never drops.
    static bool dropOn(QWidget* widget, const QMimeData& data,
                       Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        const QPoint pos(10, 10);
        QDragEnterEvent enter(pos, Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, modifiers);
        QApplication::sendEvent(widget, &enter);
        if (!enter.isAccepted()) return false;
        QDropEvent drop(QPointF(pos), Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, modifiers);
        QApplication::sendEvent(widget, &drop);
        return drop.isAccepted();
    }
    static void open(Session& s, int kdb) {
        s.openFromList(kdb);
        s.window->idleUpdate();
    }
    // The FILENAME of every attachment row in table order, so tests can compare the order after
    // rows are moved.
    static std::vector<std::string> fileNames(Session& s) {
        std::vector<std::string> names;
        Dataset& a = s.client.dm->attachmentTable();
        for (int i = 0; i < a.recordCount(); ++i)
            names.push_back(a.rowAt(i).value("FILENAME").toString());
        return names;
    }
    static std::string rightPanel(Session& s) { return s.window->statusLine().panelText(2).toStdString(); }

    QTemporaryDir files;
    // Writes the file's own name as its content and returns the full path inside the temporary
    // folder.
    std::string file(const char* name) {
        const std::string path = files.path().toStdString() + "/" + name;
        std::ofstream(path) << name;
        return path;
    }
};

TEST_F(TeamWindowAttachments, DroppedFilesAndAddressesAreAttachedOrderedDeletedAndSaved) {
    Session anna(*this, clientDir.path() + "/anna", "anna");
    open(anna, 3);
    ASSERT_EQ(anna.client.dm->currentCatalogue(), 3);
    AttachmentGrid* grid = anna.window->attachmentGrid();
    const std::int32_t record = anna.c().currentRecordId();
    const int before = grid->model()->rowCount();

    // Two local files are dropped as URLs in one drop and a web address in a second drop. The
    // three new rows keep that order, and the address is stored without its scheme.
    QMimeData dropped;
    dropped.setUrls({QUrl::fromLocalFile(QString::fromStdString(file("Plan.odt"))),
                     QUrl::fromLocalFile(QString::fromStdString(file("Notes.txt")))});
    ASSERT_TRUE(dropOn(grid->viewport(), dropped));
    QMimeData address;
    address.setUrls({QUrl("https://example.org/Wiki/Page")});
    ASSERT_TRUE(dropOn(grid->viewport(), address));
    ASSERT_EQ(grid->model()->rowCount(), before + 3);
    std::vector<std::string> names = fileNames(anna);
    EXPECT_EQ(std::vector<std::string>(names.end() - 3, names.end()),
              (std::vector<std::string>{"Plan.odt", "Notes.txt", "example.org/Wiki/Page"}));
    Dataset& a = anna.client.dm->attachmentTable();
    // After the drops, the current attachment row is the address, and it is left unchecked.
    EXPECT_EQ(a.value("AMPEL").toInt(), indicator::Unchecked); // the address, current after the drop
    const int rows = grid->model()->rowCount();
    // A file row gets a type name; an address row gets none.
    EXPECT_FALSE(grid->typeNameOf(rows - 3).isEmpty()); // Plan.odt: a text document
    EXPECT_TRUE(grid->typeNameOf(rows - 1).isEmpty());  // a web address

    // Ctrl+Up moves the address one place up; Ctrl+Down on the last row changes nothing.
    grid->setFocus();
    // Ctrl+Up moves the current row, the address, above Notes.txt, which leaves Notes.txt as the
    // last row.
    QTest::keyClick(grid, Qt::Key_Up, Qt::ControlModifier);
    names = fileNames(anna);
    EXPECT_EQ(std::vector<std::string>(names.end() - 2, names.end()),
              (std::vector<std::string>{"example.org/Wiki/Page", "Notes.txt"}));
    // Making the last row current before Ctrl+Down checks the edge case: a row cannot move below
    // the end.
    a.last();
    QTest::keyClick(grid, Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(fileNames(anna), names);

    // Delete asks first; No keeps the row, Yes removes it; Ctrl+Delete does nothing.
    a.last();
    anna.answer = Answer::No;
    QTest::keyClick(grid, Qt::Key_Delete);
    ASSERT_EQ(anna.asked.size(), 1u);
    EXPECT_EQ(anna.asked.back(), tr(Msg::strrstrDeleteQuestion));
    EXPECT_EQ(grid->model()->rowCount(), before + 3);
    // Ctrl+Delete neither asks nor deletes, so the question count stays at 1.
    QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(anna.asked.size(), 1u);
    anna.answer = Answer::Yes;
    QTest::keyClick(grid, Qt::Key_Delete);
    EXPECT_EQ(grid->model()->rowCount(), before + 2);

    ASSERT_TRUE(anna.c().save());
    // Another user sees the saved attachments of the record.
    Session bert(*this, clientDir.path() + "/bert", "bert");
    open(bert, 3);
    ASSERT_TRUE(bert.client.dm->locateRecord(record));
    const std::vector<std::string> seen = fileNames(bert);
    EXPECT_NE(std::find(seen.begin(), seen.end(), "Plan.odt"), seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(), "example.org/Wiki/Page"), seen.end());
    EXPECT_EQ(std::find(seen.begin(), seen.end(), "Notes.txt"), seen.end());
    EXPECT_TRUE(feedback.boxes.empty());
}

TEST_F(TeamWindowAttachments, ATreeRecordDroppedOnTheGridBecomesARecordLinkThatFindFollows) {
    Session anna(*this, clientDir.path() + "/anna", "anna");
    open(anna, 3);
    TreeNode* leaf = anna.firstRecordLeaf();
    ASSERT_NE(leaf, nullptr);
    const auto linked = static_cast<std::int32_t>(leaf->value());
    // The current record is another one than the leaf's.
    Dataset& records = anna.records();
    // Skips rows whose ID equals the leaf's record, so the current record differs from the linked
    // one; the assertion then checks this.
    for (records.first(); !records.eof() && records.value("ID").toInt() == linked;)
        records.next();
    const std::int32_t current = anna.c().currentRecordId();
    ASSERT_NE(current, linked);
    records.locate("ID", {Value(current)});

    CatalogueTreeView* tree = anna.window->treeView();
    // The drop data is produced by the tree model for the leaf, as a real drag from the tree would
    // produce it. The test owns it through the unique_ptr.
    std::unique_ptr<QMimeData> data(tree->nodeModel()->mimeData({tree->nodeModel()->indexOf(leaf)}));
    AttachmentGrid* grid = anna.window->attachmentGrid();
    ASSERT_TRUE(dropOn(grid->viewport(), *data));
    Dataset& a = anna.client.dm->attachmentTable();
    // The link stores "#" plus the record id as its file name and the leaf's text as its note.
    EXPECT_EQ(a.value("FILENAME").toString(), "#" + std::to_string(linked));
    EXPECT_EQ(a.value("NOTE").toString(), leaf->text());

    // Opening the link moves to the linked record; Find shows the records that use an attachment.
    anna.window->attachmentCommands().open();
    EXPECT_EQ(anna.client.dm->currentRecordId(), linked);
    // Returns to the first record before Find, so Find starts from the record that holds the link.
    records.locate("ID", {Value(current)});
    anna.window->action("actAttmFind")->trigger();
    // Find keeps that record current and narrows the records down to the single one using the
    // attachment.
    EXPECT_EQ(anna.client.dm->currentRecordId(), current);
    EXPECT_EQ(records.recordCount(), 1);
    EXPECT_TRUE(feedback.boxes.empty());
}

TEST_F(TeamWindowAttachments, AMailDroppedOnTheGridIsKeptAsAFileInTheChosenFolder) {
    Session anna(*this, clientDir.path() + "/anna", "anna");
    open(anna, 3);
    std::vector<std::string> offered;
    // Records each start folder the window offers and answers with the temporary folder, so the
    // test can check there was exactly one folder question.
    anna.window->answerFolder = [&](const std::string& start) {
        offered.push_back(start);
        return files.path().toStdString();
    };
    QMimeData mail;
    mail.setData("message/rfc822", "From: Ben <ben@example.org>\r\nSubject: Minutes: March\r\n"
                                   "Date: Tue, 8 Dec 2026 09:00:00 +0100\r\n\r\nThe minutes.\r\n");
    ASSERT_TRUE(dropOn(anna.window->attachmentGrid()->viewport(), mail));
    EXPECT_EQ(offered.size(), 1u);
    Dataset& a = anna.client.dm->attachmentTable();
    // The file name comes from the subject with the colon removed: "Minutes: March" becomes
    // "Minutes March.eml".
    EXPECT_EQ(a.value("FILENAME").toString(), "Minutes March.eml");
    EXPECT_EQ(a.value("NOTE").toString(), "Msg: Ben <ben@example.org>, Tue,");
    EXPECT_TRUE(QFile::exists(files.path() + "/Minutes March.eml"));
    EXPECT_TRUE(feedback.boxes.empty());
}

} // namespace
} // namespace kivo::testing
