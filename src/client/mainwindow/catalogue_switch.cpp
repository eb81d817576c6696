/*
 * Moves the team window between the catalogue list and one catalogue. Before either move, pending
 * changes lead to a question; a Yes saves through saveCatalogue, and a save that fails or throws
 * stops the move. Opening uses the open callback when set, else the data module, and the list
 * record opened from is remembered so going back selects it again.
 */
#include "client/mainwindow/catalogue_switch.h"

#include "client/app/exception_monitor.h"
#include "client/app/format.h"
#include "client/app/language.h"
#include "client/mainwindow/catalogue_save.h"
#include "client/mainwindow/tree_change_countdown.h"
#include "client/team/dm_team.h"
#include "common/privilege.h"

namespace kivo {

bool CatalogueSwitch::save() {
    // A save that fails keeps the user where the edits are: the switch does not go on and empty them.
    try {
        return saveCatalogue(dm_, view_, &treeChange_);
    } catch (const std::exception& e) {
        errorBox(e.what());
        return false;
    }
}

bool CatalogueSwitch::openFromList(std::int32_t recordId, bool hasPendingChanges,
                                   const std::string& catalogueName) {
    // Only from the list: with any catalogue open, nothing happens.
    if (dm_.currentCatalogue() != 0) return false;
    Dataset& list = *dm_.tables().cdsRecord;
    if (!list.locate("ID", {Value(std::int64_t{recordId})})) return false;
    // Set before the rights check, so a refused open still changes where going back returns to.
    recordToReturnTo_ = recordId;
    const int kdb = static_cast<int>(list.value("ID_NR").toInt());
    const int privilege = kdbStates().rightsOf(kdb);
    if (privilege <= privilege::deny) {
        statusWarning(formatMessage(tr(Msg::strrstrUnSuffisionRightsForKDB), kdb));
        return false;
    }
    if (hasPendingChanges) {
        if (questions_.ask(formatMessage(tr(Msg::strrstrSaveChangesInDb), catalogueName), false) ==
            Answer::Yes) {
            if (!save()) return false;
        } else {
            treeChange_.stopCountdown();
        }
    }
    return open ? open(kdb) : dm_.openCatalogue(kdb);
}

bool CatalogueSwitch::backToList(bool hasPendingChanges, bool treeCurrent, const std::string& catalogueName) {
    // Online with a tree that is not current, the only question is whether to go back; Yes goes
    // back without saving.
    if (!treeCurrent && hasPendingChanges && dm_.session().online) {
        if (questions_.ask(tr(Msg::strrstrTreeChangePendingBackToCatalogue), false) != Answer::Yes)
            return false;
    } else if (hasPendingChanges) {
        const Answer a = questions_.ask(formatMessage(tr(Msg::strrstrSaveChangesInDb), catalogueName), true);
        if (a == Answer::Cancel) {
            statusInfo(tr(Msg::strrstrBackToCatalogueCanceled));
            return false;
        }
        if (a == Answer::Yes && !save()) return false;
    }
    trace("Back to catalogue");
    treeChange_.stopCountdown();
    if (!(open ? open(0) : dm_.openCatalogue(0))) return false;
    // Zero means no record is remembered; a failed locate leaves the cursor where opening put it.
    if (recordToReturnTo_ != 0)
        dm_.tables().cdsRecord->locate("ID", {Value(std::int64_t{recordToReturnTo_})});
    return true;
}

} // namespace kivo
