/*
 * Checks kivo-tool's packet dump on a table packet written by the dataset code, and on damaged
 * copies of it. customers builds a dataset with one column of each type and merges three rows into
 * the stored state. It then leaves a change, a delete and an insert in the change log, so the dump
 * must show both the current rows and the log.
 */
#include "../common/engine_test_support.h"
#include "common/packet.h"
#include "tool_runner.h"

#include <QTemporaryDir>

namespace kivo::testing {
namespace {

using test::addRow;
using test::editRow;

class KivoToolPacket : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Members are initialised in declaration order, so dir exists before path is built from it.
    std::string path = dir.path().toStdString() + "/Kunden.kpk";

    // A table of every kind of column with three stored rows, then a change, a delete and an insert.
    static std::string customers() {
        Dataset ds("Kunden");
        ds.addField(FieldDef::integer("ID", true));
        ds.addField(FieldDef::string("NAME", 40));
        ds.addField(FieldDef::date("SEIT"));
        ds.addField(FieldDef::boolean("AKTIV"));
        ds.addField(FieldDef::blob("NOTIZ"));
        // BETRAG is client-only, which the dump lists as its attribute.
        ds.addField(FieldDef::floating("BETRAG").clientOnly());
        ds.open();
        addRow(ds, {{"ID", 1},
                    {"NAME", "Anna"},
                    {"SEIT", datetime::daysFromCivil(2024, 1, 2)},
                    {"AKTIV", true},
                    {"NOTIZ", std::string("a\tb\n\\\x01\xff", 7)},
                    {"BETRAG", 1.5}});
        addRow(ds, {{"ID", 2}, {"NAME", ""}, {"AKTIV", false}});
        addRow(ds,
               {{"ID", 3}, {"NAME", "J\xc3\xb6rg\tTab"}, {"SEIT", datetime::daysFromCivil(1999, 12, 31)}});
        // Merging makes the three rows the stored state with an empty change log, so only the
        // steps that follow are kept as pending changes.
        ds.mergeChangeLog();
        ds.first();
        // first reaches ID 1 for the edit; next then reaches ID 2, which is deleted.
        editRow(ds, {{"NAME", "Anna B."}, {"AKTIV", false}});
        ds.next();
        ds.deleteRecord();
        addRow(ds, {{"ID", 4}, {"NAME", "Neu"}});
        return writePacket(ds);
    }
};

TEST_F(KivoToolPacket, DumpShowsColumnsRowsAndTheChangeLogInItsOrder) {
    writeBytes(path, customers());
    const auto run = runTool({"packet", "dump", path});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.err.empty());
    // Rows show the current state: 1 as edited, 2 gone, 4 added. Tab, newline and backslash are
    // escaped, other non-text bytes appear as \x, null is \N while an empty string stays empty,
    // and a modify is followed by its original row.
    EXPECT_EQ(run.out, "table\tKunden\n"
                       "columns\t6\n"
                       "name\ttype\tsize\tattributes\n"
                       "ID\tinteger\t0\trequired\n"
                       "NAME\tstring\t40\t\n"
                       "SEIT\tdate\t0\t\n"
                       "AKTIV\tboolean\t0\t\n"
                       "NOTIZ\tblob\t0\t\n"
                       "BETRAG\tfloat\t0\tclient-only\n"
                       "rows\t3\n"
                       "ID\tNAME\tSEIT\tAKTIV\tNOTIZ\tBETRAG\n"
                       "1\tAnna B.\t2024-01-02\tFalse\ta\\tb\\n\\\\\\x01\\xff\t1.5\n"
                       "3\tJ\xc3\xb6rg\\tTab\t1999-12-31\t\\N\t\\N\t\\N\n"
                       "4\tNeu\t\\N\t\\N\t\\N\t\\N\n"
                       "changes\t3\n"
                       "change\tID\tNAME\tSEIT\tAKTIV\tNOTIZ\tBETRAG\n"
                       "modify\t1\tAnna B.\t2024-01-02\tFalse\ta\\tb\\n\\\\\\x01\\xff\t1.5\n"
                       "original\t1\tAnna\t2024-01-02\tTrue\ta\\tb\\n\\\\\\x01\\xff\t1.5\n"
                       "delete\t2\t\t\\N\tFalse\t\\N\t\\N\n"
                       "insert\t4\tNeu\t\\N\t\\N\t\\N\t\\N\n");
}

TEST_F(KivoToolPacket, DamagedPacketsAreRefused) {
    const std::string packet = customers();
    std::string flipped = packet;
    flipped[packet.size() / 2] ^= 0x20;
    std::string unchecked = packet; // without the checksum flag and its bytes the end mark is still checked
    // With the flag cleared no checksum is expected, so the refusal must be the malformed error
    // rather than a checksum mismatch.
    unchecked[5] = static_cast<char>(unchecked[5] & ~0x02);
    unchecked.resize(unchecked.size() - 12);
    struct Case {
        const char* name;
        std::string bytes;
        const char* error;
    };
    // Empty input and text are malformed, while a packet cut by three bytes or with one bit
    // flipped is caught by its checksum.
    const Case cases[] = {
        {"empty file", "", "Malformed table packet"},
        {"no packet", "KIVO! memo text, not a table", "Malformed table packet"},
        {"cut short", packet.substr(0, packet.size() - 3), "checksum mismatch"},
        {"a changed byte", flipped, "checksum mismatch"},
        {"cut before the end mark", unchecked, "Malformed table packet"},
    };
    for (const auto& c : cases) {
        writeBytes(path, c.bytes);
        EXPECT_TRUE(failedWith(runTool({"packet", "dump", path}), c.error)) << c.name;
    }
}

} // namespace
} // namespace kivo::testing
