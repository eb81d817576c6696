/*
 * Tests the per-field rules of Dataset. It checks how input is coerced to each field type or
 * refused, and how values are shown as text. It checks required and check constraints at post,
 * text width, and field names that ignore case. It also covers lookup fields bound to a second
 * dataset, calculated fields with autoCalcFields on and off, client-only fields that never enter
 * the change log, labels per language, display-text overrides, adding a column to a filled table,
 * and copying rows. Most tests build a fresh Dataset and go through insert, setValue and post, and
 * each asserts whether a rule fires at setValue or at post.
 */
#include "common/dataset.h"
#include "common/packet.h"
#include "engine_test_support.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <string>

namespace kivo {
namespace {

using namespace test; // addRow, editRow, ints, texts, Ids, Texts

// ------------------------------------------------------------------ typed values

struct CoerceCase {
    // The field under test; input is what setValue receives.
    FieldDef def;
    Value input;
    // The value expected after post, or nullopt when setValue must throw.
    std::optional<Value> stored; // nullopt: refused
};

TEST(EngineFields, StoreValuesInTheirFieldTypeOrRefuseThem) {
    // The length argument keeps the embedded NUL bytes, which would otherwise end the string at
    // the first one.
    const std::string blobWithNul("a\0b\0", 4);
    // Worked limits from the cases. smallint accepts -32768 and refuses 32768. integer trims " 42
    // " but refuses trailing text and "". int64 takes its maximum but not a 20-digit number. A
    // date is a day count, so 1969-12-31 is -1. A time is milliseconds since midnight, so 10:20 is
    // 37,200,000. Impossible dates and times (Feb 29, 2023; 25:00) are refused, and a null input
    // stays null.
    const CoerceCase cases[] = {
        {FieldDef::smallint("F"), Value("123"), Value(123)},
        {FieldDef::smallint("F"), Value(-32768), Value(-32768)},
        {FieldDef::smallint("F"), Value(32768), std::nullopt},
        {FieldDef::integer("F"), Value(" 42 "), Value(42)},
        {FieldDef::integer("F"), Value(std::int64_t{2147483648}), std::nullopt},
        {FieldDef::integer("F"), Value("12abc"), std::nullopt},
        {FieldDef::integer("F"), Value(""), std::nullopt},
        {FieldDef::int64("F"), Value(std::numeric_limits<std::int64_t>::max()),
         Value(std::numeric_limits<std::int64_t>::max())},
        {FieldDef::int64("F"), Value("99999999999999999999"), std::nullopt},
        {FieldDef::boolean("F"), Value("TRUE"), Value(true)},
        {FieldDef::boolean("F"), Value("0"), Value(false)},
        {FieldDef::boolean("F"), Value("maybe"), std::nullopt},
        {FieldDef::floating("F"), Value("2.5"), Value(2.5)},
        {FieldDef::floating("F"), Value(3), Value(3.0)},
        {FieldDef::floating("F"), Value("2.5x"), std::nullopt},
        {FieldDef::dateTime("F"), Value("2024-03-05 10:20:30"),
         Value(datetime::make(2024, 3, 5, 10, 20, 30))},
        {FieldDef::dateTime("F"), Value("31.12.2023 23:59"), Value(datetime::make(2023, 12, 31, 23, 59))},
        {FieldDef::dateTime("F"), Value("2023-02-29"), std::nullopt},
        {FieldDef::date("F"), Value("2024-02-29"), Value(datetime::daysFromCivil(2024, 2, 29))},
        {FieldDef::date("F"), Value("1969-12-31"), Value(std::int64_t{-1})},
        {FieldDef::time("F"), Value("10:20"), Value(std::int64_t{(10 * 60 + 20) * 60 * 1000})},
        {FieldDef::time("F"), Value("25:00"), std::nullopt},
        {FieldDef::string("F", 5), Value(17), Value("17")},
        {FieldDef::blob("F"), Value(blobWithNul), Value(blobWithNul)},
        {FieldDef::integer("F"), Value(), Value()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(fieldTypeName(c.def.type)) + " <- '" + c.input.toString() + "'");
        // A fresh dataset per case, so a refused value can be checked against a still-null field.
        Dataset ds("T");
        ds.addField(c.def);
        ds.insert();
        if (c.stored) {
            ds.setValue("F", c.input);
            ds.post();
            EXPECT_EQ(ds.value("F"), *c.stored);
        } else {
            EXPECT_THROW(ds.setValue("F", c.input), EngineError);
            EXPECT_TRUE(ds.value("F").isNull());
        }
    }
}

TEST(EngineFields, DateTimeFieldsFormatAsText) {
    Dataset ds("T");
    ds.addField(FieldDef::integer("ID"));
    ds.addField(FieldDef::dateTime("AT"));
    ds.addField(FieldDef::date("ON"));
    ds.addField(FieldDef::time("TIME"));
    ds.addField(FieldDef::boolean("FLAG"));
    addRow(
        ds,
        {{"ID", 1}, {"AT", "2024-03-05 10:20"}, {"ON", "2024-03-05"}, {"TIME", "07:08:09"}, {"FLAG", true}});
    // A date-time reads back with seconds even though the input had none.
    EXPECT_EQ(ds.field("AT").asString(), "2024-03-05 10:20:00");
    EXPECT_EQ(ds.field("ON").asString(), "2024-03-05");
    EXPECT_EQ(ds.field("TIME").asString(), "07:08:09");
    EXPECT_EQ(ds.field("ON").displayText(), "2024-03-05");
    EXPECT_EQ(ds.field("FLAG").displayText(), "True");
    ds.edit();
    // A cleared field reads as "" both as a string and as display text.
    ds.field("ON").clear();
    EXPECT_EQ(ds.field("ON").asString(), "");
    EXPECT_EQ(ds.field("ON").displayText(), "");
}

// ------------------------------------------------------------------ field rules at post

TEST(EngineFields, RequiredFieldsAreRefusedAtPostWithTheFieldName) {
    Dataset ds("T");
    // The second argument marks the field required.
    ds.addField(FieldDef::integer("ID", true));
    ds.addField(FieldDef::string("NAME", 10, true));
    ds.insert();
    ds.setValue("NAME", "x");
    try {
        ds.post();
        FAIL() << "post without ID accepted";
    } catch (const FieldRuleError& e) {
        // The message and fieldName() both name the first required field that is missing.
        EXPECT_STREQ(e.what(), "Field 'ID' must have a value");
        EXPECT_EQ(e.fieldName(), "ID");
    }
    EXPECT_EQ(ds.state(), DatasetState::Insert) << "a refused post keeps the edit open";
    ds.setValue("ID", 1);
    // For a required field, an empty string counts as no value.
    ds.setValue("NAME", "");
    EXPECT_THROW(ds.post(), FieldRuleError) << "an empty string is no value";
    ds.setValue("NAME", "n");
    ds.post();
    EXPECT_EQ(ds.rowCount(), 1);
    ds.edit();
    // Required fields are checked again when an existing row is posted; cancel restores the stored
    // 1.
    ds.field("ID").clear();
    EXPECT_THROW(ds.post(), FieldRuleError);
    ds.cancel();
    EXPECT_EQ(ds.value("ID"), Value(1));
}

TEST(EngineFields, ConstraintRefusesValuesWithItsMessage) {
    const std::string message = "Die Status-Nr. muss größer als 0 sein";
    Dataset ds("STATUS");
    ds.addField(FieldDef::integer("ID"));
    // In the check expression, X is the field's own value, and the given message becomes what().
    ds.addField(FieldDef::integer("STATUS_NR").check("X > 0", message));
    for (int bad : {0, -1, -32768}) {
        SCOPED_TRACE(bad);
        ds.insert();
        ds.setValue("ID", 1);
        ds.setValue("STATUS_NR", bad);
        try {
            ds.post();
            FAIL() << "accepted " << bad;
        } catch (const FieldRuleError& e) {
            EXPECT_EQ(e.what(), message);
            EXPECT_EQ(e.fieldName(), "STATUS_NR");
        }
        // Each refused insert is cancelled, so no row is ever stored.
        ds.cancel();
    }
    EXPECT_EQ(ds.rowCount(), 0);
    addRow(ds, {{"ID", 1}, {"STATUS_NR", 1}});
    ds.edit();
    ds.setValue("STATUS_NR", 0);
    EXPECT_THROW(ds.post(), FieldRuleError);
    ds.cancel();
    EXPECT_EQ(ds.value("STATUS_NR"), Value(1));
}

TEST(EngineFields, ConstraintMayUseOtherFields) {
    Dataset ds("T");
    ds.addField(FieldDef::integer("LO"));
    // The check may name another field of the same row: LO 5 with HI 4 fails X >= LO.
    ds.addField(FieldDef::integer("HI").check("X >= LO", "HI below LO"));
    addRow(ds, {{"LO", 2}, {"HI", 2}});
    ds.insert();
    ds.setValue("LO", 5);
    ds.setValue("HI", 4);
    EXPECT_THROW(ds.post(), FieldRuleError);
}

TEST(EngineFields, ABadConstraintIsRefusedWithoutAddingTheField) {
    Dataset ds("T");
    ds.addField(FieldDef::integer("ID"));
    // An incomplete expression, an unknown field, or a lookup on an unknown key field is refused
    // at addField, before the field joins the table.
    EXPECT_THROW(ds.addField(FieldDef::integer("N").check("X >", "msg")), EngineError);
    EXPECT_THROW(ds.addField(FieldDef::integer("M").check("NOPE > 1", "msg")), EngineError);
    EXPECT_THROW(ds.addField(FieldDef::string("L", 5).lookup("NOPE", "ID", "NAME")), EngineError);
    EXPECT_EQ(ds.fieldCount(), 1);
    EXPECT_EQ(ds.findField("N"), -1);
    ds.addField(FieldDef::integer("N").check("X > 0", "msg")); // the name is still free
}

TEST(EngineFields, TextLongerThanItsWidthIsRefusedNeverTruncated) {
    Dataset ds("T");
    ds.addField(FieldDef::string("NAME", 5));
    ds.insert();
    // Width counts characters, not UTF-8 bytes.
    ds.setValue("NAME", "äöüßé"); // five characters, ten bytes
    EXPECT_EQ(ds.value("NAME"), Value("äöüßé"));
    // Too-long text is refused at setValue with a FieldRuleError, even before post, and the old
    // value is kept.
    EXPECT_THROW(ds.setValue("NAME", "äöüßéx"), FieldRuleError);
    EXPECT_EQ(ds.value("NAME"), Value("äöüßé")) << "the refused text leaves the field as it was";
    EXPECT_THROW(ds.setValue("NAME", "abcdef"), FieldRuleError);
    ds.post();
    EXPECT_EQ(ds.value("NAME"), Value("äöüßé"));

    // Rows that arrive without setValue are checked at post too.
    Dataset source("S");
    source.addField(FieldDef::string("NAME", 20));
    addRow(source, {{"NAME", "much too long"}});
    // Rows brought in by copyRowsFrom go through the same width check, and the row count stays at
    // 1.
    EXPECT_THROW(ds.copyRowsFrom(source), FieldRuleError);
    EXPECT_EQ(ds.rowCount(), 1);
}

TEST(EngineFields, NamesAreFoundWithoutRegardToCase) {
    Dataset ds("T");
    ds.addField(FieldDef::integer("ID_NR"));
    ds.addField(FieldDef::string("Straße", 10));
    // Names match without regard to ASCII case. "STRASSE" does not find "Straße", while "STRAßE"
    // does.
    EXPECT_EQ(ds.fieldIndex("ID_Nr"), 0);
    EXPECT_EQ(ds.findField("id_nr"), 0);
    EXPECT_EQ(ds.findField("STRASSE"), -1);
    EXPECT_EQ(ds.findField("STRAßE"), 1);
    // field() reports the declared spelling, not the one asked for.
    EXPECT_EQ(ds.field("id_nr").name(), "ID_NR");
    // A name that differs only in case counts as a duplicate.
    EXPECT_THROW(ds.addField(FieldDef::integer("Id_Nr")), EngineError);
    // fieldIndex throws for an unknown name, where findField returns -1.
    EXPECT_THROW(ds.fieldIndex("MISSING"), EngineError);
    addRow(ds, {{"id_nr", 3}});
    EXPECT_EQ(ds.value("Id_nR"), Value(3));
}

// ------------------------------------------------------------------ lookup, calculated, client-only

class LookupFields : public testing::Test {
protected:
    void SetUp() override {
        statuses.addField(FieldDef::integer("ID"));
        statuses.addField(FieldDef::string("NAME", 20));
        addRow(statuses, {{"ID", 1}, {"NAME", "Open"}});
        addRow(statuses, {{"ID", 2}, {"NAME", "Done"}});
        records.addField(FieldDef::integer("ID"));
        records.addField(FieldDef::integer("STATUS"));
        // StatusText shows statuses.NAME for the row whose ID equals this row's STATUS; bindLookup
        // supplies that dataset.
        records.addField(FieldDef::string("StatusText", 20).lookup("STATUS", "ID", "NAME"));
        records.bindLookup("StatusText", statuses);
        // STATUS 2 matches "Done", 7 matches nothing, and a null STATUS matches nothing.
        addRow(records, {{"ID", 10}, {"STATUS", 2}});
        addRow(records, {{"ID", 20}, {"STATUS", 7}});
        addRow(records, {{"ID", 30}});
        records.first();
    }
    Dataset statuses{"STATUS"};
    Dataset records{"RECORDS"};
};

TEST_F(LookupFields, ShowTheMatchingRowOrNothing) {
    EXPECT_EQ(test::texts(records, "StatusText"), (std::vector<std::string>{"Done", "", ""}));
    EXPECT_EQ(records.value("StatusText"), Value("Done"));
    records.next();
    // Without a match, the value is null and the display text is empty.
    EXPECT_TRUE(records.value("StatusText").isNull());
    EXPECT_EQ(records.displayText(records.fieldIndex("StatusText")), "");
}

TEST_F(LookupFields, FollowEditsOnBothSides) {
    records.edit();
    records.setValue("STATUS", 1);
    // While editing, the lookup uses the buffered STATUS, before any post.
    EXPECT_EQ(records.value("StatusText"), Value("Open")) << "the edit buffer is looked up";
    records.post();
    statuses.first();
    // Renaming or deleting the status row shows through the lookup at once, with no refresh.
    editRow(statuses, {{"NAME", "New"}});
    EXPECT_EQ(records.value("StatusText"), Value("New"));
    statuses.deleteRecord();
    EXPECT_TRUE(records.value("StatusText").isNull());
}

TEST_F(LookupFields, CanBeFilteredAndLocatedButNotWritten) {
    // Lookup fields take part in locate and filters like stored fields.
    EXPECT_TRUE(records.locate("StatusText", {"Done"}));
    EXPECT_EQ(records.value("ID"), Value(10));
    records.setFilter("StatusText = 'Done'");
    records.setFiltered(true);
    EXPECT_EQ(test::ints(records, "ID"), (std::vector<std::int64_t>{10}));
    records.edit();
    // They cannot be written, and bindLookup is refused for a field that is not a lookup.
    EXPECT_THROW(records.setValue("StatusText", "x"), EngineError);
    EXPECT_THROW(records.bindLookup("STATUS", statuses), EngineError);
}

TEST(EngineFields, CalculatedFieldsFollowEveryChangeWhenAutoCalcIsOn) {
    Dataset ds("T");
    ds.addField(FieldDef::string("NAME", 20));
    ds.addField(FieldDef::string("SHOUT", 30).calculated());
    int calls = 0;
    // The handler may find NAME null and must then leave SHOUT unset.
    ds.onCalcFields = [&](CalcRow& row) {
        ++calls;
        const Value name = row.get("NAME");
        if (!name.isNull()) row.set("SHOUT", name.toString() + "!");
    };
    addRow(ds, {{"NAME", "a"}});
    addRow(ds, {{"NAME", "b"}});
    ds.first();
    EXPECT_EQ(ds.value("SHOUT"), Value("a!"));
    ds.next();
    EXPECT_EQ(ds.value("SHOUT"), Value("b!"));
    ds.edit();
    ds.setValue("NAME", "c");
    // With autoCalcFields on, each setValue reruns the handler.
    EXPECT_EQ(ds.value("SHOUT"), Value("c!")) << "recalculated on every field change";
    ds.post();
    EXPECT_EQ(ds.changeCount(), 2);
    EXPECT_GT(calls, 0);
}

TEST(EngineFields, CalculatedFieldsWaitForTheRowWhenAutoCalcIsOff) {
    Dataset ds("T");
    ds.addField(FieldDef::string("NAME", 20));
    ds.addField(FieldDef::string("SHOUT", 30).calculated());
    int calls = 0;
    ds.onCalcFields = [&](CalcRow& row) {
        ++calls;
        row.set("SHOUT", row.get("NAME").toString() + "!");
    };
    // With autoCalcFields off, the handler runs when a row becomes current and after a post, never
    // on setValue.
    ds.autoCalcFields = false;
    addRow(ds, {{"NAME", "a"}});
    addRow(ds, {{"NAME", "b"}});
    ds.first();
    EXPECT_EQ(ds.value("SHOUT"), Value("a!")) << "calculated when the row becomes current";
    ds.edit();
    const int before = calls;
    ds.setValue("NAME", "c");
    EXPECT_EQ(calls, before) << "not recalculated on field changes";
    EXPECT_EQ(ds.value("SHOUT"), Value("a!"));
    ds.post();
    EXPECT_EQ(ds.value("SHOUT"), Value("c!")) << "calculated again for the posted row";
    // A handler that writes a non-calculated field makes the next recalculation, here caused by
    // moving, throw.
    ds.onCalcFields = [](CalcRow& row) { row.set("NAME", "x"); };
    EXPECT_THROW(ds.next(), EngineError) << "the calculate event writes calculated fields only";
}

TEST(EngineFields, ClientOnlyWritesAreNeverChanges) {
    Dataset ds("T");
    test::defineRecords(ds);
    ds.addField(FieldDef::boolean("MARKED").clientOnly());
    test::fillRecords(ds);
    // A client-only field can be written in Browse; the value is stored at once and no change is
    // logged.
    ds.setValue("MARKED", true); // browse state: written at once
    EXPECT_EQ(ds.state(), DatasetState::Browse);
    EXPECT_EQ(ds.value("MARKED"), Value(true));
    editRow(ds, {{"MARKED", false}});
    EXPECT_EQ(ds.value("MARKED"), Value(false));
    EXPECT_EQ(ds.changeCount(), 0);
    EXPECT_TRUE(ds.delta().empty());

    ds.next();
    // Only the TOPIC edit is logged; its changedColumns leave MARKED out.
    editRow(ds, {{"TOPIC", "changed"}, {"MARKED", true}});
    ASSERT_EQ(ds.changeCount(), 1);
    const auto d = ds.delta();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].changedColumns, (std::vector<int>{ds.fieldIndex("TOPIC")}));
    // cancelUpdates restores TOPIC but leaves MARKED as it is.
    ds.cancelUpdates();
    EXPECT_EQ(ds.value("TOPIC"), Value("Beta"));
    EXPECT_EQ(ds.value("MARKED"), Value(true)) << "a client-only value is not undone with the row's changes";

