#pragma once

namespace kivo {

class DmTeam;
class NodeTree;
class TreeChangeCountdown;

// Saves the open catalogue as the team window does: the tree table is rewritten from the view, then,
// online, every pending change goes to the server and the catalogue is reloaded and cached; offline it
// is only cached. False when another session holds the tree and the tree has changes to send.
bool saveCatalogue(DmTeam& dm, NodeTree& view, TreeChangeCountdown* treeChange);

} // namespace kivo
