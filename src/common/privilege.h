#pragma once

namespace kivo {

// What a user may do with a catalogue: the numbers the server stores per user and catalogue, sends with
// a login and compares; each level includes the ones below it from readOnly on.
namespace privilege {
enum Level : int {
    notConnected = -1,
    login = 0,             // logged in, no catalogue opened
    deny = 1,              // may not open the catalogue (also: nothing granted)
    readOnly = 2,          //
    readWrite = 3,         // records, memos, attachments
    readWriteStructure = 4 // also the tree and the catalogue's settings
};
} // namespace privilege

// What TreeState answers about the current catalogue's tree.
namespace tree_lock {
enum State : int {
    heldElsewhere = -1, // another session is changing it
    noRights = 0,       // the user may not change it
    free = 1,
    heldHere = 2, // this session holds it
};
// Whether this session may change the tree now (taking the lock first when it is free).
constexpr bool mayChange(int state) {
    return state == free || state == heldHere;
}
} // namespace tree_lock

} // namespace kivo
