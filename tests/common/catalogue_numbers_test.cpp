/*
 * Tests running_numbers, which picks the next free number for records, attachments, link IDs and
 * link sort numbers by reading the underlying table. add builds the rows one at a time; the last
 * test checks composeTreeRowId for tree positions past the range composeId accepts.
 */
#include "common/catalogue_schema.h"
#include "common/composite_id.h"
#include "common/dataset.h"
#include "common/running_numbers.h"

#include <gtest/gtest.h>

namespace kivo {
namespace {

// Appends one row, sets each given field on it and posts it.
void add(Dataset& ds, std::initializer_list<std::pair<const char*, Value>> values) {
    ds.append();
    for (const auto& [f, v] : values)
        ds.setValue(f, v);
    ds.post();
}

TEST(RunningNumbers, ARecordGetsTheHighestNumberOfItsCataloguePlusOne) {
    auto records = catalogue::createDataset(catalogue::recordTable());
    // A catalogue with no records starts at 1.
    EXPECT_EQ(running_numbers::nextRecordNr(*records->table(), 4), 1);
    for (auto [kdb, user, nr] :
         {std::tuple{4, 1, 3}, std::tuple{4, 2, 9}, std::tuple{5, 1, 40}, std::tuple{4, 3, 2}})
        add(*records, {{"ID", composeId(kdb, user, nr)},
                       {"KDB_ID", kdb},
                       {"ORIG_ID", user},
                       {"ID_NR", nr},
                       {"STATUS", 0}});
    // A cursor's filter does not hide rows from the count.
    records->setFilter("KDB_ID = 5");
    records->setFiltered(true);
    // nextRecordNr reads table(), so the cursor filter on catalogue 5 hides nothing: catalogue 4's
    // highest is 9, giving 10; catalogue 5 gives 41; catalogue 6 has none and gives 1.
    EXPECT_EQ(running_numbers::nextRecordNr(*records->table(), 4), 10);
    EXPECT_EQ(running_numbers::nextRecordNr(*records->table(), 5), 41);
    EXPECT_EQ(running_numbers::nextRecordNr(*records->table(), 6), 1);
}

TEST(RunningNumbers, AnAttachmentGetsTheLargerOfHighestNumberAndCountPlusOne) {
    auto attachments = catalogue::createDataset(catalogue::attachmentTable());
    // Three attachments numbered 1, 1, 2 (two users at the same number): count 3 beats highest 2.
    for (auto [user, nr] : {std::pair{1, 1}, std::pair{2, 1}, std::pair{1, 2}})
        add(*attachments, {{"ID", composeId(2, user, nr)}, {"KDB_ID", 2}, {"ORIG_ID", user}, {"ID_NR", nr}});
    EXPECT_EQ(running_numbers::nextAttachmentNr(*attachments->table(), 2), 4);
    // With number 10 added the highest, 10, beats the count, 4, giving 11; catalogue 3 has no
    // attachments and starts at 1.
    add(*attachments, {{"ID", composeId(2, 1, 10)}, {"KDB_ID", 2}, {"ORIG_ID", 1}, {"ID_NR", 10}});
    EXPECT_EQ(running_numbers::nextAttachmentNr(*attachments->table(), 2), 11);
    EXPECT_EQ(running_numbers::nextAttachmentNr(*attachments->table(), 3), 1);
}

TEST(RunningNumbers, LinksGetTheHighestIdPlusOneAndTheirRecordsNextSortNumber) {
    auto links = catalogue::createDataset(catalogue::linkTable());
    // Link IDs are numbered over all links, so the highest ID, 12, gives 13.
    EXPECT_EQ(running_numbers::nextLinkId(*links->table()), 1);
    const auto rec = composeId(1, 1, 5);
    // Sort numbers 1 and 1 twice (after an import): the count, 3, is larger than the highest, 1.
    int att = 0;
    for (auto [id, sortNr] : {std::pair{7, 1}, std::pair{12, 1}, std::pair{3, 1}})
        add(*links, {{"ID", id},
                     {"KDB_ID", 1},
                     {"RECORD_ID", rec},
                     {"ATTACHMENT_ID", composeId(1, 1, ++att)},
                     {"SORTNR", sortNr}});
    EXPECT_EQ(running_numbers::nextLinkId(*links->table()), 13);
    EXPECT_EQ(running_numbers::nextLinkSortNr(*links->table(), rec), 4);
    add(*links, {{"ID", 13},
                 {"KDB_ID", 1},
                 {"RECORD_ID", rec},
                 {"ATTACHMENT_ID", composeId(1, 1, 9)},
                 {"SORTNR", 8}});
    // With SORTNR 8 added the highest, 8, beats the count, 4, giving 9; a record without links
    // starts at 1.
    EXPECT_EQ(running_numbers::nextLinkSortNr(*links->table(), rec), 9);
    EXPECT_EQ(running_numbers::nextLinkSortNr(*links->table(), composeId(1, 1, 6)), 1);
}

TEST(TreeRowIds, PositionsBeyondTheRecordRangeKeepTheirCategoryBitsAndStayUnique) {
    const auto low = static_cast<std::uint32_t>(composeId(7, 3, 0));
    // Up to position 16383 a tree row ID equals the plain composite ID.
    std::int32_t previous = composeTreeRowId(7, 3, 16383);
    EXPECT_EQ(previous, composeId(7, 3, 16383));
    // Past that, each ID keeps the low 17 bits of composeId(7,3,0) and differs from the previous
    // position's ID; position 32768 throws.
    for (int pos : {16384, 20000, 32767}) {
        const auto id = composeTreeRowId(7, 3, pos);
        EXPECT_EQ(static_cast<std::uint32_t>(id) & 0x1FFFFu, low) << pos;
        EXPECT_NE(id, previous);
        previous = id;
    }
    EXPECT_THROW(composeTreeRowId(7, 3, 32768), EngineError);
}

} // namespace
} // namespace kivo
