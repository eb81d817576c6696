/*
 * Turns privilege numbers and catalogue names into translated display text, and keeps track of
 * whether the open catalogue has changes to save. PendingChanges stores the last combined state,
 * so its status message appears only when that state turns from false to true, not on every
 * update.
 */
#include "client/mainwindow/team_window_state.h"

#include "client/app/exception_monitor.h"
#include "client/app/format.h"
#include "client/app/language.h"

#include <string_view>

namespace kivo::team_window {

// 0 to 4 map to the named rights; any other value, -1 included, gives the "not connected" text.
std::string privilegeName(int privilege) {
    switch (privilege) {
    case 0:
        return tr(Msg::strrstrRightsLogin);
    case 1:
        return tr(Msg::strrstrRightsDeny);
    case 2:
        return tr(Msg::strrstrRightsReadOnly);
    case 3:
        return tr(Msg::strrstrRightsReadWrite);
    case 4:
        return tr(Msg::strrstrRightsReadWriteStructure);
    default:
        return tr(Msg::strrstrRightsNotConnected);
    }
}

std::string catalogueListName() {
    return tr(Msg::strrstrCatalogueOfKdbs);
}

// The window manager shows the program's name after it ("Projects — KIVO!"); the dashes that set the
// catalogue list apart in the panels are left out here.
std::string caption(const std::string& catalogueName, bool combined) {
    // Only leading and trailing dashes and spaces are trimmed, so "-- Projects --" gives
    // "Projects" while "A - B" keeps its inner dash; a name made only of dashes and spaces becomes
    // empty.
    std::string_view name = catalogueName;
    while (!name.empty() && (name.front() == '-' || name.front() == ' '))
        name.remove_prefix(1);
    while (!name.empty() && (name.back() == '-' || name.back() == ' '))
        name.remove_suffix(1);
    return combined ? tr(Msg::strrstrMultiKdbCaptionPrefix) + std::string(name) : std::string(name);
}

bool PendingChanges::update(bool treeChangePending, bool moduleHasPendingChanges,
                            bool memoFocusedAndModified) {
    const bool now = treeChangePending || moduleHasPendingChanges || memoFocusedAndModified;
    // The message needs the previous state still false, so repeated updates while changes stay
    // pending say nothing more.
    if (now && !pending_) statusInfo(tr(Msg::strrstrKdbChangeDetected));
    pending_ = now;
    return now;
}

} // namespace kivo::team_window
