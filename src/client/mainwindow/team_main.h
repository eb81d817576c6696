#pragma once

#include "client/mainwindow/catalogue_switch.h"
#include "client/mainwindow/command_rules.h"
#include "client/mainwindow/record_history.h"
#include "client/mainwindow/team_window_state.h"
#include "client/mainwindow/tree_change_countdown.h"
#include "client/tree/drop_zone.h"
#include "client/tree/node_tree.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <unordered_set>
#include <vector>

namespace kivo {

class AttachmentCommands;
class DmTeam;
class FilterCommands;
class GoOffline;
class Reconciler;
class PasswordPrompt;
class FilterManager;
class KivoClipboard;
class MultiTree;
class SettingsStore;
class SystemClipboard;
class Timer;
class TimerFactory;

// What the team window's controller needs of the window that shows it.
class TeamMainView {
public:
    virtual ~TeamMainView() = default;
    virtual void setCaption(const std::string& caption) = 0;
    // The left status panel: the catalogue name or the counters.
    virtual void setCataloguePanel(const std::string& text) = 0;
    virtual void setAttachmentCount(const std::string& text) = 0;
    virtual void showCommands(const command_rules::Commands& commands) = 0;
    virtual void showProgress(bool visible, int maximum, int position) = 0;
    virtual void setBusy(bool busy) = 0;
    // The message the server keeps for the users of a catalogue.
    virtual void showMessage(const std::string& title, const std::string& text) = 0;
    // The name dialog of a new catalogue; empty when cancelled.
    virtual std::string askCatalogueName(const std::string& proposal) = 0;
    // Record rows selected in the grid (their IDs); empty when at most the current row is.
    virtual std::vector<std::int32_t> selectedRecords() = 0;
    virtual void clearRecordSelection() = 0;
    // The navigator's delete button follows the record's delete permission.
    virtual void setDeleteAllowed(bool allowed) = 0;
    // The memo shows the current record's memo anew.
    virtual void showMemo() = 0;
    // In-place renaming of a new node starts.
    virtual void startRename(TreeNode* node) = 0;
    // The go-offline dialog over the model; it returns when the dialog is closed (gone offline or not).
    virtual void showGoOffline(GoOffline& model) = 0;
    // The reconciler over the model; it returns when the reconciler is closed.
    virtual void showReconciler(Reconciler& model) = 0;
};

// The team window without its widgets: which catalogue is open, the tree view's nodes, the record
// history, the tree-change right with its save countdown, saving, refreshing and switching catalogues,
// the server poll and the enabling of every command. The Qt window shows its state and forwards the
// user's actions; tests drive it with fake views and manual timers.
class TeamMain {
public:
    struct Options {
        int serverRefreshMs = 5000;
        int treeChangedMs = 30000;
        bool offlineClientAllowed = true;
        bool mailClient = false;
    };
    static constexpr int treeSettleMs = 100;

    TeamMain(DmTeam& dm, TimerFactory& timers, TeamMainView& view, Questions& questions, Options options);
    ~TeamMain();
    TeamMain(const TeamMain&) = delete;
    TeamMain& operator=(const TeamMain&) = delete;

    // Reads "ServerRefreshTime", "TreeChangedTime" and "OfflineClient" from the settings.
    static Options readOptions(SettingsStore& settings);

    // After the login: the catalogue of catalogues is shown.
    void start();

    // ---- filters: the window's filter manager and commands, which the catalogue commands save and
    // restore around reloading and the tree selection drives ("AF")
    void setFilters(FilterManager* manager, FilterCommands* commands);
    void setAutoFilter(bool on) { autoFilter_ = on; }

    // ---- the tree, the records and the history
    NodeTree& nodes() { return nodes_; }
    MultiTree& tree() { return *tree_; }
    // Rebuilds the tree from the tree table when due, and positions the records.
    void activate();
    // The view's selection changed: reported after the selection settled (treeSettleMs).
    void treeSelectionChanged();
    // A click on the node that is already selected selects its record again.
    void selectedNodeClicked();
    // The data module moved the record cursor.
    void recordChanged();
    // After a change of language: the panels and the caption show their texts anew.
    void relabel();
    void historyBack();
    void historyForward();
    const RecordHistory& history() const { return history_; }
    // Sorts the grid by a column title: ascending first, then back and forth.
    void sortByTitle(const std::string& field);
    // Makes the tree nodes of the records visible; false (with its warning) when none is in the tree.
    bool findInTree(const std::vector<std::int32_t>& recordIds);
    const std::vector<std::int32_t>& foundRecords() const { return found_; }
    // A grid edit was posted: the record's change date, and its leaves follow a new title.
    // A grid cell's edit: before its post the change date joins the same change (one post, one log entry,
    // no second edit under the cell's editor); after it the record's leaves follow a new title.
    void recordEdited(const std::string& field);
    void recordPosted(const std::string& field);
    // The memo of the current record may be changed in place.
    bool memoEditable() const;
    // The in-place memo was changed: stored on the current record.
    void memoEdited(const std::string& text);

