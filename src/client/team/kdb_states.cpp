/*
 * Keeps a per-catalogue record of view membership, sent changes and rights in one vector indexed
 * by catalogue number. Setters go through entry, which grows the vector on demand. Readers go
 * through at, which never grows it and treats a missing entry as closed, unmodified and with
 * rights -1.
 */
#include "client/team/kdb_states.h"

#include "common/privilege.h"

#include <algorithm>
#include <stdexcept>

namespace kivo {

KdbStates::State& KdbStates::entry(int kdb) {
    // The check comes before the size_t cast, which would turn -1 into a huge index and make the
    // loop below grow without end.
    if (kdb < 0) throw std::out_of_range("catalogue numbers are not negative");
    // Each appended entry gets its own index as kdb: with two entries, entry(4) appends entries 2,
    // 3 and 4.
    while (states_.size() <= static_cast<std::size_t>(kdb))
        states_.push_back(State{static_cast<int>(states_.size())});
    return states_[static_cast<std::size_t>(kdb)];
}

// Returns null for a negative number or one past the end, so readers never add entries.
const KdbStates::State* KdbStates::at(int kdb) const {
    return kdb >= 0 && static_cast<std::size_t>(kdb) < states_.size()
               ? &states_[static_cast<std::size_t>(kdb)]
               : nullptr;
}

int KdbStates::rightsOf(int kdb) const {
    const State* s = at(kdb);
    return s ? s->rights : -1;
}

void KdbStates::setRights(int kdb, int rights) {
    entry(kdb).rights = rights;
}

// Touches only entries that already exist; entries made later start with the default rights.
void KdbStates::setAllRights(int rights) {
    for (auto& s : states_)
        s.rights = rights;
}

bool KdbStates::isOpen(int kdb) const {
    const State* s = at(kdb);
    return s && s->open;
}

void KdbStates::setOpen(int kdb, bool open) {
    entry(kdb).open = open;
}

bool KdbStates::isModified(int kdb) const {
    const State* s = at(kdb);
    return s && s->modified;
}

void KdbStates::setModified(int kdb, bool modified) {
    entry(kdb).modified = modified;
}

void KdbStates::clearOpenAndModified() {
    for (auto& s : states_)
        s.open = s.modified = false;
}

int KdbStates::countWithRights() const {
    return static_cast<int>(std::count_if(states_.begin(), states_.end(),
                                          [](const State& s) { return s.rights >= privilege::login; }));
}

int KdbStates::countOpen() const {
    return static_cast<int>(
        std::count_if(states_.begin(), states_.end(), [](const State& s) { return s.open; }));
}

} // namespace kivo
