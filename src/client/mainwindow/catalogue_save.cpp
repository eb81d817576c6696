/*
 * Saves the open catalogue for the team window. Offline it warns and only caches; online, with
 * tree changes, structure rights and no claim already pending, it first claims the tree and stops
 * when that claim fails. Then it writes the view into the tree rows, sends pending updates when
 * online, caches the catalogue and stops the countdown.
 */
#include "client/mainwindow/catalogue_save.h"

#include "client/app/exception_monitor.h"
#include "client/app/format.h"
#include "client/app/language.h"
#include "client/mainwindow/tree_change_countdown.h"
#include "client/team/dm_team.h"
#include "client/tree/node_tree.h"
#include "client/tree/tree_table.h"
#include "common/privilege.h"

namespace kivo {

bool saveCatalogue(DmTeam& dm, NodeTree& view, TreeChangeCountdown* treeChange) {
    const bool online = dm.session().online;
    if (!online) statusWarning(tr(Msg::strrstrSavingToCacheOffline));
    // Only who may change the tree claims it; a writer's leaves merely follow the titles of its records.
    else if (dm.tables().cdsTree->changeCount() > 0 && treeChange && !treeChange->pending() &&
             kdbStates().rightsOf(dm.currentCatalogue()) >= privilege::readWriteStructure &&
             !treeChange->begin()) {
        statusWarning(tr(Msg::strrstrConcurrentTreeChangedNoSave));
        return false;
    }
    Dataset& records = *dm.tables().cdsRecord;
    // Kept to find the record again at the end; an empty table gives null and no relocation.
    const Value record = records.isEmpty() ? Value() : records.value("ID");
    statusInfo(tr(Msg::strrstrSavingTeamDb));
    const int kdb = dm.currentCatalogue();
    statusInfo(tr(Msg::strrstrCheckingTreeRecords));
    // An empty view leaves the tree rows as they are.
    if (view.first()) tree_table::writeTree(view, dm.treeRows());
    statusInfo(formatMessage(tr(Msg::strrstrSavingKdb), kdb));
    if (online) dm.applyPendingUpdates(false);
    dm.cacheCatalogue(kdb);
    if (treeChange) treeChange->stopCountdown();
    statusInfo(tr(Msg::strrstrFinishedSaving));
    if (!record.isNull()) records.locate("ID", {record});
    return true;
}

} // namespace kivo
