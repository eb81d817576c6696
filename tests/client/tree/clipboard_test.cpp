/*
 * Tests copying, cutting and pasting tree branches through branch_commands and KivoClipboard, and
 * the clipboard's record entries. SetUp loads catalogue 3 from rows into the fixture's node tree,
 * expands every node, then adds a node Four that belongs to catalogue 4. Each test selects a node,
 * copies or cuts it into the clipboard, then either reads the entries back or selects a target and
 * pastes, checking the result with below(). Refused pastes and cuts must leave the node count
 * unchanged and warn, and truncated or corrupted clipboard bytes must read what they hold and then
 * stop.
 */
#include "../../support/record_rows.h"
#include "client/app/platform.h"
#include "client/tree/branch_commands.h"
#include "client/tree/kivo_clipboard.h"
#include "client/tree/node_kinds.h"
#include "client/tree/tree_table.h"
#include "common/zlib_codec.h"
#include "tree_fixture.h"

namespace kivo::testing {
namespace {

// Stands for the system clipboard: tests set content, and copyBranch may clear it.
struct FakeSystemClipboard : SystemClipboard {
    std::string content;
    std::string text() const override { return content; }
    void clear() override { content.clear(); }
};

class ClipboardTest : public TreeFixture {
protected:
    // Catalogue 3: Root > A (r1, A1 > (A1a > r2), A2), B ; catalogue 4: Four > X
    void SetUp() override {
        category(3, 0, "Root", 0, 0);
        category(3, 1, "A", 1, 0);
        recordRow(3, 2, "r1", 2, 1, record(3, 1));
        category(3, 3, "A1", 2, 1);
        category(3, 4, "A1a", 3, 3);
        recordRow(3, 5, "r2", 4, 4, record(3, 2));
        category(3, 6, "A2", 2, 1);
        category(3, 7, "B", 1, 0);
        tree_table::loadTree(nodes, *tree);
        // Everything is expanded, so by default a copy takes every descendant; tests collapse
        // nodes to change what a copy takes.
        nodes.setExpandedAll(nodes.first(), true);
        TreeNode* four = nodes.addChild(nodes.first(), "Four");
        // Four carries a catalogue 4 identifier, so a branch pasted under it must take catalogue
        // 4.
        nodes.setValue(four, composeId(4, 1, 0));
    }
    // Walks in pre-order from the node after top while top is still an ancestor, writing
    // level:text for each node. After A1 is pasted under A2 it gives "3:A1 4:A1a 5:r2 ".
    std::string below(const std::string& name) const {
        std::string out;
        const TreeNode* top = find(name);
        for (TreeNode* n = nodes.nextInPreOrder(top); n && top->isAncestorOf(n); n = nodes.nextInPreOrder(n))
            out += std::to_string(n->level()) + ":" + n->text() + " ";
        return out;
    }

    KivoClipboard clipboard;
    FakeSystemClipboard system;
};

TEST_F(ClipboardTest, ACollapsedCategoryIsCopiedAloneButCutTakesTheWholeBranch) {
    // Collapsed A1 is copied as one entry with no children, while the cut below still removes A1a
    // and r2.
    nodes.setExpanded(find("A1"), false);
    nodes.select(find("A1"));
    branch_commands::copyBranch(kivoTree, clipboard, &system);
    BranchEntry only = clipboard.readBranchEntry();
    EXPECT_EQ(only.text, "A1");
    EXPECT_FALSE(only.leaf);
    EXPECT_TRUE(clipboard.atEnd());

    nodes.select(find("A1"));
    branch_commands::cutBranch(kivoTree, clipboard, &system);
    EXPECT_EQ(find("A1"), nullptr);
    EXPECT_EQ(find("r2"), nullptr);
    // Reads the cut entries from the start of the clipboard.
    clipboard.rewind();
    std::vector<std::string> texts;
    // The bool overload returns false at the end, which ends the loop.
    for (BranchEntry e; clipboard.readBranchEntry(e);)
        texts.push_back(e.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"A1", "A1a", "r2"}));
}

