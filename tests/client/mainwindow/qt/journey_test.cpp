// A user's first session from end to end, with keys and clicks as a user gives them: log in through the
// dialog, open a catalogue from the list, rename a record in the grid, save with the keyboard, leave
// with File › Exit. CI runs it under a real X server as well (xvfb-run), where the window manager, focus
// and painting are real.
#include "client/app/qt/desktop_look.h"
#include "common/wall_clock.h"
#include "team_window_fixture.h"

#include <QApplication>
#include <QMenu>
#include <QMenuBar>

namespace kivo::testing {
namespace {

TEST_F(TeamWindow, JourneyLogInOpenRenameSaveAndExit) {
    QtClient client(clientDir.path() + "/journey", port());
    storeFirstStartLanguage(*client.settings, "en_GB.UTF-8");
    LanguageModule language;
    language.setLanguage(languageFromStored(config_settings::storedLanguage(*client.settings)));
    {
        LoginWindow login(*client.dm, *client.settings, nullptr, &feedback);
        login.show();
        QApplication::setActiveWindow(&login);
        auto* name = login.findChild<QLineEdit*>("edUserName");
        auto* word = login.findChild<QLineEdit*>("edPassWord");
        name->setFocus();
        name->selectAll();
        QTest::keyClicks(name, "anna");
        QTest::keyClick(name, Qt::Key_Tab);
        QTest::keyClicks(word, QString::fromStdString(password));
        QTest::keyClick(word, Qt::Key_Return);
        ASSERT_EQ(login.outcome(), LoginOutcome::Ok) << (feedback.boxes.empty() ? "" : feedback.boxes.back());
    }

    TeamMainWindow window(language, *client.settings, *client.dm, client.timers, false);
    window.resize(1280, 800);
    window.show();
    window.start();
    QApplication::setActiveWindow(&window);
    QTableView* grid = window.recordGrid();
    Dataset& records = *client.dm->tables().cdsRecord;
    ASSERT_TRUE(records.locate("ID_NR", {Value(std::int64_t{3})}));
    grid->setFocus();
    grid->setCurrentIndex(grid->model()->index(records.recNo() - 1, 2));
    QTest::keyClick(grid, Qt::Key_Return);
    ASSERT_EQ(client.dm->currentCatalogue(), 3);
    EXPECT_EQ(window.windowTitle(), "Katalog 3");

    // F2 edits the current title; Return posts it.
    const int row = 5;
    grid->setFocus();
    grid->setCurrentIndex(grid->model()->index(row, window.recordModel()->columnOf("TOPIC")));
    QApplication::processEvents();
    const auto id = records.value("ID").toInt();
    QTest::keyClick(grid, Qt::Key_F2);
    auto* editor = grid->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, "Renamed on the journey");
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(records.value("TOPIC").toString(), "Renamed on the journey");

    // Ctrl+S saves; the server has the title and the day of the change.
    QTest::keyClick(&window, Qt::Key_S, Qt::ControlModifier);
    EXPECT_FALSE(window.controller().pendingChanges());
    SqliteStore store(database);
    auto rows = catalogue::createDataset(catalogue::recordTable());
    const std::vector<int> three{3};
    store.loadRows(serverTable("RECORDS"), *rows, &three);
    ASSERT_TRUE(rows->locate("ID", {Value(id)}));
    EXPECT_EQ(rows->value("TOPIC").toString(), "Renamed on the journey");
    EXPECT_EQ(rows->value("LASTCHANGEDATE").toInt(), datetime::today());

    // File › Exit closes the window without a question: nothing is pending.
    window.answerQuestion = [](const std::string& title, const std::string& text, bool) {
        ADD_FAILURE() << "asked: " << title << ": " << text;
        return Answer::Cancel;
    };
    QMenu* file = window.findChild<QMenu*>("mnuFile");
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(file->actions().contains(window.action("actExit")));
    window.action("actExit")->trigger();
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(feedback.boxes.empty()) << feedback.boxes.front();
}

} // namespace
} // namespace kivo::testing