    // With these options the packet leaves out the client-only column. The default packet keeps it
    // last, after the fixture's six columns (7 in all).
    const auto wire = inspectPacket(writePacket(ds, PacketOptions{true, false, false}));
    for (const auto& c : wire.columns)
        EXPECT_NE(c.name, "MARKED");
    const auto cache = inspectPacket(writePacket(ds));
    ASSERT_EQ(cache.columns.size(), 7u);
    EXPECT_EQ(cache.columns.back().kind, FieldKind::ClientOnly);
}

TEST(EngineFields, LabelsPerLanguageFallBackToTheName) {
    Dataset ds("T");
    // Labels are given per language; a language without a label, or a field without any, falls
    // back to the field name.
    ds.addField(FieldDef::string("TOPIC", 40).label("Thema", "Topic"));
    ds.addField(FieldDef::integer("ID"));
    EXPECT_EQ(ds.field("TOPIC").displayLabel("de"), "Thema");
    EXPECT_EQ(ds.field("TOPIC").displayLabel("en"), "Topic");
    EXPECT_EQ(ds.field("TOPIC").displayLabel("fr"), "TOPIC");
    EXPECT_EQ(ds.field("ID").displayLabel("de"), "ID");
    // setLanguage picks the language used by displayLabel(index).
    ds.setLanguage("en");
    EXPECT_EQ(ds.displayLabel(0), "Topic");
    ds.setLanguage("de");
    EXPECT_EQ(ds.displayLabel(0), "Thema");
}

