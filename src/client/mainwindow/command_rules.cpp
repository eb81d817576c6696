/*
 * Derives the team window's command states, cell colours and server-poll outcome from plain
 * inputs, without touching widgets. evaluate maps one Inputs snapshot to a whole Commands value,
 * which can be compared with the previous one. ServerPoll keeps one deadline that each answer
 * other than a connection failure moves an interval ahead.
 */
#include "client/mainwindow/command_rules.h"

#include "client/app/language.h"

namespace kivo::command_rules {

Commands evaluate(const Inputs& in) {
    Commands c;
    const int view = in.viewPrivilege;
    // Privileges are ordered: above readOnly may write, above readWrite may change structure; e.g.
    // readWrite allows save but not structure, nor the navigator in the list.
    const bool canWrite = view > privilege::readOnly;
    const bool canStructure = view > privilege::readWrite;

    c.refresh = in.online;
    c.refreshHighlighted = in.online && !in.treeCurrent;
    c.structure = in.online && in.treeCurrent && canStructure;
    // Offline the tree is frozen but the work is saved to the cache.
    c.save = canWrite && (!in.online || in.treeCurrent);
    c.navigator = in.catalogueList ? canStructure : canWrite;
    c.attachments = canWrite;
    c.clearRecords = canWrite;
    c.mailImport = canWrite && in.mailClient;
    c.mailExport = in.mailClient;

    c.importCaption = "Import KDB";
    if (in.catalogueList) {
        c.backToCatalogue = false;
        c.importHint = kivo::tr(Msg::strrstrImportHintCreateTeamDb);
        c.dbImport = view == privilege::readWriteStructure;
        c.dbExport = false;
        c.deleteRecords = false;
        c.combinedViews = !in.combined;
    } else {
        c.backToCatalogue = true;
        c.importHint = kivo::tr(Msg::strrstrImportHintAppendFromPrivate);
        c.dbImport = !in.combined && canStructure;
        c.dbExport = canWrite;
        c.deleteRecords = canWrite;
        c.combinedViews = false;
    }

    const bool treeChangeable = in.online && in.treeCurrent;
    // Branch commands need exactly structure rights and tree focus outside the list; copy and cut
    // also need a non-root node, and cut and paste also need an online, current tree.
    const bool structureHere = view == privilege::readWriteStructure && in.treeFocused && !in.catalogueList;
    c.copyBranch = structureHere && !in.rootSelected;
    c.cutBranch = c.copyBranch && treeChangeable;
    c.pasteBranch = structureHere && in.clipboard == ClipboardContent::Branch && treeChangeable;
    c.copyRecords = !in.catalogueList;
    c.pasteRecords = !in.catalogueList && in.clipboard == ClipboardContent::Records;

    c.recordsReadOnly = !in.hasRecord || in.recordPrivilege <= privilege::readOnly;
    c.reconcile = in.online && !in.catalogueList && !in.combined && in.recordConflict;

    c.onOffLine = in.catalogueList && !in.combined && in.offlineClientAllowed;
    // The indeterminate state leaves the image and caption at the Commands defaults.
    if (in.goOfflineShowing) {
        c.onOffState = OnOffState::Indeterminate;
    } else if (in.online) {
        c.onOffState = OnOffState::Up;
        c.onOffImage = 10;
        c.onOffCaption = kivo::tr(Msg::strrstrGoOffline);
    } else {
        c.onOffState = OnOffState::Down;
        c.onOffImage = 9;
        c.onOffCaption = kivo::tr(Msg::strrstrGoOnline);
    }
    return c;
}

std::uint32_t privilegeColor(int privilege) {
    switch (privilege) {
    case privilege::readOnly:
        return 0xFF0000;
    case privilege::readWrite:
        return 0x00FFFF;
    case privilege::readWriteStructure:
        return 0x008000;
    // Every privilege other than the three listed shares this colour.
    default:
        return 0x0000FF;
    }
}

std::uint32_t recordRowColor(int recordNumber, bool catalogueList, bool conflict, bool reconcilerShowing) {
    // The conflict colour wins unless the reconciler shows; after that, odd record numbers share
    // one colour in both views while even ones differ by view.
    if (conflict && !reconcilerShowing) return 0xDBA9F5;
    if (recordNumber % 2 != 0) return 0xE1FFFF;
    return catalogueList ? 0xA6CAF0 : 0xC0DCC0;
}

std::uint32_t attachmentRowColor(int rowNumber, bool catalogueList) {
    return recordRowColor(rowNumber, catalogueList, false, false);
}

ServerPoll::Outcome ServerPoll::answer(std::int64_t nowMs, int treeState, bool connectionFailed, bool online,
                                       bool structureWasOn) {
    Outcome o;
    if (connectionFailed) {
        o.lostServer = true;
        o.treeCurrent = false;
        // Returns before moving the deadline, so due() stays true and the next update asks again
        // at once.
        return o;
    }
    // Example: interval 5000 at now 12000 gives deadline 17000, so due(16999) is false and
    // due(17000) true.
    deadline_ = nowMs + interval_;
    if (treeState < -2) {
        o.unreachable = true;
        o.treeCurrent = false;
        o.warning = kivo::tr(Msg::strrstrServerUnavailable);
        return o;
    }
    o.treeCurrent = tree_lock::mayChange(treeState);
    // Warns only when the structure buttons were on, so a tree that stays not current with them
    // off gives no repeated warning.
    if (!o.treeCurrent && structureWasOn)
        o.warning = kivo::tr(online ? Msg::strrstrTreeChangedByOtherUser : Msg::strrstrTreeFrozenOffline);
    return o;
}

} // namespace kivo::command_rules