    // ---- catalogues
    bool openCatalogue(int kdb);
    // Enter or a double click on a record of the catalogue of catalogues.
    bool openFromList();
    bool backToCatalogue();
    bool save();
    bool refresh();
    bool beginTreeChange();
    void createCatalogue();
    void deleteCatalogue();
    bool loadBranchAsCombined(bool fromPopup);
    bool loadMarkedAsCombined();
    bool pendingChanges();
    bool saveReported(); // save(); a failure is shown and answers false
    // Whether the window may close; asks to save pending changes first.
    bool closeRequest(bool sessionEnding);

    // ---- tree commands; each asks for the tree-change right first and stops when it is refused
    bool newCategory();
    bool newSubCategory();
    // Whether the node may be renamed now (F2): privileges and the tree-change right.
    bool mayRename(const TreeNode* node);
    // Renaming ended: the node takes the text; a record leaf renames its record and its other leaves.
    void renameNode(TreeNode* node, const std::string& text);
    bool moveNodeUp();
    bool moveNodeDown();
    bool sortBranch();
    // A node dragged inside the tree: whether a drop on the target is allowed, and the drop itself.
    bool mayDropNode(const TreeNode* dragged, const TreeNode* target);
    bool dropNode(TreeNode* dragged, TreeNode* target, DropZone zone);
    void cutBranch();
    void copyBranch();
    void pasteBranch();
    void deleteBranch();
    KivoClipboard& clipboard() { return *clipboard_; }
    // The desktop's clipboard, which copying a branch clears of links (none in tests).
    void setSystemClipboard(SystemClipboard* clipboard) { systemClipboard_ = clipboard; }

    // ---- record commands
    enum class RecordDrop { Hang, Copy, Move };
    // Rows of the grid dropped on a tree node: the current record first, then the other selected rows.
    void dropRecords(TreeNode* target, RecordDrop how, const std::vector<std::int32_t>& selected);
    std::int32_t newRecord();
    bool deleteRecords(const std::vector<std::int32_t>& selected);
    void clearRecords(const std::vector<std::int32_t>& selected);
    void copyRecords(const std::vector<std::int32_t>& selected);
    // Pastes the records of the program's clipboard as new records; their IDs go to made.
    int pasteRecords(std::vector<std::int32_t>* made = nullptr);
    // Told of every record a command makes (a filter keeps showing it).
    std::function<void(std::int32_t)> newRecordListener;
    bool clearField(const std::string& field, bool readOnlyColumn, int selectedRows);

    // ---- attachments: the window's attachment commands follow the current record
    void setAttachmentCommands(AttachmentCommands* commands);
    // Shows only the records that use the attachment, opens their tree nodes and stays on the record.
    void findRecordsUsing(std::int32_t attachmentId);

    // ---- enabling and online state
    // The idle update: the server poll when due, then every rule. nowMs is a steady clock.
    const command_rules::Commands& idleUpdate(std::int64_t nowMs);
    const command_rules::Commands& commands() const { return commands_; }
    void toggleOnOffLine();
    // Opens the reconciler for the current record's history (online, a record changed by others).
    bool canReconcile();
    // Records saved by another session as well (painted, and the reconciler's command is enabled on them).
    bool recordInConflict(std::int64_t recordId) const;
    void reconcile();
    // Private catalogue files: the open catalogue, or the selected branch, written to a file; a file's
    // content replacing the open catalogue's (after a backup file of it) or appended to it.
    enum class PrivateImport { Replace, Append };
    bool exportToPrivate(const std::string& fileName, PasswordPrompt& prompt);
    bool importFromPrivate(const std::string& fileName, PrivateImport how, PasswordPrompt& prompt);
    // In the catalogue list: a new team catalogue (a new number, never an existing one) made from a file.
    bool createFromPrivate(const std::string& fileName, PasswordPrompt& prompt);
    const std::string& lastBackup() const { return lastBackup_; }
    void lostServer();
    // Whether a mail-client plug-in is there (mail import and export follow it).
    void setMailClient(bool present) { options_.mailClient = present; }
    // The memo pane shows the current record's memo anew (after it was written elsewhere).
    void refreshMemo() { view_.showMemo(); }

