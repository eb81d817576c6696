#pragma once

// The team window's controller with a fake view against a real server: users log in as the login
// dialog does and the controller shows the catalogue list, from which the tests open catalogues.
#include "../../server/server_fixture.h"
#include "../../support/fake_platform.h"
#include "../../support/qt_client.h"
#include "../../support/shown_boxes.h"
#include "client/app/exception_monitor.h"
#include "client/app/kivo_exceptions.h"
#include "client/app/settings_store.h"
#include "client/mainwindow/go_offline.h"
#include "client/mainwindow/team_main.h"
#include "client/team/dm_team.h"
#include "client/tree/multi_tree.h"
#include "client/tree/node_kinds.h"
#include "common/dataset.h"
#include "common/value.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kivo::testing {

// Keeps what the controller tells the window; the name dialog and the grid's selection answer from fields.
struct RecordingView : TeamMainView {
    struct Progress {
        bool visible;
        int maximum, position;
    };
    std::vector<std::string> captions, panels;
    std::vector<command_rules::Commands> commands;
    std::vector<Progress> progress;
    std::vector<bool> busy;
    std::vector<std::pair<std::string, std::string>> messages;
    std::string catalogueName;
    std::vector<std::int32_t> selection;

    void setCaption(const std::string& caption) override { captions.push_back(caption); }
    void setCataloguePanel(const std::string& text) override { panels.push_back(text); }
    void setAttachmentCount(const std::string&) override {}
    void showCommands(const command_rules::Commands& c) override { commands.push_back(c); }
    void showProgress(bool visible, int maximum, int position) override {
        progress.push_back({visible, maximum, position});
    }
    void setBusy(bool on) override { busy.push_back(on); }
    void showMessage(const std::string& title, const std::string& text) override {
        messages.emplace_back(title, text);
    }
    std::string askCatalogueName(const std::string&) override { return catalogueName; }
    std::vector<std::int32_t> selectedRecords() override { return selection; }
    void clearRecordSelection() override {}
    void setDeleteAllowed(bool) override {}
    void showMemo() override {}
    void startRename(TreeNode* node) override { renamed = node; }
    TreeNode* renamed = nullptr;
    // The go-offline dialog: what the user does in it.
    std::function<void(GoOffline&)> goOffline;
    void showGoOffline(GoOffline& model) override {
        if (goOffline) goOffline(model);
    }
    std::function<void(Reconciler&)> reconciler;
    void showReconciler(Reconciler& model) override {
        if (reconciler) reconciler(model);
    }
};

struct ScriptedQuestions : Questions {
    struct Asked {
        std::string title, text;
        bool withCancel;
    };
    std::vector<Asked> asked;
    Answer answer = Answer::Yes;
    Answer ask(const std::string& text, bool withCancel) override { return askTitled({}, text, withCancel); }
    Answer askTitled(const std::string& title, const std::string& text, bool withCancel) override {
        asked.push_back({title, text, withCancel});
        return answer;
    }
};

// The controller's timers are made by the manual factory.
inline bool tick(Timer& timer) {
    return static_cast<ManualTimer&>(timer).tick();
}

inline const std::string listCaption = "Catalogue of KIVO! DBs";

class TeamMainWindow : public ServerFixture {
protected:
    QTemporaryDir clientDir;
    ManualTimers timers;
    ShownBoxes feedback;
    RecordingStatusLine status;
    ExceptionMonitor monitor{&feedback};
    RecordingView view;
    ScriptedQuestions questions;
    std::vector<std::unique_ptr<SettingsStore>> settings;
    std::unique_ptr<DmTeam> dm;
    std::unique_ptr<TeamMain> main;

    void SetUp() override {
        ServerFixture::SetUp();
        kdbStates() = KdbStates{};
        monitor.attachStatusLine(&status);
    }
    void TearDown() override {
        main.reset();
        dm.reset();
        ServerFixture::TearDown();
    }

    SettingsStore& settingsFor(const std::string& name) {
        const std::string folder = (clientDir.path() + "/").toStdString() + name;
        settings.push_back(clientSettings(folder + ".ini", folder, port()));
        return *settings.back();
    }
    std::unique_ptr<DmTeam> module(SettingsStore& s, const std::string& user) {
        auto m = std::make_unique<DmTeam>(s, timers);
        EXPECT_TRUE(m->openCache());
        m->applySettings();
        m->setCredentials(user, password);
        return m;
    }
    // Logs the user in as the login dialog does, with the rights of every catalogue, and shows the window.
    void startAs(const std::string& user) {
        dm = module(settingsFor(user), user);
        ASSERT_TRUE(dm->startOnline());
        dm->loadRights(true);
        main = std::make_unique<TeamMain>(*dm, timers, view, questions, TeamMain::Options{});
        main->start();
    }
    // Another client of its own, with the catalogue open: what the server has.
    std::unique_ptr<DmTeam> elsewhere(const std::string& user, int kdb) {
        auto other = module(settingsFor(user + " elsewhere " + std::to_string(settings.size())), user);
        EXPECT_TRUE(other->startOnline());
        EXPECT_TRUE(other->openCatalogue(kdb));
        return other;
    }

