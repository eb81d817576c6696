#pragma once

#include "common/privilege.h"

#include <cstdint>
#include <string>

namespace kivo::command_rules {

enum class ClipboardContent { None, Branch, Records };

// What the team window's commands depend on, at one idle update.
struct Inputs {
    int viewPrivilege = -1;     // the catalogue in view (in a combined view: the selected node's)
    int recordPrivilege = -1;   // the current record's catalogue
    bool catalogueList = false; // the catalogue of catalogues is open
    bool combined = false;
    bool treeCurrent = true; // the last tree state from the server was positive
    bool online = true;
    bool goOfflineShowing = false;
    bool offlineClientAllowed = true;
    bool mailClient = false;
    bool hasRecord = false;
    bool recordConflict = false; // the current record was saved by another session too
    // Branch commands.
    bool treeFocused = false;
    bool rootSelected = false; // the selected node is a root (or nothing is selected)
    ClipboardContent clipboard = ClipboardContent::None;
};

enum class OnOffState { Up, Down, Indeterminate };

// Which commands are available, and how the online/offline button and the import button look.
struct Commands {
    bool structure = false; // new category, new sub-category, sort branch, tree drags
    bool save = false;
    bool refresh = false;
    bool refreshHighlighted = false; // the tree changed on the server: refreshing is due
    bool dbImport = false;
    bool dbExport = false;
    bool navigator = false;
    bool attachments = false; // attach, attachment import and the attachment popup's changing entries
    bool deleteRecords = false;
    bool clearRecords = false;
    bool mailImport = false;
    bool mailExport = false;
    bool backToCatalogue = false;
    bool combinedViews = false; // load marked records and load branch as combined views
    bool copyBranch = false, cutBranch = false, pasteBranch = false;
    bool copyRecords = false, pasteRecords = false;
    bool recordsReadOnly = true;
    bool onOffLine = false;
    bool reconcile = false;
    OnOffState onOffState = OnOffState::Up;
    int onOffImage = 10;
    std::string onOffCaption;
    std::string importCaption;
    std::string importHint;
    bool operator==(const Commands&) const = default;
};

Commands evaluate(const Inputs& in);

// ---- colours (0xBBGGRR)

// The record grid's KDB_ID cell: red for no rights, blue read-only, yellow read-write, green structure.
std::uint32_t privilegeColor(int privilege);
// Any other record cell: conflicting log entries first, then alternating rows.
std::uint32_t recordRowColor(int recordNumber, bool catalogueList, bool conflict, bool reconcilerShowing);
std::uint32_t attachmentRowColor(int rowNumber, bool catalogueList);
// In a combined view the frame's category nodes are drawn grey on light yellow.
constexpr std::uint32_t frameNodeText = 0x808080;
constexpr std::uint32_t frameNodeBackground = 0xE1FFFF;

// ---- the server poll

// Asks the server for the tree state at most once per interval, and says what the answer means.
class ServerPoll {
public:
    explicit ServerPoll(std::int64_t intervalMs = 5000) : interval_(intervalMs) {}

    bool due(std::int64_t nowMs) const { return nowMs >= deadline_; }
    std::int64_t interval() const { return interval_; }
    void setInterval(std::int64_t ms) { interval_ = ms; }

    struct Outcome {
        bool lostServer = false;  // the connection reported a failure: force offline
        bool unreachable = false; // the server did not answer: warn and try again later
        bool treeCurrent = true;
        std::string warning; // a status-line warning, when any
    };
    // The answer (treeState as the server gave it; below -2 when it could not be asked), the connection's
    // failure flag, whether online, and whether the structure buttons were on.
    Outcome answer(std::int64_t nowMs, int treeState, bool connectionFailed, bool online,
                   bool structureWasOn);

private:
    std::int64_t interval_;
    std::int64_t deadline_ = 0;
};

} // namespace kivo::command_rules
