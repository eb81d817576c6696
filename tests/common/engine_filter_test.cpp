/*
 * Tests row filtering on a Dataset through text expressions, bound parameters, predicate builders,
 * a record callback and a case-insensitive option, each checked by the IDs left visible once
 * filtering is switched on. The Filter fixture loads six rows with planned gaps: row 4 has no
 * SESSION_ID, row 5 no TOPIC, and rows 2, 5 and 6 no CREATED, so null handling shows in the
 * results. Its filtered helpers set a filter and then enable it, since a filter that is only set
 * is not applied. The last test builds a random table and checks that, under several orders, an
 * expression filter gives the same rows in the same order as a plain callback scan.
 */
#include "common/dataset.h"
#include "common/expression.h"
#include "engine_test_support.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace kivo {
namespace {

using namespace test; // addRow, editRow, ints, texts, Ids, Texts

class Filter : public testing::Test {
protected:
    void SetUp() override {
        ds.addField(FieldDef::integer("ID"));
        ds.addField(FieldDef::smallint("KDB_ID"));
        ds.addField(FieldDef::integer("SESSION_ID"));
        ds.addField(FieldDef::integer("ID_NR"));
        ds.addField(FieldDef::string("TOPIC", 40));
        ds.addField(FieldDef::date("CREATED"));
        addRow(ds, {{"ID", 1},
                    {"KDB_ID", 3},
                    {"SESSION_ID", 7},
                    {"ID_NR", 0},
                    {"TOPIC", "Alpha"},
                    {"CREATED", "2024-01-01"}});
        addRow(ds, {{"ID", 2}, {"KDB_ID", 3}, {"SESSION_ID", 8}, {"ID_NR", 1}, {"TOPIC", "alpha beta"}});
        addRow(ds, {{"ID", 3},
                    {"KDB_ID", 4},
                    {"SESSION_ID", 7},
                    {"ID_NR", 2},
                    {"TOPIC", "Gamma_1"},
                    {"CREATED", "2024-02-01"}});
        addRow(ds, {{"ID", 4}, {"KDB_ID", 4}, {"ID_NR", 3}, {"TOPIC", "100%"}, {"CREATED", "2023-12-31"}});
        addRow(ds, {{"ID", 5}, {"KDB_ID", 5}, {"SESSION_ID", 7}, {"ID_NR", -1}});
        addRow(ds, {{"ID", 6}, {"KDB_ID", 3}, {"SESSION_ID", 9}, {"ID_NR", 5}, {"TOPIC", "O'Brien"}});
        // mergeChangeLog makes the six inserts the baseline, so a later cancelUpdates undoes only
        // what a test changed after this point.
        ds.mergeChangeLog();
        ds.first();
    }
    // Sets the expression, switches filtering on and returns the visible IDs; the Predicate
    // overload below differs only in how the filter is given.
    Ids filtered(std::string_view expression) {
        ds.setFilter(expression);
        ds.setFiltered(true);
        return ints(ds, "ID");
    }
    Ids filtered(const Predicate& p) {
        ds.setFilter(p);
        ds.setFiltered(true);
        return ints(ds, "ID");
    }
    Dataset ds{"RECORDS"};
};

TEST_F(Filter, TextExpressions) {
    // A case pairs an expression with the IDs expected in view order. AND binds tighter than OR,
    // so "KDB_ID = 3 OR KDB_ID = 4 AND SESSION_ID = 7" gives rows 1, 2 and 6 plus row 3, the only
    // KDB_ID 4 row with SESSION_ID 7, for {1, 2, 3, 6}.
    struct Case {
        const char* expression;
        Ids ids;
    };
    // A null never satisfies a comparison, even under NOT: "SESSION_ID <> 7" and "NOT SESSION_ID =
    // 7" both leave out row 4, and "TOPIC LIKE '%'" leaves out row 5. "Gamma_" finds nothing
    // because _ stands for exactly one character. Quoted text is converted to the field's type, so
    // '3' compares as a number and dates may be written as 2024-01-01 or 01.01.2024. "ID * 2 =
    // ID_NR + 2" holds only for row 1, where 2 = 0 + 2.
    const Case cases[] = {
        {"KDB_ID = 3", {1, 2, 6}},
        {"KDB_ID=3", {1, 2, 6}},
        {"kdb_id == 3", {1, 2, 6}},
        {"ID = 2 AND SESSION_ID <> 7", {2}},
        {"ID = 1 AND SESSION_ID <> 7", {}},
        {"ID = 5 AND SESSION_ID <> 7", {}},
        {"ID_Nr >= 0", {1, 2, 3, 4, 6}},
        {"KDB_ID <> 3", {3, 4, 5}},
        {"KDB_ID != 3", {3, 4, 5}},
        {"KDB_ID < 4", {1, 2, 6}},
        {"KDB_ID <= 4", {1, 2, 3, 4, 6}},
        {"KDB_ID > 4", {5}},
        {"KDB_ID >= 4", {3, 4, 5}},
        {"4 <= KDB_ID", {3, 4, 5}},
        {"KDB_ID = 3 OR KDB_ID = 5", {1, 2, 5, 6}},
        {"NOT KDB_ID = 3", {3, 4, 5}},
        {"NOT (KDB_ID = 3 OR ID = 5)", {3, 4}},
        {"(KDB_ID = 3 OR KDB_ID = 4) AND SESSION_ID = 7", {1, 3}},
        {"KDB_ID = 3 OR KDB_ID = 4 AND SESSION_ID = 7", {1, 2, 3, 6}},
        {"KDB_ID IN (3, 5)", {1, 2, 5, 6}},
        {"KDB_ID IN (5, 3, 3)", {1, 2, 5, 6}},
        {"KDB_ID NOT IN (3, 5)", {3, 4}},
        {"SESSION_ID IS NULL", {4}},
        {"SESSION_ID IS NOT NULL", {1, 2, 3, 5, 6}},
        {"TOPIC IS NULL", {5}},
        {"SESSION_ID <> 7", {2, 6}},
        {"NOT SESSION_ID = 7", {2, 6}},
        {"TOPIC = 'Alpha'", {1}},
        {"TOPIC = 'alpha'", {}},
        {"TOPIC = 'O''Brien'", {6}},
        {"TOPIC LIKE 'Al%'", {1}},
        {"TOPIC LIKE 'al%'", {2}},
        {"TOPIC LIKE '%a'", {1, 2}},
        {"TOPIC LIKE 'Gamma__'", {3}},
        {"TOPIC LIKE 'Gamma_'", {}},
        {"TOPIC LIKE '%\\_%' ESCAPE '\\'", {3}},
        {"TOPIC LIKE '%!%' ESCAPE '!'", {4}},
        {"TOPIC LIKE '%'", {1, 2, 3, 4, 6}},
        {"TOPIC NOT LIKE 'A%'", {2, 3, 4, 6}},
        {"ID_NR > 2.5", {4, 6}},
        {"ID_NR < -0.5", {5}},
        {"ID_NR >= 2.0", {3, 4, 6}},
        {"ID_NR = 2.5", {}},
        {"ID > 1 + 3", {5, 6}},
        {"ID * 2 = ID_NR + 2", {1}},
        {"-ID_NR = 1", {5}},
        {"UPPER(TOPIC) = 'ALPHA'", {1}},
        {"lower(TOPIC) LIKE 'alpha%'", {1, 2}},
        {"TOPIC = 'Alpha' OR TOPIC IS NULL", {1, 5}},
        {"CREATED >= '2024-01-01'", {1, 3}},
        {"CREATED < '01.01.2024'", {4}},
        {"[ID_NR] = 5", {6}},
        {"TRUE", {1, 2, 3, 4, 5, 6}},
        {"KDB_ID = '3'", {1, 2, 6}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expression);
        EXPECT_EQ(filtered(c.expression), c.ids);
        // filterText returns the expression exactly as given, and rowCount stays 6 because
        // filtering hides rows without removing them from the table.
        EXPECT_EQ(ds.filterText(), c.expression);
        EXPECT_EQ(ds.rowCount(), 6);
    }
}

TEST_F(Filter, ParametersTakeValuesNotText) {
    // Each ? is bound to the next value in order, and a bound value is compared as data rather
    // than parsed.
    EXPECT_EQ(filtered(Predicate::parse("KDB_ID = ? AND TOPIC LIKE ?", {3, "%beta"})), (Ids{2}));
    EXPECT_EQ(filtered(Predicate::parse("TOPIC = ?", {"O'Brien"})), (Ids{6}));
    // The string "' OR 1=1 OR '" matches no TOPIC, so only ID 4 from the second placeholder is
    // found.
    EXPECT_EQ(filtered(Predicate::parse("TOPIC = ? OR ID = ?", {"' OR 1=1 OR '", 4})), (Ids{4}));
    // The text "5" in an IN list matches the integer ID 5, as text literals do in expressions.
    EXPECT_EQ(filtered(Predicate::parse("ID IN (?, ?)", {2, "5"})), (Ids{2, 5}));
    // Placeholders and values must agree in number: too few or too many both throw EngineError.
    EXPECT_THROW(Predicate::parse("ID = ?"), EngineError);
    EXPECT_THROW(Predicate::parse("ID = ?", {1, 2}), EngineError);
}

TEST_F(Filter, CaseInsensitiveOption) {
    ds.setCaseInsensitiveFilter(true);
    EXPECT_EQ(filtered("TOPIC = 'ALPHA'"), (Ids{1}));
    EXPECT_EQ(filtered("TOPIC LIKE 'al%'"), (Ids{1, 2}));
    EXPECT_EQ(filtered("TOPIC IN ('GAMMA_1', 'o''brien')"), (Ids{3, 6}));
    // Compared without case, "Gamma_1" and "O'Brien" sort after "alpha beta", while "100%" sorts
    // before it and "Alpha" is a prefix of it; row 5 has no TOPIC.
    EXPECT_EQ(filtered("TOPIC > 'alpha beta'"), (Ids{3, 6}));
    ds.setCaseInsensitiveFilter(false);
    // Switching the option off re-evaluates the active "TOPIC > 'alpha beta'" case-sensitively,
    // and no row passes: Gamma_1, O'Brien, Alpha and 100% begin below a lowercase 'a', and "alpha
    // beta" is only equal.
    EXPECT_EQ(ints(ds, "ID"), (Ids{}));
    EXPECT_EQ(filtered("TOPIC = 'ALPHA'"), (Ids{}));
}

TEST_F(Filter, CallbackIsAndedWithTheExpression) {
    int excluded = 2;
    // The callback captures excluded by reference and is ANDed with any expression, so changing
    // excluded takes effect once refilter runs.
    ds.setFilterRecord([&](const RowRef& row) { return row.value("ID").toInt() != excluded; });
    ds.setFiltered(true);
    EXPECT_EQ(ints(ds, "ID"), (Ids{1, 3, 4, 5, 6})) << "the callback alone";
    ds.setFilter("KDB_ID = 3");
    EXPECT_EQ(ints(ds, "ID"), (Ids{1, 6}));
    excluded = 6;
    ds.refilter();
    EXPECT_EQ(ints(ds, "ID"), (Ids{1, 2}));
    // Clearing the callback with nullptr leaves only the expression, which brings row 6 back.
    ds.setFilterRecord(nullptr);
    EXPECT_EQ(ints(ds, "ID"), (Ids{1, 2, 6}));
}

TEST_F(Filter, FilteredSwitchesTheFilterOnAndOff) {
    ds.setFilter("KDB_ID = 4");
    // setFilter only stores the expression; recordCount stays 6 until filtering is switched on.
    EXPECT_FALSE(ds.filtered());
    EXPECT_EQ(ds.recordCount(), 6) << "a filter waits for filtered";
    ds.setFiltered(true);
    EXPECT_EQ(ints(ds, "ID"), (Ids{3, 4}));
    // Switching the filter on puts the cursor on the first visible row.
    EXPECT_EQ(ds.value("ID"), Value(3));
    ds.setFiltered(false);
    EXPECT_EQ(ds.recordCount(), 6);
    ds.setFiltered(true);
    ds.setFilter("");
    EXPECT_EQ(ds.recordCount(), 6) << "an empty filter shows every row";
    EXPECT_EQ(ds.filterText(), "");
}

TEST_F(Filter, TheViewFollowsEditsInsertsAndDeletes) {
    EXPECT_EQ(filtered("KDB_ID = 3"), (Ids{1, 2, 6}));
    // Record numbers count within the view, so 2 is ID 2 among IDs 1, 2 and 6.
    ds.setRecNo(2);
    editRow(ds, {{"KDB_ID", 4}});
    EXPECT_EQ(ints(ds, "ID"), (Ids{1, 6}));
    EXPECT_EQ(ds.value("ID"), Value(6)) << "the edited row left the view; the next row is current";
    // ID 7 passes the filter and joins the view; ID 8 is stored but stays hidden, and the cursor
    // is on ID 7 afterwards.
    addRow(ds, {{"ID", 7}, {"KDB_ID", 3}});
    addRow(ds, {{"ID", 8}, {"KDB_ID", 9}});
    EXPECT_EQ(ints(ds, "ID"), (Ids{1, 6, 7}));
    EXPECT_EQ(ds.value("ID"), Value(7));
    // The clone shares the table but has its own filter state, so with its filter off it reaches
    // row 4, and its edit shows up in ds's view.
    auto clone = ds.cloneCursor();
    clone->setFiltered(false);
    ASSERT_TRUE(clone->locate("ID", {4}));
    editRow(*clone, {{"KDB_ID", 3}});
    EXPECT_EQ(ints(ds, "ID"), (Ids{1, 4, 6, 7}));
    // cancelUpdates undoes every change since the fixture's merge: the edit of ID 2, both inserts
    // and the clone's edit.
    ds.cancelUpdates();
    EXPECT_EQ(ints(ds, "ID"), (Ids{1, 2, 6}));
}

TEST_F(Filter, BuildersMatchTypedTextLiterally) {
    // Extra rows whose text looks like patterns or expression syntax.
    addRow(ds, {{"ID", 7}, {"TOPIC", "100 percent"}});
    addRow(ds, {{"ID", 8}, {"TOPIC", "Gamma11"}});
    addRow(ds, {{"ID", 9}, {"TOPIC", "a\\b"}});
    addRow(ds, {{"ID", 10}, {"TOPIC", "' OR 1=1 OR '"}});
    struct Case {
        const char* what;
        Predicate p;
        Ids ids;
    };
    // contains, startsWith and eq read the given text literally, so %, _, quotes and backslashes
    // match only themselves, while like keeps them as wildcards and "Gamma_1" then finds Gamma_1
    // and Gamma11. Rows 7 to 10 have only ID and TOPIC, so comparisons on other fields leave them
    // out: lt on ID_NR 1 gives only rows 1 and 5, with ID_NR 0 and -1.
    const Case cases[] = {
        {"contains %", where::contains("TOPIC", "100%"), {4}},
        {"contains _", where::contains("TOPIC", "a_1"), {3}},
        {"contains quote", where::contains("TOPIC", "O'B"), {6}},
        {"contains backslash", where::contains("TOPIC", "a\\b"), {9}},
        {"contains %%", where::contains("TOPIC", "%%"), {}},
        {"startsWith %", where::startsWith("TOPIC", "1%"), {}},
        {"startsWith", where::startsWith("TOPIC", "Gamma_"), {3}},
        {"startsWith is case-sensitive", where::startsWith("TOPIC", "al"), {2}},
        {"eq quote", where::eq("TOPIC", "O'Brien"), {6}},
        {"eq injection", where::eq("TOPIC", "' OR 1=1 OR '"), {10}},
        {"eq %", where::eq("TOPIC", "100%"), {4}},
        {"like keeps wildcards", where::like("TOPIC", "Gamma_1"), {3, 8}},
        {"ne", where::ne("KDB_ID", 3), {3, 4, 5}},
        {"lt", where::lt("ID_NR", 1), {1, 5}},
        {"le", where::le("ID_NR", 1), {1, 2, 5}},
        {"gt", where::gt("ID_NR", 3), {6}},
        {"ge", where::ge("ID_NR", 3), {4, 6}},
        {"in", where::in("ID", {2, 4, 99}), {2, 4}},
        {"isNull", where::isNull("SESSION_ID") && where::le("ID", 6), {4}},
        {"and", where::eq("KDB_ID", 3) && where::gt("ID", 1), {2, 6}},
        {"or", where::eq("ID", 1) || where::eq("ID", 3), {1, 3}},
        {"not", !where::le("ID", 8), {9, 10}},
        {"all", where::all({where::eq("KDB_ID", 3), where::eq("SESSION_ID", 7)}), {1}},
        {"any", where::any({where::eq("ID", 2), where::contains("TOPIC", "%")}), {2, 4}},
        {"all of nothing", where::all({}) && where::eq("ID", 5), {5}},
    };
    // An empty all passes every row, so the last case leaves only ID 5; not over le ID 8 gives IDs
    // 9 and 10, the only rows above 8.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(filtered(c.p), c.ids);
    }
    ds.setCaseInsensitiveFilter(true);
    // With the case-insensitive option the builders fold case but still read _ literally, so
    // GAMMA_ finds Gamma_1 and not Gamma11.
    EXPECT_EQ(filtered(where::contains("TOPIC", "GAMMA_")), (Ids{3}));
    EXPECT_EQ(filtered(where::startsWith("TOPIC", "ALPHA ")), (Ids{2}));
}