    // ---- state
    int viewPrivilege() const { return viewPrivilege_; }
    int recordPrivilege() const { return recordPrivilege_; }
    bool catalogueListOpen() const;
    bool combined() const;
    bool treeCurrent() const { return treeCurrent_; }
    bool saving() const { return saving_; }
    std::int32_t currentRecordId() const { return currentRecordId_; }
    const std::string& catalogueName() const { return catalogueName_; }
    TreeChangeCountdown& treeChange() { return *countdown_; }
    Timer& settleTimer() { return *settle_; }
    void setMemoFocusedAndModified(bool on) { memoFocusedAndModified_ = on; }
    void setMemoEditorShowing(bool on) { memoEditorShowing_ = on; }
    void setTreeFocused(bool on) { treeFocused_ = on; }

private:
    void refreshConflicts();
    bool backUpBeforeReplace(PasswordPrompt& prompt);
    void rebuildTree();
    // Collapses the tree and opens the places of the records' leaves; whether any was in the tree.
    bool showInTree(const std::vector<std::int32_t>& recordIds);
    // While a save runs or the memo editor is open the tree is left as it is (with a note).
    bool treeChangeBlocked() const;
    bool showCombined(const std::string& name, const std::function<void()>& load);
    void treeSelected();
    void selectRecordOfNode(TreeNode* node);
    bool locateRecord(std::int32_t id);
    void updateCounters();
    void showAttachmentCount();
    void showCatalogue();
    void makeTree();
    void registerSingleCatalogue(int kdb);
    bool saveCombined();
    void updateViewPrivilege();
    void pollServer(std::int64_t nowMs);
    bool structureChange();
    bool unlinkRecordFromTree(std::int32_t recordId);
    std::vector<std::int32_t> currentAndSelected(const std::vector<std::int32_t>& selected);
    command_rules::Inputs inputs() const;

    DmTeam& dm_;
    TimerFactory& timers_;
    TeamMainView& view_;
    Questions& questions_;
    Options options_;

    NodeTree nodes_;
    std::unique_ptr<MultiTree> tree_;
    std::unique_ptr<TreeChangeCountdown> countdown_;
    std::unique_ptr<CatalogueSwitch> switch_;
    std::unique_ptr<Timer> settle_;
    std::unique_ptr<KivoClipboard> clipboard_;
    SystemClipboard* systemClipboard_ = nullptr;
    RecordHistory history_;
    team_window::PendingChanges pending_;
    command_rules::ServerPoll poll_;
    command_rules::Commands commands_;

    std::string catalogueName_;
    std::int32_t currentRecordId_ = -1;
    std::int32_t recordToLocate_ = 0;
    std::vector<std::int32_t> found_;
    int counters_[3] = {-1, -1, -1};
    static constexpr int noPrivilegeShown = -100; // the next update shows the rights in any case
    int viewPrivilege_ = -1;
    int recordPrivilege_ = -1;
    int wasInCatalogue_ = -1; // -1 before the first update
    bool rebuildTree_ = true;
    std::string lastBackup_;
    using ConflictsKey = std::tuple<int, std::uint64_t, int, std::int64_t, bool>;
    ConflictsKey conflictsKey_{-2, 0, 0, 0, false};
    std::unordered_set<std::int64_t> conflicts_;
    bool treeCurrent_ = true;
    bool saving_ = false;
    bool memoFocusedAndModified_ = false;
    bool memoEditorShowing_ = false;
    bool treeFocused_ = false;
    bool loadingCatalogue_ = false;
    bool autoFilter_ = false;
    FilterManager* filterManager_ = nullptr;
    FilterCommands* filterCommands_ = nullptr;
    AttachmentCommands* attachments_ = nullptr;
    std::int64_t lastNow_ = 0;
    std::int64_t countdownDeadline_ = 0;
    int shownProgress_ = 0;
    bool commandsShown_ = false;
};

} // namespace kivo
