// The team main window offscreen against a real server: the catalogue list, opening a catalogue, the
// tree and the grid in step, editing and saving, rights, a second client, a lost server.
#include "client/app/qt/help_window.h"
#include "client/mainwindow/attachment_commands.h"
#include "client/mainwindow/qt/go_offline_window.h"
#include "client/mainwindow/qt/mapper_dialog.h"
#include "client/mainwindow/qt/reconciler_window.h"
#include "client/memo/memo_codec.h"
#include "team_window_fixture.h"

#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTableWidget>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>

namespace kivo::testing {
namespace {

TEST_F(TeamWindow, OpensACatalogueWalksItsTreeEditsATitleAndSavesIt) {
    Session anna(*this, clientDir.path() + "/anna", "anna");
    TeamMainWindow& w = *anna.window;
    EXPECT_EQ(w.objectName(), "frmMainTeam");
    for (const char* name : {"trvItemTree", "DBG_Records", "RxDBRichEdit_Memo", "DBG_Attachments",
                             "StatusLine", "tbrMain", "tbrMain2", "tbarTreeView", "tbarRecords", "pnlDSEdit",
                             "pnlTreeView", "pnlListView", "btnCatalogue", "btnOnOffLine", "DBN_Records"})
        EXPECT_NE(w.findChild<QObject*>(name), nullptr) << name;
    EXPECT_EQ(w.windowTitle().toStdString(), "Catalogue of KIVO! DBs");
    EXPECT_EQ(w.recordGrid()->model()->rowCount(), 2);
    w.idleUpdate();
    EXPECT_FALSE(w.action("actBackToCatalogue")->isEnabled());
    EXPECT_TRUE(w.action("actToggleOnOffLine")->isEnabled());

    anna.openFromList(3);
    EXPECT_EQ(anna.client.dm->currentCatalogue(), 3);
    EXPECT_EQ(w.windowTitle().toStdString(), "Katalog 3");
    EXPECT_EQ(w.recordGrid()->model()->rowCount(), 120);
    EXPECT_FALSE(anna.c().nodes().empty());
    w.idleUpdate();
    EXPECT_TRUE(w.action("actBackToCatalogue")->isEnabled());
    EXPECT_FALSE(w.action("actToggleOnOffLine")->isEnabled());

    // A category leaves the record where it is; a record leaf moves the grid to its record.
    const auto before = anna.records().value("ID").toInt();
    anna.selectNode(anna.c().nodes().first());
    EXPECT_EQ(anna.records().value("ID").toInt(), before);
    TreeNode* leaf = anna.firstRecordLeaf();
    ASSERT_NE(leaf, nullptr);
    anna.selectNode(leaf);
    EXPECT_EQ(anna.records().value("ID").toInt(), leaf->value());
    EXPECT_EQ(w.recordGrid()->currentIndex().row(), anna.records().recNo() - 1);
    EXPECT_TRUE(w.recordGrid()->selectionModel()->isRowSelected(anna.records().recNo() - 1));

    // A title typed into the grid renames the record's leaves; saving sends it.
    auto* model = w.recordModel();
    const QModelIndex topic = model->index(anna.records().recNo() - 1, model->columnOf("TOPIC"));
    ASSERT_TRUE(model->setData(topic, "Edited in the grid"));
    EXPECT_EQ(leaf->text(), "Edited in the grid");
    EXPECT_TRUE(anna.c().pendingChanges());
    w.action("actSaveKDB")->trigger();
    EXPECT_FALSE(anna.c().pendingChanges());

    w.action("actBackToCatalogue")->trigger();
    EXPECT_EQ(anna.client.dm->currentCatalogue(), 0);
    EXPECT_TRUE(anna.asked.empty()); // nothing was pending
    anna.openFromList(3);
    EXPECT_TRUE(anna.records().locate("TOPIC", {Value(std::string("Edited in the grid"))}));

    // A second client sees the edit.
    Session bert(*this, clientDir.path() + "/bert", "bert");
    bert.openFromList(3);
    EXPECT_TRUE(bert.records().locate("TOPIC", {Value(std::string("Edited in the grid"))}));
}

// A title typed into a grid cell as a user does it (any row, through the cell's editor and Enter) is
// posted once with its change date, and the grid stays on the row.
TEST_F(TeamWindow, ATitleTypedIntoAGridCellStaysOnItsRowWithItsChangeDate) {
    Session anna(*this, clientDir.path() + "/anna", "anna");
    anna.openFromList(3);
    TeamMainWindow& w = *anna.window;
    w.show();
    QTableView* grid = w.recordGrid();
    auto* model = w.recordModel();
    feedback.boxes.clear();
    for (const int row : {4, 0, 7}) {
        // The way the event loop runs it: posted events, deferred deletes and the tree's settle timer.
        auto settle = [&] {
            QApplication::processEvents();
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            static_cast<ManualTimer&>(anna.c().settleTimer()).tick();
            QApplication::processEvents();
        };
        const QModelIndex cell = model->index(row, model->columnOf("TOPIC"));
        grid->setFocus();
        const QPoint at = grid->visualRect(cell).center();
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
        settle();
        ASSERT_EQ(anna.records().recNo(), row + 1);
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, at);
        settle();
        auto* editor = grid->viewport()->findChild<QLineEdit*>();
        ASSERT_NE(editor, nullptr);
        const std::string title = "typed into row " + std::to_string(row);
        editor->selectAll();
        QTest::keyClicks(editor, QString::fromStdString(title));
        QTest::keyClick(editor, Qt::Key_Return);
        settle();
        EXPECT_EQ(anna.records().recNo(), row + 1) << title;
        EXPECT_EQ(grid->currentIndex().row(), row) << title;
        EXPECT_EQ(anna.records().value("TOPIC").toString(), title);
        EXPECT_EQ(anna.records().value("LASTCHANGEDATE").toInt(), datetime::today()) << title;
    }
    EXPECT_TRUE(feedback.boxes.empty()) << feedback.boxes.front();
    EXPECT_EQ(anna.records().changeCount(), 3); // one logged change per row
    if (const QString folder = qEnvironmentVariable("KIVO_SCREENSHOTS"); !folder.isEmpty()) {
        QDir().mkpath(folder);
        w.resize(1280, 800);
        for (const auto& [action, name] :
             {std::pair{"actLanguage2", "de"}, std::pair{"actLanguage3", "en"}}) {
            w.findChild<QAction*>(action)->trigger();
            QApplication::processEvents();
            w.grab().save(folder + "/grid-titles-typed-" + name + ".png");
        }
    }
    w.action("actSaveKDB")->trigger();
    SqliteStore store(database);
    auto rows = catalogue::createDataset(catalogue::recordTable());
    const std::vector<int> three{3};
    store.loadRows(serverTable("RECORDS"), *rows, &three);
    ASSERT_TRUE(rows->locate("TOPIC", {Value(std::string("typed into row 4"))}));
    EXPECT_EQ(rows->value("LASTCHANGEDATE").toInt(), datetime::today());
}

TEST_F(TeamWindow, AReadOnlyUserCanReadButNotEditAndDeniedCataloguesStayClosed) {
    Session carl(*this, clientDir.path() + "/carl", "carl");
    carl.openFromList(3);
    ASSERT_EQ(carl.client.dm->currentCatalogue(), 3);
    carl.window->idleUpdate();
    EXPECT_EQ(carl.c().viewPrivilege(), 2);
    EXPECT_EQ(carl.window->recordGrid()->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_TRUE(carl.window->memo()->isReadOnly());
    EXPECT_FALSE(carl.window->action("actSaveKDB")->isEnabled());
    EXPECT_FALSE(carl.window->action("actNewCategory")->isEnabled());
    const auto title = carl.records().value("TOPIC").toString();
    carl.c().memoEdited("not allowed");
    EXPECT_NE(carl.records().value("MEMO").toString(), "not allowed");
    EXPECT_EQ(carl.records().value("TOPIC").toString(), title);

    // bert has no rights on catalogue 4: it does not open.
    Session bert(*this, clientDir.path() + "/bert", "bert");
    bert.openFromList(4);
    EXPECT_EQ(bert.client.dm->currentCatalogue(), 0);
}

TEST_F(TeamWindow, ALostServerSendsTheClientOfflineAndTheCachedCatalogueStillOpens) {
    Session anna(*this, clientDir.path() + "/anna", "anna");
    anna.openFromList(3);
    ASSERT_EQ(anna.client.dm->currentCatalogue(), 3);
    const int rows = anna.window->recordGrid()->model()->rowCount();
    kill9();
    feedback.boxes.clear();
    anna.window->idleUpdate(); // the poll alone only warns
    EXPECT_TRUE(feedback.boxes.empty());
    EXPECT_TRUE(anna.client.dm->session().online);
    static_cast<ManualTimer&>(anna.client.dm->watchdog()).tick(); // the watchdog cannot reconnect
    anna.window->idleUpdate();
    // One notice, in words; the transport's own text stays in the trace.
    ASSERT_EQ(feedback.boxes.size(), 1u) << feedback.boxes.back();
    EXPECT_EQ(feedback.boxes.back(),
              "Remote KIVO! application server is unavailable!\r\nForcing Offline mode.");
    for (int panel = 0; panel < 3; ++panel)
        EXPECT_FALSE(anna.window->statusLine().panelText(panel).contains("Failed to connect"));
    EXPECT_FALSE(anna.client.dm->session().online);
    EXPECT_EQ(anna.client.dm->currentCatalogue(), 0);
    anna.window->idleUpdate();
    EXPECT_FALSE(anna.window->onOffButton()->isChecked());
    anna.openFromList(3);
    EXPECT_EQ(anna.client.dm->currentCatalogue(), 3);
    EXPECT_EQ(anna.window->recordGrid()->model()->rowCount(), rows);
}

TEST_F(TeamWindow, SwitchingTheLanguageRelabelsMenusAndCommandsAndKeepsTheCaption) {
    Session anna(*this, clientDir.path() + "/anna", "anna");
    anna.openFromList(3);
    const QString caption = anna.window->windowTitle();
    auto* file = anna.window->findChild<QMenu*>("mnuFile");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->title(), "File");
    anna.language.setLanguage(static_cast<int>(Language::German));
    EXPECT_EQ(file->title(), "Datei");
    EXPECT_EQ(anna.window->action("actSaveKDB")->text(), "Speichern");
    EXPECT_EQ(anna.window->windowTitle(), caption);
    anna.window->findChild<QAction*>("actLanguage3")->trigger();
    EXPECT_EQ(file->title(), "File");
}

// After a switch of language the panels and labels that follow the state speak the new language too.
TEST_F(TeamWindow, SwitchingTheLanguageRelabelsThePanelsAndTheCaption) {
    Session anna(*this, clientDir.path() + "/anna", "anna");
    anna.openFromList(3);
    anna.selectNode(anna.firstRecordLeaf());
    anna.window->idleUpdate();
    auto* counts = anna.window->findChild<QLabel*>("lblNrOfAttachments");
    ASSERT_NE(counts, nullptr);
    EXPECT_TRUE(counts->text().startsWith("Attachm.:"));
    anna.language.setLanguage(static_cast<int>(Language::German));
    EXPECT_TRUE(counts->text().startsWith(QString::fromUtf8("Anhänge:")));
    EXPECT_TRUE(anna.window->statusLine().panelText(0).contains("#Baum:"))
        << anna.window->statusLine().panelText(0).toStdString();
    EXPECT_EQ(anna.window->windowTitle(), "Katalog 3");
    EXPECT_EQ(anna.window->statusLine().panelText(2), "Lesen/Schreiben/Struktur");
    anna.window->action("actBackToCatalogue")->trigger();
    anna.language.setLanguage(static_cast<int>(Language::Greek));
    EXPECT_EQ(anna.window->windowTitle(), QString::fromUtf8("Κατάλογος των KIVO! DB"));
}

// At 1280 pixels wide every toolbar shows all of its commands (none hides behind an overflow button), in
// each language, and the commands have icons and tooltips with their shortcuts.
TEST_F(TeamWindow, ToolbarsShowEveryCommandAt1280PixelsWithIconsAndShortcuts) {
    Session anna(*this, clientDir.path() + "/anna", "anna");
    anna.window->resize(1280, 800);
    anna.window->show();
    anna.openFromList(3);
    for (const Language language : {Language::English, Language::German, Language::Greek}) {
        anna.language.setLanguage(static_cast<int>(language));
        QApplication::processEvents();
        for (QToolBar* bar : anna.window->findChildren<QToolBar*>()) {
            if (!bar->isVisible()) continue;
            auto* overflow = bar->findChild<QToolButton*>("qt_toolbar_ext_button");
            EXPECT_TRUE(overflow == nullptr || !overflow->isVisible())
                << bar->objectName().toStdString() << " overflows in " << languageName(language);
        }
    }
    anna.language.setLanguage(static_cast<int>(Language::English));
    QAction* save = anna.window->action("actSaveKDB");
    EXPECT_FALSE(save->icon().isNull());
    EXPECT_EQ(save->toolTip(),
              "Save (" + QKeySequence(QKeySequence::Save).toString(QKeySequence::NativeText) + ")");
}

// Without a stored placement the window takes four fifths of the screen, centred.
TEST_F(TeamWindow, AFirstStartTakesMostOfTheScreen) {
    Session anna(*this, clientDir.path() + "/anna", "anna");
    const QRect free = anna.window->screen()->availableGeometry();
    EXPECT_NEAR(anna.window->width(), free.width() * 4 / 5, 2);
    EXPECT_NEAR(anna.window->height(), free.height() * 4 / 5, 2);
    EXPECT_NEAR(anna.window->geometry().center().x(), free.center().x(), 2);
}

// The grid's columns are titled with the fields' labels in the active language, and without a stored
// layout they fit what they show, the title taking the rest of the width.
TEST_F(TeamWindow, GridColumnsHaveTheLabelsOfTheLanguageAndFitTheirContent) {
    Session anna(*this, clientDir.path() + "/anna", "anna");
    anna.window->resize(1280, 800);
    anna.openFromList(3);
    QTableView* grid = anna.window->recordGrid();
    auto* model = grid->model();
    const auto titles = [&] {
        QStringList all;
        for (int c = 0; c < model->columnCount(); ++c)
            all << model->headerData(c, Qt::Horizontal).toString().remove(QString::fromUtf8(" \u25B2"));
        return all;
    };
    EXPECT_EQ(titles(), (QStringList{"DB", "ID", "Title", "Status", "Due date", "Note", "created",
                                     "Originator", "last change"}));
    anna.window->idleUpdate(); // the first catalogue shown fits the columns
    anna.language.setLanguage(static_cast<int>(Language::German));
    EXPECT_EQ(titles().at(2), "Titel");
    EXPECT_EQ(titles().at(8), QString::fromUtf8("letzte Änderung"));
    int title = 0, others = 0;
    for (int c = 0; c < model->columnCount(); ++c) {
        if (c == 2)
            title = grid->columnWidth(c);
        else
            others = std::max(others, grid->columnWidth(c));
    }
    EXPECT_GT(title, others);             // the title takes the width that is left
    EXPECT_LT(grid->columnWidth(0), 100); // a short number column is narrow
    int all = 0;
    for (int c = 0; c < model->columnCount(); ++c)
        all += grid->columnWidth(c);
    EXPECT_LE(all, grid->viewport()->width()); // every column in sight without scrolling
}

// Go Offline on the catalogue list opens the dialog; a catalogue dragged in from the list joins the cache,
// and the dialog's button takes the client offline.
TEST_F(TeamWindow, GoOfflineThroughTheDialogWithACatalogueDraggedIn) {
    Session anna(*this, clientDir.path() + "/anna", "anna");
    anna.openFromList(3);
    anna.window->idleUpdate();
    ASSERT_TRUE(anna.c().backToCatalogue());
    if (const QString folder = qEnvironmentVariable("KIVO_SCREENSHOTS"); !folder.isEmpty()) {
        // The dialog in German for a reviewer, closed without going offline.
        anna.language.setLanguage(static_cast<int>(Language::German));
        anna.window->answerGoOffline = [&](GoOfflineWindow& dialog) {
            dialog.show();
            QTest::qWait(50);
            QDir().mkpath(folder);
            dialog.grab().save(folder + "/go-offline-dialog-de.png");
        };
        anna.window->idleUpdate();
        anna.window->action("actToggleOnOffLine")->trigger();
        anna.language.setLanguage(static_cast<int>(Language::English));
        ASSERT_TRUE(anna.client.dm->session().online);
    }
    bool shown = false;
    anna.window->answerGoOffline = [&](GoOfflineWindow& dialog) {
        shown = true;
        QTableWidget* view = dialog.view();
        const int before = view->rowCount();
        EXPECT_GE(before, 1);
        // Catalogue 4 from the list's grid.
        Dataset& records = anna.records();
        ASSERT_TRUE(records.locate("ID_NR", {Value(std::int64_t{4})}));
        QMimeData data;
        data.setData(RecordGridModel::recordsMimeType,
                     QByteArray::number(static_cast<qlonglong>(records.value("ID").toInt())));
        dialog.dropRecords(data);
        EXPECT_EQ(view->rowCount(), before + 1);
        // Dropped on the view as Qt delivers it (to a widget that took the drag when it entered), the
        // same catalogue is listed a second time.
        QWidget* target = view->viewport();
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        EXPECT_EQ(view->rowCount(), before + 2);
        if (const QString folder = qEnvironmentVariable("KIVO_SCREENSHOTS"); !folder.isEmpty()) {
            dialog.show();
            QTest::qWait(50);
            QDir().mkpath(folder);
            dialog.grab().save(folder + "/go-offline-dialog.png");
        }
        dialog.run("buGoOffline");
    };
    anna.window->idleUpdate();
    ASSERT_TRUE(anna.window->action("actToggleOnOffLine")->isEnabled());
    anna.window->action("actToggleOnOffLine")->trigger();
    EXPECT_TRUE(shown);
    EXPECT_FALSE(anna.client.dm->session().online);
    EXPECT_TRUE(anna.client.dm->cache()->isCached(4));
    EXPECT_TRUE(feedback.boxes.empty()) << (feedback.boxes.empty() ? "" : feedback.boxes.front());
}

// A record two users saved: Reconcile conflict shows its versions grouped under the record with the tree
// of how they derive, "as current" takes one over, and "undo all and quit" brings the record back.
TEST_F(TeamWindow, TheReconcilerShowsAVersionTreeAndTakesAVersionOver) {
    Session anna(*this, clientDir.path() + "/anna", "anna");
    anna.openFromList(3);
    Dataset& records = anna.records();
    records.first();
    const std::int64_t id = records.value("ID").toInt();
    auto saveTitle = [](Session& s, std::int64_t record, const std::string& title) {
        ASSERT_TRUE(s.records().locate("ID", {Value(record)}));
        s.records().edit();
        s.records().setValue("TOPIC", title);
        s.records().post();
        ASSERT_TRUE(s.c().save());
    };
    ASSERT_NO_FATAL_FAILURE(saveTitle(anna, id, "anna's first title"));
    {
        Session bert(*this, clientDir.path() + "/bert", "bert");
        bert.openFromList(3);
        ASSERT_NO_FATAL_FAILURE(saveTitle(bert, id, "bert's title"));
    }
    kdbStates() = KdbStates{};
    anna.client.dm->loadRights(true); // bert's window set the catalogue states of this process
    ASSERT_NO_FATAL_FAILURE(saveTitle(anna, id, "anna's second title"));
    bool shown = false;
    anna.window->answerReconciler = [&](ReconcilerWindow& window) {
        shown = true;
        window.resize(1100, 700);
        window.show();
        QTest::qWait(50);
        QTreeWidget* view = window.view();
        QTreeWidgetItem* group = nullptr;
        for (int i = 0; i < view->topLevelItemCount(); ++i)
            if (view->topLevelItem(i)->text(0).toLongLong() == id) group = view->topLevelItem(i);
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(group->text(1), "anna's second title");
        ASSERT_GE(group->childCount(), 2);
        EXPECT_GE(window.versionTree()->topLevelItemCount(), 1);
        QTreeWidgetItem* bertsLine = nullptr;
        for (int i = 0; i < group->childCount(); ++i)
            if (group->child(i)->text(1) == "bert's title") bertsLine = group->child(i);
        ASSERT_NE(bertsLine, nullptr);
        view->setCurrentItem(bertsLine);
        if (const QString folder = qEnvironmentVariable("KIVO_SCREENSHOTS"); !folder.isEmpty()) {
            QDir().mkpath(folder);
            window.grab().save(folder + "/reconciler.png");
        }
        // The docked tree window closed floats at the reconciler's corner instead.
        window.treeWindow()->close();
        EXPECT_TRUE(window.treeWindow()->isFloating());
        EXPECT_TRUE(window.treeWindow()->isVisible());
        EXPECT_EQ(window.treeWindow()->size(), QSize(350, 300));
        window.run("buLogToDic");
        EXPECT_EQ(anna.records().value("TOPIC").toString(), "bert's title");
        // The record's memo is edited on the left; it reaches the record with the next command.
        window.recordMemo()->setPlainText("edited in the reconciler");
        window.recordMemo()->document()->setModified(true);
        window.run("buAlignEditWin");
        EXPECT_NE(memo::decode(anna.records().value("MEMO").toString()).find("edited in the reconciler"),
                  std::string::npos);
        window.run("buUndoAllQuit");
    };
    if (const QString folder = qEnvironmentVariable("KIVO_SCREENSHOTS"); !folder.isEmpty()) {
        // The same window in German for a reviewer, closed without changes.
        anna.language.setLanguage(static_cast<int>(Language::German));
        std::function<void(ReconcilerWindow&)> english = anna.window->answerReconciler;
        anna.window->answerReconciler = [&](ReconcilerWindow& window) {
            window.resize(1100, 700);
            window.show();
            QTest::qWait(50);
            QDir().mkpath(folder);
            window.grab().save(folder + "/reconciler-de.png");
            window.run("buUndoAllQuit");
        };
        anna.window->idleUpdate();
        anna.window->action("tubReconcile")->trigger();
        anna.language.setLanguage(static_cast<int>(Language::English));
        anna.window->answerReconciler = english;
    }
    anna.window->idleUpdate();
    anna.window->action("tubReconcile")->trigger();
    EXPECT_TRUE(shown);
    ASSERT_TRUE(anna.records().locate("ID", {Value(id)}));
    EXPECT_EQ(anna.records().value("TOPIC").toString(), "anna's second title");
    EXPECT_EQ(memo::decode(anna.records().value("MEMO").toString()).find("edited in the reconciler"),
              std::string::npos);
    EXPECT_TRUE(feedback.boxes.empty()) << (feedback.boxes.empty() ? "" : feedback.boxes.front());
}

// With KIVO_SCREENSHOTS set to a folder, the main window, the login dialog and the reconcile dialog are
// saved there as pictures for a reviewer (scripts/screenshots.sh).
TEST_F(TeamWindow, Screenshots) {
    const QString folder = qEnvironmentVariable("KIVO_SCREENSHOTS");
    if (folder.isEmpty()) GTEST_SKIP() << "KIVO_SCREENSHOTS not set";
    QDir().mkpath(folder);
    {
        QtClient client(clientDir.path() + "/shot", port());
        LoginWindow login(*client.dm, *client.settings, nullptr, &feedback);
        login.show();
        login.findChild<QLineEdit*>("edUserName")->setText("anna");
        QTest::qWait(50);
        login.grab().save(folder + "/login-dialog.png");
        login.findChild<QPushButton*>("buCancel")->click();
    }
    Session anna(*this, clientDir.path() + "/anna", "anna");
    anna.window->resize(1280, 800);
    anna.window->show();
    anna.openFromList(3);
    anna.selectNode(anna.firstRecordLeaf());
    // Attachments of every kind: a file at its place, one that moved away, a web address.
    const std::string docs = (clientDir.path() + "/Dokumente").toStdString();
    std::filesystem::create_directories(docs);
    std::ofstream(docs + "/Angebot 2027.odt") << "offer";
    AttachmentCommands& attachments = anna.window->attachmentCommands();
    attachments.attachWithNote(docs + "/Angebot 2027.odt", "Angebot für den Kunden");
    attachments.attachWithNote(docs + "/Verschoben.pdf", "Protokoll");
    attachments.attachWithNote("https://example.org/wiki/Projekt", "");
    attachments.refreshIndicators();
    anna.window->idleUpdate();
    QTest::qWait(50);
    anna.window->grab().save(folder + "/main-window.png");
    {
        MapperDialog mapper({" - original path", "/mnt/alt/projekte", " = map path to", "/srv/team/projekte",
                             " : options", "map before search"},
                            *anna.client.settings, anna.window.get());
        mapper.show();
        QTest::qWait(50);
        mapper.grab().save(folder + "/mapper-dialog.png");
        mapper.reject();
    }
    anna.language.setLanguage(static_cast<int>(Language::German));
    anna.window->idleUpdate();
    QTest::qWait(50);
    anna.window->grab().save(folder + "/main-window-de.png");
    HelpCenter help(anna.language, std::filesystem::path(KIVO_SOURCE_DIR) / "docs" / "manual");
    ASSERT_TRUE(help.open(HelpCenter::pageFor(anna.window.get())));
    help.window()->find("Filter");
    QTest::qWait(50);
    help.window()->grab().save(folder + "/help-window-de.png");
    help.window()->close();
}

} // namespace
} // namespace kivo::testing