    Dataset& records() { return *dm->tables().cdsRecord; }
    std::int32_t currentId() { return static_cast<std::int32_t>(records().value("ID").toInt()); }
    // Moves to the catalogue's record in the catalogue of catalogues and opens it from there.
    bool openFromList(int kdb) {
        if (!records().locate("ID_NR", {Value(std::int64_t{kdb})})) {
            ADD_FAILURE() << "no list record for catalogue " << kdb;
            return false;
        }
        return main->openFromList();
    }
    std::string listTopicOf(int kdb) {
        EXPECT_TRUE(dm->tables().cdsKDB_0->locate("ID_NR", {Value(std::int64_t{kdb})}));
        return dm->tables().cdsKDB_0->value("TOPIC").toString();
    }
    bool noted(const std::string& text) const {
        return std::find(status.right().begin(), status.right().end(), text) != status.right().end();
    }
    std::vector<TreeNode*> nodesWhere(const std::function<bool(const TreeNode*)>& accept) {
        std::vector<TreeNode*> found;
        for (TreeNode* n = main->nodes().first(); n; n = main->nodes().nextInPreOrder(n))
            if (accept(n)) found.push_back(n);
        return found;
    }
    TreeNode* category() {
        const auto categories = nodesWhere([&](const TreeNode* n) {
            return n != main->nodes().first() && n->hasChildren() && !isRecordNode(n);
        });
        return categories.empty() ? nullptr : categories.front();
    }
    // Edits the title of the record the first record leaf stands for, as a grid edit does.
    std::int32_t editTitleOfFirstLeaf(const std::string& title) {
        const auto leaves = nodesWhere(isRecordNode);
        if (leaves.empty()) return 0;
        main->nodes().select(leaves.front());
        main->selectedNodeClicked();
        records().edit();
        records().setValue("TOPIC", title);
        main->recordEdited("TOPIC");
        records().post();
        main->recordPosted("TOPIC");
        return currentId();
    }
};

// The tree and record commands on an open catalogue, with small branches the tests build for themselves
// below the root of the catalogue's tree.
class TeamMainCommands : public TeamMainWindow {
protected:
    void openAs(const std::string& user, int kdb = 3) {
        ASSERT_NO_FATAL_FAILURE(startAs(user));
        ASSERT_TRUE(openFromList(kdb));
        main->idleUpdate(0); // the privileges of the open catalogue, as the window's idle update takes them
    }
    TreeNode* root() { return main->nodes().first(); }
    bool locate(std::int32_t id) { return records().locate("ID", {Value(std::int64_t{id})}); }
    std::size_t nodeCount() { return main->nodes().count(); }

    // A new category named name as the last child of parent.
    TreeNode* addCategory(TreeNode* parent, const std::string& name) {
        main->nodes().select(parent);
        EXPECT_TRUE(main->newSubCategory()) << name;
        TreeNode* node = main->nodes().selected();
        main->renameNode(node, name);
        return node;
    }
    // A new record of the open catalogue with its title.
    std::int32_t newRecordTitled(const std::string& title) {
        const std::int32_t id = main->newRecord();
        EXPECT_GT(id, 0) << title;
        records().edit();
        records().setValue("TOPIC", title);
        records().post();
        return id;
    }
    // Grid rows dropped on target: the first record is the current row, the others are selected with it.
    void dropRows(TreeNode* target, TeamMain::RecordDrop how, const std::vector<std::int32_t>& ids) {
        ASSERT_FALSE(ids.empty());
        ASSERT_TRUE(locate(ids.front()));
        view.selection = ids.size() >= 2 ? ids : std::vector<std::int32_t>{};
        main->dropRecords(target, how, view.selection);
        view.selection.clear();
    }
    // Hangs the records into target one after the other: they end up in the order given, before the
    // children target had.
    void hangInOrder(TreeNode* target, const std::vector<std::int32_t>& ids) {
        for (auto id = ids.rbegin(); id != ids.rend(); ++id)
            dropRows(target, TeamMain::RecordDrop::Hang, {*id});
    }
    static std::vector<std::string> childTexts(const TreeNode* node) {
        std::vector<std::string> texts;
        for (int i = 0; i < node->childCount(); ++i)
            texts.push_back(node->child(i)->text());
        return texts;
    }
    static TreeNode* childNamed(const TreeNode* node, const std::string& text) {
        for (int i = 0; i < node->childCount(); ++i)
            if (node->child(i)->text() == text) return node->child(i);
        return nullptr;
    }
    std::vector<TreeNode*> leavesOf(std::int64_t id) {
        return nodesWhere([id](const TreeNode* n) { return isRecordNode(n) && n->value() == id; });
    }
};

} // namespace kivo::testing
