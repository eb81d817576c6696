/*
 * Generates a catalogue into freshly created tables and checks what the generator promises. It
 * checks row counts as asked and IDs whose parts match their columns. It also checks that memos
 * decompress with zlib and that statuses and links refer to existing rows. The tree must come in
 * pre-order, and the same options must produce the same bytes.
 */
#include "common/catalogue_generator.h"
#include "common/catalogue_schema.h"
#include "common/composite_id.h"
#include "common/dataset.h"
#include "common/packet.h"
#include "common/zlib_codec.h"

#include <gtest/gtest.h>
#include <set>

namespace kivo {
namespace {

// Holds one empty dataset per catalogue table; generate passes five of them by reference and cat
// and kdb0 as pointers.
struct Tables {
    std::unique_ptr<Dataset> records = catalogue::createDataset(catalogue::recordTable());
    std::unique_ptr<Dataset> tree = catalogue::createDataset(catalogue::treeTable());
    std::unique_ptr<Dataset> attachments = catalogue::createDataset(catalogue::attachmentTable());
    std::unique_ptr<Dataset> links = catalogue::createDataset(catalogue::linkTable());
    std::unique_ptr<Dataset> statuses = catalogue::createDataset(catalogue::statusTable());
    std::unique_ptr<Dataset> cat = catalogue::createDataset(catalogue::catTable());
    std::unique_ptr<Dataset> kdb0 = catalogue::createDataset(catalogue::kdb0Table());

    void generate(GeneratorOptions o) {
        generateCatalogue(o, {*records, *tree, *attachments, *links, *statuses, cat.get(), kdb0.get()});
    }
};

// Splits each row's ID and requires its user, catalogue and number to equal ORIG_ID, KDB_ID and
// ID_NR.
void expectIdPartsMatchColumns(Dataset& ds) {
    SCOPED_TRACE(ds.name());
    for (int i = 0; i < ds.recordCount(); ++i) {
        const RowRef r = ds.rowAt(i);
        const auto parts = splitId(static_cast<std::int32_t>(r.value("ID").toInt()));
        ASSERT_EQ(parts.user, r.value("ORIG_ID").toInt());
        ASSERT_EQ(parts.kdb, r.value("KDB_ID").toInt());
        ASSERT_EQ(parts.idNr, r.value("ID_NR").toInt());
    }
}

TEST(CatalogueGenerator, MakesAConsistentCatalogueOfTheAskedSize) {
    Tables t;
    GeneratorOptions o;
    o.kdb = 12;
    // The four sizes set the record, tree, attachment and link counts; statuses (8), cat and kdb0
    // (one row each) come out at fixed counts.
    o.size = {300, 420, 90, 200};
    t.generate(o);
    EXPECT_EQ(t.records->rowCount(), 300);
    EXPECT_EQ(t.tree->rowCount(), 420);
    EXPECT_EQ(t.attachments->rowCount(), 90);
    EXPECT_EQ(t.links->rowCount(), 200);
    EXPECT_EQ(t.statuses->rowCount(), 8);
    EXPECT_EQ(t.cat->rowCount(), 1);
    EXPECT_EQ(t.kdb0->rowCount(), 1);
    for (Dataset* ds : {t.records.get(), t.attachments.get(), t.statuses.get()})
        expectIdPartsMatchColumns(*ds);

    // Every record's memo is a zlib stream; most hold rich text.
    int rich = 0;
    // Starting the set with 0 lets a STATUS of 0 pass as well as the IDs of the generated
    // statuses.
    std::set<std::int64_t> statusIds{0};
    for (int i = 0; i < t.statuses->recordCount(); ++i)
        statusIds.insert(t.statuses->rowAt(i).value("ID").toInt());
    for (int i = 0; i < t.records->recordCount(); ++i) {
        const RowRef r = t.records->rowAt(i);
        const auto memo = zlib::decompress(r.value("MEMO").textOrEmpty());
        ASSERT_TRUE(memo.has_value());
        // rfind from position 0 only checks that the memo starts with the rich text header.
        rich += memo->rfind("{\\rtf", 0) == 0;
        EXPECT_TRUE(statusIds.count(r.value("STATUS").toInt()));
    }
    // More than 200 of the 300 memos must be rich text.
    EXPECT_GT(rich, 200);

    // Links name existing records and attachments, each pair once.
    std::set<std::pair<std::int64_t, std::int64_t>> pairs;
    for (int i = 0; i < t.links->recordCount(); ++i) {
        const RowRef l = t.links->rowAt(i);
        EXPECT_TRUE(t.records->locate("ID", {l.value("RECORD_ID")}));
        EXPECT_TRUE(t.attachments->locate("ID", {l.value("ATTACHMENT_ID")}));
        // emplace's second is false when the pair is already in the set, so a repeated pair fails
        // here.
        EXPECT_TRUE(pairs.emplace(l.value("RECORD_ID").toInt(), l.value("ATTACHMENT_ID").toInt()).second);
    }
}

TEST(CatalogueGenerator, TreeRowsArePreOrderWithParentsBeforeChildren) {
    Tables t;
    GeneratorOptions o;
    o.size = {200, 260, 10, 10};
    t.generate(o);
    auto& tree = *t.tree;
    tree.setIndexFieldNames("KDB_ID;ID_NR");
    std::vector<int> levels;
    for (int i = 0; i < tree.recordCount(); ++i) {
        const RowRef r = tree.rowAt(i);
        // Sorted by catalogue and ID_NR, row i must carry ID_NR i, which lets levels be indexed by
        // a parent's number.
        ASSERT_EQ(r.value("ID_NR").toInt(), i);
        const int level = static_cast<int>(r.value("TREE_LEVEL").toInt());
        levels.push_back(level);
        if (i == 0) {
            EXPECT_EQ(level, 0);
            continue;
        }
        const auto parent = r.value("PARENT").toInt();
        ASSERT_LT(parent, i);
        EXPECT_EQ(levels[static_cast<std::size_t>(parent)], level - 1);
        const auto value = r.value("DATASET").toInt();
        if (isRecordId(value)) {
            EXPECT_TRUE(t.records->locate("ID", {value}));
        } else {
            // A category value must fit in the low 17 bits, that is stay below 131072.
            EXPECT_EQ(value & 0x1FFFF, value);
        }
    }
}

TEST(CatalogueGenerator, TheSameSeedGivesTheSameBytes) {
    Tables a, b;
    GeneratorOptions o;
    o.size = CatalogueSize::demo();
    a.generate(o);
    b.generate(o);
    // writePacket serializes the whole table, so equal bytes mean equal rows and values.
    EXPECT_EQ(writePacket(*a.records), writePacket(*b.records));
    EXPECT_EQ(writePacket(*a.tree), writePacket(*b.tree));
    EXPECT_EQ(writePacket(*a.links), writePacket(*b.links));
}

} // namespace
} // namespace kivo
