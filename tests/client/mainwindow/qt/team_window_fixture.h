#pragma once

// The team main window offscreen against a real server: each session logs its user in through the login
// dialog, in English, and starts its window on the catalogue list.
#include "../../../server/server_fixture.h"
#include "../../../support/qt_client.h"
#include "../../../support/shown_boxes.h"
#include "../../app/qt_application.h"
#include "client/app/exception_monitor.h"
#include "client/app/language.h"
#include "client/app/settings_store.h"
#include "client/mainwindow/qt/main_window_models.h"
#include "client/mainwindow/qt/team_main_window.h"
#include "client/team/qt/login_window.h"
#include "client/tree/node_kinds.h"
#include "client/tree/qt/tree_view.h"
#include "common/catalogue_schema.h"
#include "common/dataset.h"
#include "common/value.h"
#include "server/storage/sqlite_store.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

namespace kivo::testing {

class TeamWindow : public ServerFixture {
protected:
    TeamWindow() {
        test::qtApplication();
        kdbStates() = KdbStates{};
    }

    // A client logged in through the login dialog, with its main window started on the catalogue list.
    struct Session {
        Session(TeamWindow& test, const QString& folder, const std::string& user)
            : client(folder, test.port()) {
            client.settings->writeNumber("TEAMClient", "ServerRefreshTime", 0); // every idle update polls
            config_settings::storeLanguage(*client.settings, 1033);
            {
                LoginWindow login(*client.dm, *client.settings, nullptr, &test.feedback);
                login.show();
                login.findChild<QLineEdit*>("edUserName")->setText(QString::fromStdString(user));
                login.findChild<QLineEdit*>("edPassWord")->setText(QString::fromStdString(password));
                login.findChild<QPushButton*>("buLogIn")->click();
                EXPECT_EQ(login.outcome(), LoginOutcome::Ok);
            }
            window = std::make_unique<TeamMainWindow>(language, *client.settings, *client.dm, client.timers,
                                                      false);
            // Boxes of the window's monitor go to the test, not to modal message boxes.
            monitor = std::make_unique<ExceptionMonitor>(&test.feedback);
            monitor->attachStatusLine(&window->statusLine());
            window->answerQuestion = [this](const std::string&, const std::string& text, bool) {
                asked.push_back(text);
                return answer;
            };
            window->show();
            window->start();
        }
        ~Session() {
            window->answerQuestion = [](const std::string&, const std::string&, bool) { return Answer::No; };
            window.reset();
            monitor.reset();
        }
        TeamMain& c() { return window->controller(); }
        Dataset& records() { return *client.dm->tables().cdsRecord; }
        // Enter on the grid row of the catalogue with this number.
        void openFromList(int kdb) {
            QTableView* grid = window->recordGrid();
            for (int row = 0; row < grid->model()->rowCount(); ++row) {
                if (records().rowAt(row).value("ID_NR").toInt() != kdb) continue;
                grid->setCurrentIndex(grid->model()->index(row, 2));
                grid->setFocus();
                QTest::keyClick(grid, Qt::Key_Return);
                return;
            }
            ADD_FAILURE() << "catalogue " << kdb << " not in the list";
        }
        void selectNode(TreeNode* node) {
            c().nodes().select(node);
            static_cast<ManualTimer&>(c().settleTimer()).tick();
        }
        TreeNode* firstRecordLeaf() {
            for (TreeNode* n = c().nodes().first(); n; n = c().nodes().nextInPreOrder(n))
                if (isRecordNode(n)) return n;
            return nullptr;
        }
        LanguageModule language;
        QtClient client;
        std::unique_ptr<TeamMainWindow> window;
        std::unique_ptr<ExceptionMonitor> monitor;
        std::vector<std::string> asked;
        Answer answer = Answer::Yes;
    };

    QTemporaryDir clientDir;
    ShownBoxes feedback;
    ExceptionMonitor testMonitor{&feedback};
};

} // namespace kivo::testing
