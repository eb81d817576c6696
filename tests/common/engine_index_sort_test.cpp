#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "common/dataset.h"

namespace kivo {
namespace {

// Large tables are sorted by a faster path than small ones; both must give exactly the order that the
// index's own comparison defines, or later searches in the index go wrong.
TEST(IndexSort, LargeTablesSortExactlyAsTheComparisonOrders) {
    Dataset ds("big");
    ds.addField(FieldDef::integer("A"));
    ds.addField(FieldDef::int64("B"));
    ds.addField(FieldDef::smallint("C"));
    ds.setLogChanges(false);
    std::mt19937_64 rng(11);
    for (int i = 0; i < 20000; ++i) {
        ds.append();
        if (rng() % 50) ds.setValue("A", static_cast<std::int64_t>(rng() % 2000) - 1000);
        ds.setValue("B", static_cast<std::int64_t>(rng()) >> (rng() % 64));
        ds.setValue("C", static_cast<std::int64_t>(rng() % 7));
        ds.post();
    }
    const auto& table = *ds.table();
    struct Case {
        std::vector<IndexPart> parts;
    };
    const int a = ds.fieldIndex("A"), b = ds.fieldIndex("B"), c = ds.fieldIndex("C");
    for (const auto& parts : std::vector<std::vector<IndexPart>>{{{a}},
                                                                 {{b}},
                                                                 {{c}, {a, true}},
                                                                 {{a}, {c}, {b, true}},
                                                                 {{b, true}}}) {
        RowIndex idx(parts, false);
        idx.build(table.natural().rows());
        std::vector<RowData*> expected(table.natural().rows());
        std::stable_sort(expected.begin(), expected.end(), [&](const RowData* x, const RowData* y) {
            return idx.compare(x->cur.get(), x->serial, y->cur.get(), y->serial) < 0;
        });
        ASSERT_EQ(idx.rows(), expected) << "parts: " << parts.size();
    }
}

} // namespace
} // namespace kivo

namespace kivo {
namespace {

// Titles in mixed case, with umlauts, Greek, invalid bytes and nulls: the folded-key sort of a large table
// agrees with the comparison, ascending and descending.
TEST(IndexSort, LargeTextOrdersWithoutCaseSortAsTheComparisonOrders) {
    Dataset ds("titles");
    ds.addField(FieldDef::string("T", 60));
    ds.setLogChanges(false);
    const char* pieces[] = {"Äpfel", "äpfel", "apfel", "Zebra", "zebra", "Ωmega", "ωmega", "Ärger", "a\xFF",
                            "a\xC3", "", "Ölung", "über", "Über", "ß", "SS", "\xCE\xA3\xCE\xB1", "abc"};
    std::mt19937 rng(3);
    for (int i = 0; i < 3000; ++i) {
        ds.append();
        if (rng() % 40) {
            std::string t = pieces[rng() % std::size(pieces)];
            t += pieces[rng() % std::size(pieces)];
            ds.setValue("T", t);
        }
        ds.post();
    }
    const auto& table = *ds.table();
    for (bool descending : {false, true}) {
        RowIndex idx({{ds.fieldIndex("T"), descending, true}}, false);
        idx.build(table.natural().rows());
        std::vector<RowData*> expected(table.natural().rows());
        std::stable_sort(expected.begin(), expected.end(), [&](const RowData* x, const RowData* y) {
            return idx.compare(x->cur.get(), x->serial, y->cur.get(), y->serial) < 0;
        });
        ASSERT_EQ(idx.rows(), expected) << (descending ? "descending" : "ascending");
    }
}

} // namespace
} // namespace kivo
