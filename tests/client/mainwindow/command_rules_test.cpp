/*
 * Tests the pure enabling rules. evaluate turns one Inputs value (privileges, focus, online state,
 * clipboard, catalogue list, combined view) into a Commands value of flags, captions and images,
 * with no window involved. The colour functions map privileges and row states to fixed colour
 * values. ServerPoll decides when the server is due to be asked and turns each answer into tree
 * and connection state plus an optional warning.
 */
#include "client/mainwindow/command_rules.h"

#include <gtest/gtest.h>

namespace kivo::command_rules {
namespace {

// A user inside a catalogue with a record and the tree focused, with the same privilege for the
// view and the record. Tests change single fields from this base.
Inputs inCatalogue(int privilege) {
    Inputs in;
    in.viewPrivilege = privilege;
    in.recordPrivilege = privilege;
    in.hasRecord = true;
    in.treeFocused = true;
    return in;
}

TEST(TeamEnabling, PrivilegesOpenTheCommandsStepByStep) {
    struct Case {
        int privilege;
        bool structure, save, attachments, deleteRecords, navigator, recordsReadOnly, copyBranch;
    };
    // Privileges up to 2 leave the records read-only with every command off. Privilege 3 opens
    // save, attachments, delete, navigator and editing. Only 4 adds structure and copying a
    // branch.
    const Case cases[] = {
        {-1, false, false, false, false, false, true, false},
        {1, false, false, false, false, false, true, false},
        {2, false, false, false, false, false, true, false},
        {3, false, true, true, true, true, false, false},
        {4, true, true, true, true, true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.privilege);
        const Commands r = evaluate(inCatalogue(c.privilege));
        EXPECT_EQ(r.structure, c.structure);
        EXPECT_EQ(r.save, c.save);
        EXPECT_EQ(r.attachments, c.attachments);
        EXPECT_EQ(r.deleteRecords, c.deleteRecords);
        EXPECT_EQ(r.navigator, c.navigator);
        EXPECT_EQ(r.recordsReadOnly, c.recordsReadOnly);
        EXPECT_EQ(r.copyBranch, c.copyBranch);
        EXPECT_FALSE(r.onOffLine); // only in the catalogue of catalogues
        EXPECT_TRUE(r.backToCatalogue);
    }
}

TEST(TeamEnabling, AForeignTreeChangeAndOfflineWorkFreezeTheTree) {
    Inputs changed = inCatalogue(4);
    // When another user has changed the tree, structure and save go off and the highlighted
    // refresh comes on. A branch on the clipboard can still be copied, but it can be neither cut
    // nor pasted.
    changed.treeCurrent = false;
    changed.clipboard = ClipboardContent::Branch;
    const Commands r = evaluate(changed);
    EXPECT_FALSE(r.structure);
    EXPECT_FALSE(r.save);
    EXPECT_TRUE(r.refreshHighlighted);
    EXPECT_TRUE(r.copyBranch);
    EXPECT_FALSE(r.cutBranch);
    EXPECT_FALSE(r.pasteBranch);

    Inputs offline = inCatalogue(4);
    // Offline at privilege 4, structure and refresh go off, save stays on, and the switch shows
    // Down with "Go Online".
    offline.online = false;
    const Commands o = evaluate(offline);
    EXPECT_FALSE(o.structure);
    EXPECT_TRUE(o.save);
    EXPECT_FALSE(o.refresh);
    EXPECT_EQ(o.onOffState, OnOffState::Down);
    EXPECT_EQ(o.onOffCaption, "Go Online");
}

TEST(TeamEnabling, TheCatalogueListHasItsOwnImportAndTheOnlineSwitch) {
    Inputs list = inCatalogue(4);
    // The catalogue list shows the online switch and its own import hint, has no way back to a
    // catalogue, and turns off export, deleting and copying.
    list.catalogueList = true;
    Commands r = evaluate(list);
    EXPECT_TRUE(r.onOffLine);
    EXPECT_EQ(r.onOffCaption, "Go Offline");
    EXPECT_EQ(r.onOffImage, 10);
    EXPECT_FALSE(r.backToCatalogue);
    EXPECT_TRUE(r.dbImport);
    EXPECT_EQ(r.importHint, "Create new team database from single user KDB");
    EXPECT_FALSE(r.dbExport);
    EXPECT_FALSE(r.deleteRecords);
    EXPECT_TRUE(r.combinedViews);
    EXPECT_FALSE(r.copyRecords);
    EXPECT_FALSE(r.copyBranch);

    // A combined view hides both the online switch and the combined-view command.
    list.combined = true;
    r = evaluate(list);
    EXPECT_FALSE(r.onOffLine);
    EXPECT_FALSE(r.combinedViews);
    list.combined = false;
    list.goOfflineShowing = true;
    // While "go offline" is showing, the switch reads Indeterminate.
    EXPECT_EQ(evaluate(list).onOffState, OnOffState::Indeterminate);
    list.goOfflineShowing = false;
    list.offlineClientAllowed = false;
    EXPECT_FALSE(evaluate(list).onOffLine);

    // At privilege 3 inside a catalogue the hint names importing into the catalogue, but import
    // itself stays off.
    Inputs inside = inCatalogue(3);
    EXPECT_EQ(evaluate(inside).importHint, "Import data from single user KDB");
    EXPECT_FALSE(evaluate(inside).dbImport);
}

TEST(TeamEnabling, ColoursShowPrivilegeConflictsAndAlternatingRows) {
    // Privileges -1, 0 and 1 share one colour; 2, 3 and 4 each have their own.
    const std::pair<int, std::uint32_t> privileges[] = {{-1, 0xFF},    {0, 0xFF},   {1, 0xFF},
                                                        {2, 0xFF0000}, {3, 0xFFFF}, {4, 0x8000}};
    for (const auto& [p, colour] : privileges)
        EXPECT_EQ(privilegeColor(p), colour) << p;
    EXPECT_EQ(recordRowColor(4, false, true, false), 0xDBA9F5u);
    EXPECT_EQ(recordRowColor(4, false, true, true), 0xC0DCC0u);
    EXPECT_EQ(recordRowColor(3, true, false, false), 0xE1FFFFu);
    EXPECT_EQ(recordRowColor(2, true, false, false), 0xA6CAF0u);
    EXPECT_EQ(attachmentRowColor(2, true), 0xA6CAF0u);
}

TEST(TeamEnabling, ThePollAsksOncePerIntervalAndReadsTheAnswer) {
    // The interval counts from the time of the last answer: after an answer at 0, the poll is not
    // due at 4999 but is due at 5000.
    ServerPoll poll(5000);
    EXPECT_TRUE(poll.due(0));
    auto o = poll.answer(0, 1, false, true, true);
    EXPECT_TRUE(o.treeCurrent);
    EXPECT_TRUE(o.warning.empty());
    EXPECT_FALSE(poll.due(4999));
    EXPECT_TRUE(poll.due(5000));

    // A status of 0 marks the tree as not current and warns that another user changed it. With the
    // fourth argument false the warning speaks of offline mode instead.
    o = poll.answer(5000, 0, false, true, true);
    EXPECT_FALSE(o.treeCurrent);
    EXPECT_EQ(o.warning, "Tree has been changed by another user.");
    o = poll.answer(10000, 0, false, false, true);
    EXPECT_EQ(o.warning, "The tree is frozen while the DB is in offline mode");
    // With the fifth argument false the answer still comes back, but with no warning.
    o = poll.answer(15000, 0, false, true, false);
    EXPECT_TRUE(o.warning.empty()); // already off: nothing new to say
    // A negative status marks the server unreachable. The poll then waits the full interval from
    // 20000, so it is next due at 25000.
    o = poll.answer(20000, -3, false, true, true);
    EXPECT_TRUE(o.unreachable);
    EXPECT_EQ(o.warning, "Remote KIVO! application server is unavailable!");
    EXPECT_FALSE(poll.due(24999));
    // Passing true as the third argument reports a lost server.
    o = poll.answer(25000, 1, true, true, true);
    EXPECT_TRUE(o.lostServer);
}

} // namespace
} // namespace kivo::command_rules
