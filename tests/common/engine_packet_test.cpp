/*
 * Checks that a dataset written with writePacket and loaded with readPacket keeps its schema,
 * values and pending change log, and that saving again gives the same bytes. fillAllTypes and
 * makePendingChanges build the source tables, while rowsOf and deltaText reduce a dataset to plain
 * values so that two datasets can be compared with one EXPECT_EQ. Further tests cover matching
 * columns by name, refusing clashing types, and the PacketOptions that leave out the change log or
 * client-only columns or keep only pending rows. The MalformedPacket fixture builds one valid
 * packet and a target table for each test, then checks that truncated, flipped, random and
 * re-sealed bytes raise PacketError and leave the target as it was.
 */
#include "common/dataset.h"
#include "common/packet.h"
#include "engine_test_support.h"

#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace kivo {
namespace {

using namespace test; // addRow, editRow, ints, texts, Ids, Texts

// Twelve fields: one of each storage type, plus a client-only boolean and a calculated string.
// Only the calculated one is left out of packets, so a loaded table has 11 fields, and CALC being
// last keeps columns 0 to 10 aligned with the source.
void defineAllTypes(Dataset& ds) {
    ds.addField(FieldDef::integer("ID", true));
    ds.addField(FieldDef::smallint("SMALL"));
    ds.addField(FieldDef::int64("BIG"));
    ds.addField(FieldDef::boolean("FLAG"));
    ds.addField(FieldDef::floating("RATIO"));
    ds.addField(FieldDef::dateTime("AT"));
    ds.addField(FieldDef::date("ON"));
    ds.addField(FieldDef::time("TIME"));
    ds.addField(FieldDef::string("NAME", 30));
    ds.addField(FieldDef::blob("DATA"));
    // The packet written with PacketOptions{true, false, false} leaves this column out, as the
    // wire check in the options test shows.
    ds.addField(FieldDef::boolean("MARKED").clientOnly());
    ds.addField(FieldDef::string("CALC", 10).calculated());
}

// Rows covering the extremes of every type, null and empty text, and binary data.
void fillAllTypes(Dataset& ds) {
    // The length argument 9 is needed because the literal contains zero bytes; without it the
    // string would stop at the first byte and be empty. The round-trip test checks that all 9
    // bytes come back.
    const std::string binary("\0\x01\xff\0KVPE\0", 9);
    // Row ID 1 holds the low extremes, negative zero, empty (not null) text, the binary value and
    // the client-only flag.
    addRow(ds, {{"ID", 1},
                {"SMALL", -32768},
                {"BIG", std::numeric_limits<std::int64_t>::min()},
                {"FLAG", false},
                {"RATIO", -0.0},
                {"AT", datetime::make(1899, 12, 30, 23, 59, 59, 999)},
                {"ON", std::int64_t{-25000}},
                {"TIME", 0},
                {"NAME", ""},
                {"DATA", binary},
                {"MARKED", true}});
    // Row ID 2 holds the high extremes, a leap day, a time one millisecond short of a full day,
    // non-ASCII and quoted text, and an empty blob.
    addRow(ds, {{"ID", 2},
                {"SMALL", 32767},
                {"BIG", std::numeric_limits<std::int64_t>::max()},
                {"FLAG", true},
                {"RATIO", 1e300},
                {"AT", datetime::make(2024, 2, 29, 12)},
                {"ON", datetime::daysFromCivil(9999, 12, 31)},
                {"TIME", datetime::msPerDay - 1},
                {"NAME", "Grüße, 日本語 \"quoted\" 'x'"},
                {"DATA", ""}});
    // Every field not named stays null, and RATIO is NaN; the round-trip test checks both on this
    // third row.
    addRow(ds, {{"ID", 3}, {"NAME", "nulls"}, {"RATIO", std::numeric_limits<double>::quiet_NaN()}});
    // The smallest 32-bit ID and a 1000-byte blob test wide values in both directions.
    addRow(ds, {{"ID", std::numeric_limits<std::int32_t>::min()},
                {"NAME", "long"},
                {"DATA", std::string(1000, 'x')}});
}

// Every stored value of every row of the view, as comparable text.
std::vector<std::vector<Value>> rowsOf(const Dataset& ds) {
    // Walks the rows in view order and keeps only the columns whose schema entry reports stored(),
    // read with row.stored(c), so the comparison ignores non-stored columns.
    std::vector<std::vector<Value>> out;
    for (int i = 0; i < ds.recordCount(); ++i) {
        const RowRef row = ds.rowAt(i);
        std::vector<Value> values;
        for (int c = 0; c < ds.fieldCount(); ++c)
            if (ds.schema()[c].stored()) values.push_back(row.stored(c));
        out.push_back(std::move(values));
    }
    return out;
}

// The change log as text: kind, original and current values of every stored column.
std::string deltaText(const Dataset& ds) {
    // Writes, for each log entry, its kind as a number, then "original>current," for every sent
    // column, using "-" when that side of the entry is absent, then the changed column indexes in
    // braces. A column changed from a to b gives "a>b,".
    std::string s;
    for (const auto& d : ds.delta()) {
        s += std::to_string(static_cast<int>(d.kind)) + "[";
        for (int c = 0; c < ds.fieldCount(); ++c) {
            // Uses sent() rather than stored(), so only columns that take part in packets are
            // compared.
            if (!ds.schema()[c].sent()) continue;
            s += (d.original ? d.original[c].toString() : "-") + ">" +
                 (d.current ? d.current[c].toString() : "-") + ",";
        }
        s += "]{";
        for (int c : d.changedColumns)
            s += std::to_string(c) + ",";
        s += "} ";
    }
    return s;
}

TEST(Packet, RoundTripsEveryTypeNullAndEmptyTextAndBinaryData) {
    Dataset source("ALL");
    defineAllTypes(source);
    fillAllTypes(source);
    // Accepting the changes first means the packet carries no pending entries; the later checks of
    // pending 0 and changeCount 0 depend on this.
    source.mergeChangeLog();
    const std::string bytes = writePacket(source);

    Dataset loaded("ALL");
    readPacket(loaded, bytes);
    // This is an ASSERT, not an EXPECT, because the loop below indexes source.schema() with
    // loaded's field count.
    ASSERT_EQ(loaded.fieldCount(), 11) << "the calculated field is not in packets";
    for (int c = 0; c < loaded.fieldCount(); ++c) {
        const auto& a = source.schema()[c].def;
        const auto& b = loaded.schema()[c].def;
        EXPECT_EQ(a.name, b.name);
        EXPECT_EQ(a.type, b.type);
        EXPECT_EQ(a.size, b.size);
        EXPECT_EQ(a.required, b.required);
        EXPECT_EQ(a.kind, b.kind);
    }
    // Equal rows here also cover the order of the rows, because rowsOf follows view order.
    EXPECT_EQ(rowsOf(loaded), rowsOf(source));
    // The cursor visits rows ID 1, 2 and 3 in the order fillAllTypes added them.
    loaded.first();
    EXPECT_EQ(loaded.value("NAME"), Value("")) << "empty text is not null";
    EXPECT_EQ(loaded.value("DATA").textOrEmpty().size(), 9u);
    // -0.0 compares equal to 0.0, so only the sign bit shows whether negative zero survived.
    EXPECT_TRUE(std::signbit(loaded.value("RATIO").rawFloat()));
    loaded.next();
    EXPECT_EQ(loaded.value("DATA"), Value(""));
    loaded.next();
    // Row ID 3 never set DATA, so it must stay null. NaN compares unequal to itself, so isnan is
    // used instead of EXPECT_EQ.
    EXPECT_TRUE(loaded.value("DATA").isNull());
    EXPECT_TRUE(std::isnan(loaded.value("RATIO").rawFloat()));
    // Writing the loaded table again must give exactly the bytes that were read.
    EXPECT_EQ(writePacket(loaded), bytes);
    EXPECT_EQ(loaded.changeCount(), 0);

    // inspectPacket reports the table name, row count, pending count and columns straight from the
    // bytes, without loading them into a dataset.
    const auto summary = inspectPacket(bytes);
    EXPECT_EQ(summary.tableName, "ALL");
    EXPECT_EQ(summary.rows, 4u);
    EXPECT_EQ(summary.pending, 0u);
    EXPECT_EQ(summary.columns.size(), 11u);
}

// The target already has a schema, so the packet's columns are matched to it by name; "name" and
// "id" differ in case from the packet's NAME and ID, and id is int64 where ID is integer.
TEST(Packet, ReadingIntoADefinedTableMatchesColumnsByName) {
    Dataset source("ALL");
    defineAllTypes(source);
    fillAllTypes(source);
    Dataset target("T");
    target.addField(FieldDef::string("name", 30));
    target.addField(FieldDef::int64("id"));
    target.addField(FieldDef::integer("ONLY_HERE"));
    addRow(target, {{"ID", 99}});
    // The source was never merged, so its four posted rows go into the packet as pending inserts.
    readPacket(target, writePacket(source));
    // Row 99 is gone, so reading replaces the target's rows. The int32 minimum fits into the int64
    // column.
    EXPECT_EQ(ints(target, "ID"), (Ids{1, 2, 3, std::numeric_limits<std::int32_t>::min()}));
    EXPECT_EQ(target.rowAt(1).value("NAME"), Value("Grüße, 日本語 \"quoted\" 'x'"));
    // A target column that the packet lacks is left null.
    EXPECT_TRUE(target.rowAt(0).value("ONLY_HERE").isNull());
    EXPECT_EQ(target.changeCount(), 4) << "the packet's pending inserts";

    // A string column in the packet meeting an integer column of the same name must raise
    // PacketError. The unchanged bytes afterwards show that a failed read leaves the table as it
    // was.
    Dataset wrongType("T");
    wrongType.addField(FieldDef::integer("NAME"));
    addRow(wrongType, {{"NAME", 5}});
    const auto before = writePacket(wrongType);
    EXPECT_THROW(readPacket(wrongType, writePacket(source)), PacketError);
    EXPECT_EQ(writePacket(wrongType), before);
}

// A table with every kind of pending change: inserted, modified (also twice and back), deleted,
// modified and then deleted, inserted and then modified.
void makePendingChanges(Dataset& ds) {
    defineAllTypes(ds);
    fillAllTypes(ds);
    addRow(ds, {{"ID", 10}, {"NAME", "ten"}});
    // Accepting here makes the rows, including ID 10, the baseline, so only the steps below are
    // pending.
    ds.mergeChangeLog();
    ds.locate("ID", {2});
    // Sets RATIO to null and DATA to new text, so the log's original and current values differ in
    // kind as well as in value.
    editRow(ds, {{"NAME", "two"}, {"RATIO", Value()}, {"DATA", "new"}});
    addRow(ds, {{"ID", 20}, {"NAME", "twenty"}});
    ds.locate("ID", {1});
    ds.deleteRecord();
    ds.locate("ID", {3});
    editRow(ds, {{"SMALL", 7}});
    ds.deleteRecord();
    ds.locate("ID", {20});
    editRow(ds, {{"NAME", "twenty!"}});
    ds.locate("ID", {10});
    editRow(ds, {{"NAME", "changed"}});
    // Setting NAME back to its original value still leaves a pending modify entry for ID 10.
    editRow(ds, {{"NAME", "ten"}});
    ds.locate("ID", {2});
    // A second edit of ID 2 after other changes must fold into its existing entry, keeping the
    // count at 5.
    editRow(ds, {{"BIG", 5}});
}

TEST(Packet, PendingChangesSurviveSaveAndLoadInTheSameOrder) {
    Dataset source("ALL");
    makePendingChanges(source);
    // Captured before writing, so the later comparison checks the loaded log against the source's
    // log.
    const auto delta = deltaText(source);
    const auto bytes = writePacket(source);
    EXPECT_EQ(inspectPacket(bytes).pending, 5u);

    Dataset loaded("ALL");
    readPacket(loaded, bytes);
    EXPECT_EQ(loaded.changeCount(), source.changeCount());
    EXPECT_EQ(deltaText(loaded), delta);
    EXPECT_EQ(rowsOf(loaded), rowsOf(source));
    EXPECT_EQ(writePacket(loaded), bytes) << "save, load, save is byte-exact";

    // The loaded log behaves like the original one.
    source.cancelUpdates();
    loaded.cancelUpdates();
    EXPECT_EQ(rowsOf(loaded), rowsOf(source));
    EXPECT_EQ(writePacket(loaded), writePacket(source));
}

TEST(Packet, OptionsLeaveOutTheChangeLogOrTakeOnlyPendingRows) {
    Dataset source("ALL");
    makePendingChanges(source);
    Dataset plain("ALL");
    // With these options the packet has no change log: the loaded table has no pending changes but
    // the same rows.
    readPacket(plain, writePacket(source, PacketOptions{false, true, false}));
    EXPECT_EQ(plain.changeCount(), 0);
    EXPECT_EQ(rowsOf(plain), rowsOf(source));

    // These options keep only the rows with pending changes, together with their log.
    const auto deltaBytes = writePacket(source, PacketOptions{true, true, true});
    Dataset delta("ALL");
    readPacket(delta, deltaBytes);
    EXPECT_EQ(delta.changeCount(), 5);
    EXPECT_EQ(delta.rowCount(), 3) << "inserted 20, modified 2 and 10; the deletes are not visible";
    EXPECT_EQ(deltaText(delta), deltaText(source));

    Dataset wire("ALL");
    // These options leave out the client-only column MARKED while still carrying the change log.
    readPacket(wire, writePacket(source, PacketOptions{true, false, false}));
    EXPECT_EQ(wire.findField("MARKED"), -1);
    EXPECT_EQ(deltaText(wire), deltaText(source));
}

TEST(Packet, ThousandsOfPendingChangesRoundTripByteExact) {
    Dataset ds("BIG");
    ds.addField(FieldDef::integer("ID"));
    ds.addField(FieldDef::string("NAME", 20));
    ds.addField(FieldDef::floating("X"));
    // Each row is an array of three values in field order: ID, NAME and X.
    std::vector<std::unique_ptr<Value[]>> rows;
    for (int i = 0; i < 5000; ++i) {
        auto v = std::make_unique<Value[]>(3);
        v[0] = i;
        v[1] = "row " + std::to_string(i);
        v[2] = i * 0.5;
        rows.push_back(std::move(v));
    }
    // Loaded without logging, so the 5000 rows are baseline and only the random steps below become
    // pending.
    ds.appendUnlogged(std::move(rows), "ID");
    // The fixed seed makes the 3000 steps repeatable between runs.
    std::mt19937 rng(7);
    for (int k = 0; k < 3000; ++k) {
        // setRecNo is 1-based: rng() % recordCount gives 0 to count-1, so adding 1 maps it onto 1
        // to count.
        ds.setRecNo(static_cast<int>(rng() % static_cast<unsigned>(ds.recordCount())) + 1);
        switch (rng() % 3) {
        case 0:
            editRow(ds, {{"NAME", "edit " + std::to_string(k)}});
            break;
        case 1:
            ds.deleteRecord();
            break;
        default:
            // IDs from 10000 up never clash with the baseline IDs 0 to 4999. NAME is left null.
            addRow(ds, {{"ID", 10000 + k}, {"X", k * 1.25}});
            break;
        }
    }
    // Checks that the random mix really produced a large log before its round trip is tested.
    ASSERT_GT(ds.changeCount(), 2000);
    const auto bytes = writePacket(ds);
    Dataset loaded("BIG");
    readPacket(loaded, bytes);
    EXPECT_EQ(loaded.changeCount(), ds.changeCount());
    EXPECT_EQ(deltaText(loaded), deltaText(ds));
    EXPECT_EQ(writePacket(loaded), bytes);
}

TEST(Packet, RefusesTablesWithMoreColumnsThanItCanRead) {
    Dataset ds("WIDE");
    for (int i = 0; i < 4097; ++i)
        ds.addField(FieldDef::boolean("F" + std::to_string(i)));
    // Refused at write time, so no packet is produced that could not be read back.
    EXPECT_THROW(writePacket(ds), PacketError);
}

// ------------------------------------------------------------------ malformed bytes

class MalformedPacket : public testing::Test {
protected:
    // The valid packet has three rows accepted as baseline, then ID 1 renamed, ID 2 deleted and ID
    // 4 inserted. That gives 3 pending entries and visible IDs 1, 3 and 4.
    void SetUp() override {
        Dataset source("SMALL");
        source.addField(FieldDef::integer("ID"));
        source.addField(FieldDef::string("NAME", 10));
        source.addField(FieldDef::boolean("FLAG"));
        source.addField(FieldDef::floating("X"));
        addRow(source, {{"ID", 1}, {"NAME", "one"}, {"FLAG", true}, {"X", 1.5}});
        addRow(source, {{"ID", 2}, {"NAME", "two"}});
        addRow(source, {{"ID", 3}, {"NAME", "three"}});
        source.mergeChangeLog();
        source.first();
        editRow(source, {{"NAME", "uno"}});
        source.next();
        source.deleteRecord();
        addRow(source, {{"ID", 4}});
        valid = writePacket(source);

        // The target has a different schema and one pending insert; targetBytes records its exact
        // state for expectTargetUnchanged.
        test::defineRecords(target);
        addRow(target, {{"ID", 77}, {"TOPIC", "kept"}});
        targetBytes = writePacket(target);
    }
    // Every way of reading the bytes refuses them and leaves the target as it was.
    void expectRefused(const std::string& bytes) {
        // Reading, appending, inspecting and loading into an empty dataset must all refuse. The
        // empty dataset must keep zero fields, so a failed read leaves no partial schema behind.
        EXPECT_THROW(readPacket(target, bytes), PacketError);
        EXPECT_THROW(appendPacket(target, bytes, "ID"), PacketError);
        EXPECT_THROW(inspectPacket(bytes), PacketError);
        Dataset fresh("F");
        EXPECT_THROW(readPacket(fresh, bytes), PacketError);
        EXPECT_EQ(fresh.fieldCount(), 0);
    }
    void expectTargetUnchanged() {
        // Compares the target's written bytes plus its counts: 1 pending insert (ID 77) and the 6
        // fields of the records schema.
        ASSERT_EQ(writePacket(target), targetBytes);
        ASSERT_EQ(target.changeCount(), 1);
        ASSERT_EQ(target.fieldCount(), 6);
    }
    std::string valid, targetBytes;
    Dataset target{"RECORDS"};
};

TEST_F(MalformedPacket, TheValidPacketLoads) {
    Dataset ds("F");
    readPacket(ds, valid);
    EXPECT_EQ(ds.changeCount(), 3);
    EXPECT_EQ(ints(ds, "ID"), (Ids{1, 3, 4}));
}

TEST_F(MalformedPacket, EveryTruncationIsRefused) {
    // Every prefix, from zero bytes up to one byte short, must be refused.
    for (std::size_t n = 0; n < valid.size(); ++n) {
        SCOPED_TRACE(n);
        expectRefused(valid.substr(0, n));
        expectTargetUnchanged();
    }
    // A trailing byte, or the packet repeated, must also be refused, so the reader requires the
    // bytes to end exactly where the packet does.
    expectRefused(valid + '\0');
    expectRefused(valid + valid);
    expectTargetUnchanged();
}

TEST_F(MalformedPacket, EveryFlippedByteIsRefused) {
    for (std::size_t i = 0; i < valid.size(); ++i) {
        // Each byte is changed three ways: lowest bit flipped, highest bit flipped, and all bits
        // flipped.
        for (int mask : {0x01, 0x80, 0xFF}) {
            SCOPED_TRACE(testing::Message() << "byte " << i << " ^ " << mask);
            std::string bytes = valid;
            bytes[i] = static_cast<char>(bytes[i] ^ mask);
            expectRefused(bytes);
        }
    }
    expectTargetUnchanged();
}

TEST_F(MalformedPacket, GarbageIsRefused) {
    std::mt19937 rng(99);
    for (int k = 0; k < 2000; ++k) {
        // The random length is 0 to 63 bytes. On odd rounds a prefix of the valid packet goes in
        // front, so the reader gets past its first checks before meeting garbage.
        std::string bytes(rng() % 64, '\0');
        for (auto& b : bytes)
            b = static_cast<char>(rng());
        if (k % 2) bytes = valid.substr(0, rng() % valid.size()) + bytes; // a valid start, then garbage
        expectRefused(bytes);
    }
    expectTargetUnchanged();
}

// Bytes that carry a correct checksum but lie inside: the reader must check every count and length
// itself and never crash, whatever it is given.
TEST_F(MalformedPacket, SealedCorruptionNeverCrashes) {
    // Appends the 64-bit checksum lowest byte first. The assert below proves this matches what
    // writePacket itself appends.
    auto seal = [](std::string body) {
        const auto sum = packetChecksum(body);
        for (int i = 0; i < 8; ++i)
            body.push_back(static_cast<char>(sum >> (8 * i)));
        return body;
    };
    // The packet without its last 8 bytes, which hold the checksum.
    const std::string body = valid.substr(0, valid.size() - 8);
    ASSERT_EQ(seal(body), valid) << "the packet ends with the checksum of the bytes before it";
    std::mt19937 rng(5);
    int refused = 0;
    // Each round changes one to three bytes (a quarter of the time to 0xFF), truncates on every
    // seventh round, then reseals, so the checksum passes and only the reader's own checks can
    // refuse the bytes.
    for (int k = 0; k < 20000; ++k) {
        std::string bytes = body;
        const int flips = 1 + static_cast<int>(rng() % 3);
        for (int f = 0; f < flips; ++f) {
            const auto i = rng() % bytes.size();
            bytes[i] = static_cast<char>(rng() % 4 == 0 ? 0xFF : rng());
        }
        if (k % 7 == 0) bytes.resize(rng() % bytes.size());
        const std::string sealed = seal(bytes);
        try {
            Dataset ds("F");
            // Whatever the reader accepts must write out as a packet that reads back.
            readPacket(ds, sealed);
            // A readable result writes out as a readable packet.
            Dataset again("F");
            readPacket(again, writePacket(ds));
        } catch (const PacketError&) {
            ++refused;
            try {
                // Bytes refused by an empty dataset must also be refused by the target, which
                // already has its own schema.
                readPacket(target, sealed);
                ADD_FAILURE() << "refused once, accepted once";
            } catch (const PacketError&) {
            }
        }
    }
    // At least one refusal shows that the corruption reached the checks at all.
    EXPECT_GT(refused, 0);
    expectTargetUnchanged();
}

TEST_F(MalformedPacket, LyingCountsAreRefusedQuickly) {
    // A header that claims a huge number of columns or rows.
    auto sealed = [](std::string body) {
        const auto sum = packetChecksum(body);
        for (int i = 0; i < 8; ++i)
            body.push_back(static_cast<char>(sum >> (8 * i)));
        return body;
    };
    using namespace std::string_literals;
    const std::string head = "KVPK\x01\x03\x01T"s;                   // change log and checksum
    expectRefused(sealed(head + "\xff\xff\xff\xff\x0f"s + "KVPE"s)); // 2^32 columns
    expectRefused(sealed(head + "\x00\xff\xff\xff\xff\xff\xff\xff\xff\x7f"s + "KVPE"s));  // 2^63 rows
    expectRefused(sealed(head + "\x01\x01"s + "A\x09\xff\xff\xff\xff\x0f\x00\x00KVPE"s)); // column size
    expectRefused(sealed(head + "\x01\x01"s + "A\x0b\x00\x00\x00KVPE"s));                 // column type 11
    expectRefused(sealed(head + "\x00\x01\x07\x01KVPE"s));                                // row state 7
    expectTargetUnchanged();
}

} // namespace
} // namespace kivo