TEST_F(ClipboardTest, EntriesCarryOffsetsLevelsPositionsDistancesAndValues) {
    // Collapsing A1a hides r2, so r2 gets no entry, although the offsets still count it.
    nodes.setExpanded(find("A1a"), false);
    nodes.select(find("A"));
    branch_commands::copyBranch(kivoTree, clipboard, nullptr);
    // Offsets are pre-order distances from A: r1 1, A1 2, A1a 3, the hidden r2 4, so A2 is at 5.
    // Categories carry composeId(3, 1, 0) and records their own record value.
    const BranchEntry expected[] = {
        {0, "A", 0, 1, 0, false, composeId(3, 1, 0)},  {1, "r1", 1, 1, 1, true, record(3, 1)},
        {2, "A1", 1, 2, 2, false, composeId(3, 1, 0)}, {3, "A1a", 2, 1, 1, false, composeId(3, 1, 0)},
        {5, "A2", 1, 3, 4, true, composeId(3, 1, 0)},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.text);
        EXPECT_EQ(clipboard.readBranchEntry(), e);
    }
    EXPECT_TRUE(clipboard.atEnd());
}

TEST_F(ClipboardTest, AThreeLevelBranchPastedTwiceUnderALevelTwoNodeKeepsItsShape) {
    nodes.select(find("A1"));
    branch_commands::copyBranch(kivoTree, clipboard, nullptr);
    nodes.select(find("A2"));
    // A successful paste returns true and selects the top of the pasted branch.
    ASSERT_TRUE(branch_commands::pasteBranch(kivoTree, clipboard));
    EXPECT_EQ(nodes.selected()->text(), "A1");
    // A2 is at level 2, so the pasted branch starts at 3 and keeps its three levels below it.
    EXPECT_EQ(below("A2"), "3:A1 4:A1a 5:r2 ");
    nodes.select(find("A2"));
    ASSERT_TRUE(branch_commands::pasteBranch(kivoTree, clipboard));
    // The second paste is added after the first as a further child of A2, not merged with it.
    EXPECT_EQ(below("A2"), "3:A1 4:A1a 5:r2 3:A1 4:A1a 5:r2 ");
    // The deepest node of the second copy is still shown as a record.
    EXPECT_EQ(find("A2")->lastChild()->firstChild()->firstChild()->imageIndex(), tree_icon::record);
}

TEST_F(ClipboardTest, APastedBranchTakesTheTargetsCatalogueButRecordsKeepTheirValues) {
    nodes.select(find("A1"));
    branch_commands::copyBranch(kivoTree, clipboard, nullptr);
    nodes.select(find("Four"));
    ASSERT_TRUE(branch_commands::pasteBranch(kivoTree, clipboard));
    const TreeNode* pasted = find("Four")->firstChild();
    // Pasted categories take Four's catalogue 4 identifier in place of their catalogue 3 one.
    EXPECT_EQ(pasted->value(), composeId(4, 1, 0));
    EXPECT_EQ(pasted->firstChild()->value(), composeId(4, 1, 0));
    // The record keeps its catalogue 3 value, yet kdbOfNode reports catalogue 4 for it.
    EXPECT_EQ(pasted->firstChild()->firstChild()->value(), record(3, 2));
    EXPECT_EQ(kdbOfNode(pasted->firstChild()->firstChild()), 4);
}

TEST_F(ClipboardTest, PastesAndCutsThatAreNotAllowedChangeNothing) {
    const std::size_t before = nodes.count();
    nodes.select(find("B"));
    // Nothing has been copied yet; this gives the first warning.
    EXPECT_FALSE(branch_commands::pasteBranch(kivoTree, clipboard)); // nothing copied yet

    nodes.select(find("A"));
    branch_commands::copyBranch(kivoTree, clipboard, nullptr);
    nodes.select(find("r1"));
    // A branch may not be pasted below a record in the Plain context; this gives the second
    // warning.
    EXPECT_FALSE(branch_commands::pasteBranch(kivoTree, clipboard, branch_commands::PasteContext::Plain));

    clipboard.clear();
    // A clipboard in Records mode cannot be pasted as a branch; this gives the third warning.
    clipboard.writeRecordEntry({});
    nodes.select(find("B"));
    EXPECT_FALSE(branch_commands::pasteBranch(kivoTree, clipboard));

    nodes.select(nodes.first());
    // The root cannot be cut; this gives the fourth warning, and the node count stays as it was.
    branch_commands::cutBranch(kivoTree, clipboard, nullptr);
    EXPECT_EQ(nodes.count(), before);
    EXPECT_EQ(warnings(),
              (std::vector<std::string>{"WARNING: Function not allowed in this context",
                                        "WARNING: You can't create a subcategory below a record",
                                        "WARNING: Function not allowed in this context",
                                        "WARNING: Sorry, but you can't delete the root of the tree"}));
}