TEST_F(Filter, MalformedExpressionsThrowAndKeepTheOldFilter) {
    // Among these, "KDB_ID = 'abc'" fails because the text cannot become a number, unlike '3'
    // which is accepted, and "CREATED = 'yesterday'" fails as a date.
    const char* bad[] = {
        "KDB_ID =",
        "KDB_ID = 3 AND",
        "(KDB_ID = 3",
        "KDB_ID = 3)",
        "TOPIC = 'abc",
        "NOPE = 1",
        "KDB_ID = 'abc'",
        "KDB_ID IN ()",
        "KDB_ID IN (1, 2",
        "KDB_ID IS 3",
        "FOO(TOPIC) = 1",
        "KDB_ID = 3 4",
        "KDB_ID # 3",
        "KDB_ID NOT 3",
        "TOPIC LIKE",
        "TOPIC LIKE ID",
        "AND",
        "TOPIC LIKE 'a' ESCAPE 'ab'",
        "= 3",
        "KDB_ID = 3 ;",
        "[TOPIC = 1",
        "CREATED = 'yesterday'",
        "TOPIC = \"Alpha\"", // a double-quoted word names a field
    };
    // A valid filter is installed first so each failure can be checked to leave it in place;
    // setFilter parses at once and throws while filtering is on.
    EXPECT_EQ(filtered("KDB_ID = 4"), (Ids{3, 4}));
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        try {
            ds.setFilter(text);
            ADD_FAILURE() << "accepted";
        } catch (const EngineError& e) {
            // Every parse error is an EngineError whose message contains "Filter expression".
            EXPECT_NE(std::string(e.what()).find("Filter expression"), std::string::npos) << e.what();
        }
        EXPECT_EQ(ds.filterText(), "KDB_ID = 4");
        EXPECT_EQ(ints(ds, "ID"), (Ids{3, 4}));
    }
}