TEST(EngineFields, DisplayTextOverrideSeesTheValueAndTheRow) {
    Dataset ds("T");
    ds.addField(FieldDef::integer("ID"));
    ds.addField(FieldDef::integer("STATUS"));
    // The override is registered under a name that ignores case and gets both the value and the
    // row it comes from.
    ds.setDisplayText("status", [](const Value& v, const RowRef& row) {
        return v.isNull() ? std::string("-") : "#" + v.toString() + "/" + row.value("ID").toString();
    });
    addRow(ds, {{"ID", 4}, {"STATUS", 2}});
    addRow(ds, {{"ID", 5}});
    ds.first();
    EXPECT_EQ(ds.displayText(1), "#2/4");
    // Passing a row shows another row's text: ID 5 has no STATUS, hence "-".
    EXPECT_EQ(ds.displayText(1, ds.rowAt(1)), "-");
    EXPECT_EQ(ds.field("STATUS").asString(), "2") << "asString is not the display text";
}

// ------------------------------------------------------------------ schema changes and copying

TEST(EngineFields, AddingAFieldToAFilledTableKeepsRowsAndOrder) {
    Dataset ds("T");
    test::defineRecords(ds);
    test::fillRecords(ds);
    ds.setIndexFieldNames("TOPIC");
    ds.setRecNo(3);
    const auto bm = ds.bookmark();
    ds.last();
    // Before the new column is added, the dataset is in TOPIC order with a bookmark on record 3
    // and one pending change, and a clone is in Edit.
    editRow(ds, {{"STATUS", 9}}); // a pending change survives the new column
    auto clone = ds.cloneCursor();
    clone->first();
    clone->edit();
    ds.addField(FieldDef::string("NOTE", 10));
    // Adding a column drops the clone's open edit; the rows, their order, the bookmark and the
    // pending change all stay.
    EXPECT_EQ(clone->state(), DatasetState::Browse) << "the clone's edit buffer lost its shape";
    EXPECT_EQ(ds.rowCount(), 5);
    EXPECT_EQ(ds.changeCount(), 1);
    EXPECT_EQ(test::texts(ds, "TOPIC"),
              (std::vector<std::string>{"Alpha", "Beta", "Delta", "Epsilon", "Gamma"}));
    // Every existing row gets a null in the new column.
    EXPECT_EQ(test::texts(ds, "NOTE"), std::vector<std::string>(5, ""));
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(ds.rowAt(i).value("NOTE").isNull());
    ASSERT_TRUE(ds.bookmarkValid(bm));
    ds.gotoBookmark(bm);
    editRow(ds, {{"NOTE", "hi"}});
    EXPECT_EQ(ds.value("NOTE"), Value("hi"));
    EXPECT_EQ(ds.changeCount(), 2);
    // cancelUpdates undoes both changes: NOTE goes back to null and the STATUS 9 edit on Gamma is
    // undone.
    ds.cancelUpdates();
    EXPECT_TRUE(ds.value("NOTE").isNull());
    EXPECT_EQ(test::ints(ds, "STATUS"), (std::vector<std::int64_t>{0, 1, 0, 1, 2}));
}