TEST_F(ClipboardTest, ATruncatedBranchPastesWhatItHoldsAndSaysSo) {
    nodes.select(find("A1"));
    branch_commands::copyBranch(kivoTree, clipboard, nullptr);
    const std::string whole = clipboard.bytes();
    KivoClipboard cut;
    // Dropping the last 5 bytes leaves A1 and A1a whole and loses r2; the paste keeps what was
    // read, returns true and shows one box.
    cut.assign(whole.substr(0, whole.size() - 5), KivoClipboard::Mode::Branch);
    nodes.select(find("B"));
    ASSERT_TRUE(branch_commands::pasteBranch(kivoTree, cut));
    EXPECT_EQ(below("B"), "2:A1 3:A1a ");
    EXPECT_EQ(shown.boxes,
              (std::vector<std::string>{"Fehler beim Einfügen eines Zweiges aus der Zwischenablage"}));

    // A text length that lies is a failed read, not a huge allocation.
    std::string lying = whole;
    lying[4] = '\x7f';
    lying[7] = '\x7f';
    cut.assign(lying, KivoClipboard::Mode::Branch);
    BranchEntry e;
    // The failed read leaves the clipboard at its end, so later reads stop as well.
    EXPECT_FALSE(cut.readBranchEntry(e));
    EXPECT_TRUE(cut.atEnd());
}

TEST_F(ClipboardTest, RecordEntriesRoundTripWithTheMemoInflated) {
    auto records = catalogue::createDataset(catalogue::recordTable());
    records->setLogChanges(false);
    startRecord(*records, 3, 9, "Pumps");
    records->setValue("STATUS", 2);
    records->setValue("ORIGINATOR", "ann");
    // The memo is stored compressed; recordEntryFrom inflates it, so entry.memo holds the plain
    // text.
    records->setValue("MEMO", zlib::compress("{\\rtf1 memo}"));
    records->setValue("CREATIONDATE", datetime::make(2024, 2, 29, 12));
    records->post();
    const RecordEntry entry = recordEntryFrom(*records);
    EXPECT_EQ(entry.memo, "{\\rtf1 memo}");
    EXPECT_DOUBLE_EQ(entry.creationDate, 45351.5);
    // A due date that was never set reads as 0.0.
    EXPECT_EQ(entry.dueDate, 0.0);

    clipboard.writeRecordEntry(entry);
    RecordEntry plain = entry;
    plain.memo = "stored plain";
    clipboard.writeRecordEntry(plain);
    EXPECT_EQ(clipboard.mode(), KivoClipboard::Mode::Records);
    // In Records mode a branch read gives a default BranchEntry and does not consume a record.
    EXPECT_EQ(clipboard.readBranchEntry(), BranchEntry{}); // not a branch
    EXPECT_EQ(clipboard.readRecordEntry(), entry);
    EXPECT_EQ(clipboard.readRecordEntry(), plain);
    EXPECT_TRUE(clipboard.atEnd());

    // A stream cut inside an entry reads what is there and stops.
    KivoClipboard cut;
    const std::string bytes = clipboard.bytes();
    // The two entries are of similar size, so cutting a few bytes before the midpoint lands inside
    // the first. Fields read before the cut, such as the topic, are kept while the read returns
    // false.
    cut.assign(bytes.substr(0, bytes.size() / 2 - 3), KivoClipboard::Mode::Records);
    RecordEntry partial;
    EXPECT_FALSE(cut.readRecordEntry(partial));
    EXPECT_EQ(partial.topic, "Pumps");
    EXPECT_TRUE(cut.atEnd());
    // After a failed read, further reads give an empty entry.
    EXPECT_EQ(cut.readRecordEntry(), RecordEntry{});
}

TEST_F(ClipboardTest, CopyingClearsWebAddressesAndDocumentLinksFromTheSystemClipboard) {
    struct Case {
        const char* text;
        bool cleared;
    };
    const Case cases[] = {{"http://example.org", true},       {"https://example.org", true},
                          {"http-docs://example.org", false}, {"see http://example.org", false},
                          {"notes://x/REPLICA 12ab", true},   {"plain text", false}};
    nodes.select(find("B"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        system.content = c.text;
        branch_commands::copyBranch(kivoTree, clipboard, &system);
        EXPECT_EQ(system.content.empty(), c.cleared);
    }
}

} // namespace
} // namespace kivo::testing
