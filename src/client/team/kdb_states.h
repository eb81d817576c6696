#pragma once

#include "common/privilege.h"

#include <vector>

namespace kivo {

// What the client knows of each catalogue in this run: whether it is part of the current view, whether
// changes of it were sent to the server, and the user's rights (-1 until known). One list for the whole
// program, indexed by catalogue number and grown on demand; entries never made count as empty.
class KdbStates {
public:
    struct State {
        int kdb = 0;
        bool open = false;
        bool modified = false;
        int rights = privilege::notConnected;
    };

    int rightsOf(int kdb) const;
    void setRights(int kdb, int rights);
    void setAllRights(int rights);
    bool isOpen(int kdb) const;
    void setOpen(int kdb, bool open);
    bool isModified(int kdb) const;
    void setModified(int kdb, bool modified);
    void clearOpenAndModified();
    int countWithRights() const; // entries with rights 0 or more
    int countOpen() const;
    int count() const { return static_cast<int>(states_.size()); }
    const State* at(int kdb) const; // nothing for a catalogue never entered

private:
    State& entry(int kdb);
    std::vector<State> states_;
};

} // namespace kivo