TEST(EngineFields, CopyRowsByNameOrByPosition) {
    Dataset source("S");
    source.addField(FieldDef::integer("ID"));
    source.addField(FieldDef::string("NAME", 20));
    addRow(source, {{"ID", 1}, {"NAME", "one"}});
    addRow(source, {{"ID", 2}, {"NAME", "two"}});
    addRow(source, {{"ID", 3}});

    Dataset byName("N");
    byName.addField(FieldDef::string("name", 20));
    byName.addField(FieldDef::int64("EXTRA"));
    byName.addField(FieldDef::integer("Id"));
    // By name, with case ignored: matching columns are copied, EXTRA stays null, and the result is
    // the number of rows copied.
    EXPECT_EQ(byName.copyRowsFrom(source, Dataset::CopyBy::Name), 3);
    EXPECT_EQ(test::ints(byName, "ID"), (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(test::texts(byName, "NAME"), (std::vector<std::string>{"one", "two", ""}));
    EXPECT_TRUE(byName.rowAt(2).value("NAME").isNull());
    EXPECT_TRUE(byName.rowAt(0).value("EXTRA").isNull());
    EXPECT_EQ(byName.changeCount(), 3) << "copied rows are logged inserts";

    Dataset byPosition("P");
    byPosition.addField(FieldDef::integer("NR"));
    byPosition.addField(FieldDef::string("TITLE", 20));
    // By position, the first source column fills NR and the second fills TITLE; only rows visible
    // in the source (IDs 1 and 3) are copied.
    source.setFilter("ID <> 2");
    source.setFiltered(true);
    EXPECT_EQ(byPosition.copyRowsFrom(source, Dataset::CopyBy::Position), 2) << "only the source's view";
    EXPECT_EQ(test::ints(byPosition, "NR"), (std::vector<std::int64_t>{1, 3}));
    EXPECT_EQ(test::texts(byPosition, "TITLE"), (std::vector<std::string>{"one", ""}));
}

} // namespace
} // namespace kivo
