// The team window's idle update: the server poll, the privilege in view, the enabling of the commands,
// going online again and the reaction to a lost server.
#include "client/app/exception_monitor.h"
#include "client/app/language.h"
#include "client/mainwindow/go_offline.h"
#include "client/mainwindow/reconciler.h"
#include "client/mainwindow/team_main.h"
#include "client/team/dm_team.h"
#include "client/tree/kivo_clipboard.h"
#include "client/tree/multi_tree.h"
#include "client/tree/node_kinds.h"
#include "common/dataset.h"

#include <algorithm>
#include <cstdlib>

namespace kivo {

// Gathers the state the command rules are evaluated on. The list is catalogue 0, and a record
// conflict is checked only when the record table is active and not empty.
command_rules::Inputs TeamMain::inputs() const {
    command_rules::Inputs in;
    in.viewPrivilege = viewPrivilege_;
    in.recordPrivilege = recordPrivilege_;
    in.catalogueList = dm_.currentCatalogue() == 0;
    in.combined = combined();
    in.treeCurrent = treeCurrent_;
    in.online = dm_.session().online;
    in.offlineClientAllowed = options_.offlineClientAllowed;
    in.mailClient = options_.mailClient;
    in.hasRecord = dm_.tables().cdsRecord->active() && !dm_.tables().cdsRecord->isEmpty();
    in.recordConflict = in.hasRecord && recordInConflict(dm_.tables().cdsRecord->value("ID").toInt());
    in.treeFocused = treeFocused_;
    const TreeNode* selected = nodes_.selected();
    // Any other clipboard mode leaves in.clipboard at the Inputs default.
    switch (clipboard_->mode()) {
    case KivoClipboard::Mode::Branch:
        in.clipboard = command_rules::ClipboardContent::Branch;
        break;
    case KivoClipboard::Mode::Records:
        in.clipboard = command_rules::ClipboardContent::Records;
        break;
    default:
        break;
    }
    // No selection counts as the root. With a tree, its own root test decides; without one, the
    // first node is the root.
    in.rootSelected = !selected || (tree_ ? tree_->isRootNode(selected) : selected == nodes_.first());
    return in;
}

// In a combined view the privilege is that of the selected node's catalogue, or of the first
// sub-tree's when the node gives none, and that catalogue becomes the data module's current one.
// For example, a node of catalogue 5 while 3 is current makes 5 current. Offline it is capped at
// read-only.
void TeamMain::updateViewPrivilege() {
    int privilege = kdbStates().rightsOf(dm_.currentCatalogue());
    if (combined()) {
        const TreeNode* node = nodes_.selected();
        int kdb = node ? kdbOfNode(node) : 0;
        if (kdb <= 0) kdb = tree_->firstSubTreeCatalogue();
        privilege = tree_->privilegeOf(kdb);
        if (kdb > 0 && kdb != dm_.currentCatalogue()) dm_.setCurrentCatalogue(kdb);
        // Offline, a combined view has nowhere to keep its edits (each catalogue's cached copy is its own):
        // it is shown for reading only.
        if (!dm_.session().online) privilege = std::min<int>(privilege, privilege::readOnly);
    }
    if (privilege == viewPrivilege_) return;
    viewPrivilege_ = privilege;
    statusInfo(team_window::privilegeName(privilege));
}

void TeamMain::pollServer(std::int64_t nowMs) {
    // The watchdog reports a connection it could not get back; a server that only fails to answer the poll
    // is warned about and asked again later.
    const bool online = dm_.session().online;
    const bool failed = dm_.session().reconnectFailed;
    // After a failed reconnect the server is not queried, and the poll gets -3 as the state.
    const int state = failed ? -3 : dm_.queryTreeState();
    const auto outcome = poll_.answer(nowMs, state, failed, online, commands_.structure);
    if (outcome.lostServer) {
        lostServer();
        return;
    }
    if (!outcome.warning.empty()) statusWarning(outcome.warning);
    // When the server is not lost, the poll's answer decides whether the tree is still current.
    treeCurrent_ = outcome.treeCurrent;
}

const command_rules::Commands& TeamMain::idleUpdate(std::int64_t nowMs) {
    lastNow_ = nowMs;
    if (poll_.due(nowMs)) pollServer(nowMs);

    if (countdown_->countdownRunning()) {
        const int remaining = static_cast<int>(std::max<std::int64_t>(0, countdownDeadline_ - nowMs));
        // The progress is redrawn when first shown, or when the remaining time moved by more than
        // a second. With 20000 shown, 19500 remaining keeps the bar and 18900 redraws it. A value
        // of 0 marks nothing shown.
        if (shownProgress_ == 0 || std::abs(shownProgress_ - remaining) > 1000) {
            shownProgress_ = remaining;
            view_.showProgress(true, countdown_->countdownMs(), remaining);
        }
    } else {
        shownProgress_ = 0;
    }

    updateViewPrivilege();
    refreshConflicts();
    const bool inList = dm_.currentCatalogue() == 0 && !combined();
    // wasInCatalogue_ starts at -1, so the first update always sets the caption. After that, only
    // a move into or out of the list does.
    if (wasInCatalogue_ != static_cast<int>(inList)) {
        wasInCatalogue_ = inList;
        view_.setCaption(team_window::caption(catalogueName_, combined()));
    }
    const command_rules::Commands next = command_rules::evaluate(inputs());
    // The commands are shown on the first update, and after that only when they differ.
    if (!(next == commands_) || !commandsShown_) {
        commands_ = next;
        commandsShown_ = true;
        view_.showCommands(commands_);
    }
    pendingChanges();
    return commands_;
}

// A single catalogue is cached before going offline, and a failed cache write is only traced. A
// catalogue or combined view then gives way to the list, while the list itself only rebuilds its
// tree.
void TeamMain::lostServer() {
    dm_.acknowledgeFailedReconnect();
    errorBox(tr(Msg::strrstrServerUnavailable) + "\r\n" + tr(Msg::strrstrForcingOfflineMode));
    const int kdb = dm_.currentCatalogue();
    try {
        // A combined view is no copy of one catalogue: only a single catalogue is kept in the cache.
        if (!combined()) dm_.cacheCatalogue(kdb);
    } catch (const std::exception& e) {
        trace(e.what());
    }
    countdown_->stopCountdown();
    dm_.forceOffline();
    treeCurrent_ = false;
    if (kdb != 0 || combined()) {
        if (tree_) tree_->dropCombined();
        openCatalogue(0);
    } else {
        rebuildTree_ = true;
        activate();
    }
}

// Only in the list. Online, the go-offline dialog decides, and a session still online afterwards
// changes nothing. Offline, the earlier session's ID is kept before going online and is passed to
// the write-back.
void TeamMain::toggleOnOffLine() {
    if (!catalogueListOpen()) {
        statusWarning(tr(Msg::strrstrOnlyAllowedInCatalogue));
        return;
    }
    if (dm_.session().online) {
        statusInfo(tr(Msg::strrstrSwitchingToOfflineMode));
        countdown_->stopCountdown();
        GoOffline dialog(dm_);
        dialog.fill();
        view_.showGoOffline(dialog);
        if (dm_.session().online) {
            statusInfo(tr(Msg::strrstrStillOnlineMode));
            return;
        }
        statusInfo(tr(Msg::strrstrSwitchedToOfflineMode));
        treeCurrent_ = false;
        rebuildTree_ = true;
        openCatalogue(0);
        return;
    }
    const std::int64_t offlineSession = dm_.session().lastSessionId;
    try {
        dm_.setOnlineState(true);
    } catch (const std::exception& e) {
        trace(e.what());
    }
    if (!dm_.session().online) {
        errorBox(tr(Msg::strrstrSwitchingOnlineFailed));
        return;
    }
    statusInfo(tr(Msg::strrstrSwitchedToOnlineMode));
    view_.setBusy(true);
    try {
        dm_.cacheWriteBack(offlineSession);
    } catch (const std::exception& e) {
        errorBox(e.what());
    }
    view_.setBusy(false);
    treeCurrent_ = true;
    openCatalogue(0);
}

void TeamMain::refreshConflicts() {
    Dataset& log = *dm_.tables().cdsRecordLog;
    // The conflict set is recomputed only when the log's row count, replacements or change count,
    // the session ID or the online state differ from the last key. An inactive log gives -1 and 0.
    const ConflictsKey key{log.active() ? log.rowCount() : -1, log.active() ? log.table()->replacements() : 0,
                           log.changeCount(), dm_.session().lastSessionId, dm_.session().online};
    if (key == conflictsKey_) return;
    conflictsKey_ = key;
    conflicts_ = dm_.recordsChangedByOthers();
}

bool TeamMain::recordInConflict(std::int64_t recordId) const {
    return conflicts_.count(recordId) > 0;
}

bool TeamMain::canReconcile() {
    // The record log lives on the server: the reconciler works online, in one catalogue.
    return dm_.session().online && !catalogueListOpen() && !combined();
}

// The model is deactivated after the dialog closes, then the conflicts are recomputed and the memo
// is shown anew.
void TeamMain::reconcile() {
    if (!canReconcile()) {
        statusWarning(tr(Msg::strrstrFunctionNotAllowedInContext));
        return;
    }
    Reconciler model(dm_, questions_);
    view_.showReconciler(model);
    model.deactivate();
    refreshConflicts();
    view_.showMemo();
}

} // namespace kivo
