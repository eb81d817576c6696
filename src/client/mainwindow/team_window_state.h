#pragma once

#include <string>

namespace kivo::team_window {

// "NotConnected", "Login", "Deny", "ReadOnly", "ReadWrite", "ReadWriteStructure" for -1..4.
std::string privilegeName(int privilege);
// "- Catalogue of KIVO! DBs -"
std::string catalogueListName();
// "KIVO! Team Client - <name> -", with "Multi KDB:" in front of the name in a combined view.
std::string caption(const std::string& catalogueName, bool combined);

// Whether the open catalogue has changes to save: a pending tree change, pending changes in the data
// module's tables (or its memo stencil), or a modified memo that has the focus. Says "KDB change
// detected" once each time it turns true.
class PendingChanges {
public:
    bool update(bool treeChangePending, bool moduleHasPendingChanges, bool memoFocusedAndModified);
    bool pending() const { return pending_; }

private:
    bool pending_ = false;
};

} // namespace kivo::team_window
