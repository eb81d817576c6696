#pragma once

#include <string>

namespace kivo {

class KivoClipboard;
class KivoTree;
class SystemClipboard;

// Copy, cut and paste of tree branches through the program's clipboard.
namespace branch_commands {

// Copies the selected node and its shown descendants (collapsed parts are left out). A web address or a
// document link on the system clipboard is cleared, so that a later attachment paste does not take it.
void copyBranch(KivoTree& tree, KivoClipboard& clipboard, SystemClipboard* system);
// Copies the whole branch of the selected node (expanded first) and deletes it; the root stays.
void cutBranch(KivoTree& tree, KivoClipboard& clipboard, SystemClipboard* system);

// Why a paste was refused: the team window and the plain window say it differently.
enum class PasteContext { Plain, Team };
// Adds the copied branch as the last child of the selected node; categories take the target's catalogue.
// False when refused (no branch, no selection, a record leaf) with its status warning.
bool pasteBranch(KivoTree& tree, KivoClipboard& clipboard, PasteContext context = PasteContext::Team);

// Text on the system clipboard that a later attachment paste would take instead of the program's clipboard.
bool isWebAddress(const std::string& text);
bool isDocumentLink(const std::string& text);

} // namespace branch_commands
} // namespace kivo
