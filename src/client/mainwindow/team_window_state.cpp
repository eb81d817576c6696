#include "client/mainwindow/team_window_state.h"

#include "client/app/exception_monitor.h"
#include "client/app/format.h"
#include "client/app/language.h"

namespace kivo::team_window {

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

std::string caption(const std::string& catalogueName, bool combined) {
    const std::string name = combined ? tr(Msg::strrstrMultiKdbCaptionPrefix) + catalogueName : catalogueName;
    return formatMessage(tr(Msg::strrstrMainCaption), name);
}

bool PendingChanges::update(bool treeChangePending, bool moduleHasPendingChanges,
                            bool memoFocusedAndModified) {
    const bool now = treeChangePending || moduleHasPendingChanges || memoFocusedAndModified;
    if (now && !pending_) statusInfo(tr(Msg::strrstrKdbChangeDetected));
    pending_ = now;
    return now;
}

} // namespace kivo::team_window