// The filter must give the same rows whichever way it is answered: by the active index, by a helper index
// or by a scan.
TEST(FilterPaths, IndexedAndScannedAnswersAgree) {
    Dataset ds("T");
    ds.addField(FieldDef::integer("ID"));
    ds.addField(FieldDef::integer("GROUP_NR"));
    ds.addField(FieldDef::string("NAME", 10));
    // A fixed seed makes the table the same on every run.
    std::mt19937 rng(12345);
    for (int i = 0; i < 2000; ++i) {
        ds.append();
        ds.setValue("ID", i);
        // About one row in ten gets no GROUP_NR and stays null; the others take 0 to 49, so
        // GROUP_NR = 99 never matches.
        if (rng() % 10) ds.setValue("GROUP_NR", static_cast<int>(rng() % 50));
        ds.setValue("NAME", std::string(1, static_cast<char>('a' + rng() % 5)));
        ds.post();
    }
    const char* filters[] = {"GROUP_NR = 7",
                             "GROUP_NR IN (7, 3, 7)",
                             "GROUP_NR = 7 AND NAME = 'b'",
                             "NAME = 'c' AND GROUP_NR IN (1, 2)",
                             "GROUP_NR IN (1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12)",
                             "GROUP_NR = 7 OR GROUP_NR = 8",
                             "GROUP_NR = 99"};
    const char* orders[] = {"", "GROUP_NR", "NAME;GROUP_NR", "GROUP_NR;NAME", "Desc"};
    // Desc sorts GROUP_NR and ID descending, adding a named index to the field-list orders and
    // natural order ("").
    ds.addIndex(test::Idx("Desc", "GROUP_NR;ID").descending());
    // scan is a clone of the same table whose only filter is the callback, so it gives the
    // reference answer under the same order.
    auto scan = ds.cloneCursor();
    for (const char* f : filters) {
        // The reference: every row tested by a callback that knows nothing of indexes.
        auto expr = Expression::compile(f, ds.schema());
        for (const char* order : orders) {
            SCOPED_TRACE(std::string(f) + " by " + order);
            if (std::string(order) == "Desc") {
                ds.setIndexName(order);
                scan->setIndexName(order);
            } else {
                ds.setIndexFieldNames(order);
                scan->setIndexFieldNames(order);
            }
            ds.setFilter(f);
            ds.setFiltered(true);
            // The text filter is cleared so that only the callback decides which rows scan shows.
            scan->setFilter("");
            scan->setFilterRecord([&](const RowRef& row) { return expr->test(row); });
            scan->setFiltered(true);
            // viewRows compares rows in view order, so the expression filter must agree in order
            // as well as in membership.
            ASSERT_EQ(test::viewRows(ds), test::viewRows(*scan));
            // Every other filter matches some rows, which keeps the comparison from passing on two
            // empty views.
            if (std::string(f) != "GROUP_NR = 99") {
                ASSERT_GT(ds.recordCount(), 0);
            }
        }
    }
}

} // namespace
} // namespace kivo
