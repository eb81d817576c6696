#include "common/dataset.h"

#include <gtest/gtest.h>

namespace kivo {
namespace {

TEST(SavePoints, OneRolledBackOverStaysInvalidWhenTheLogGrowsAgain) {
    Dataset ds("N");
    ds.addField(FieldDef::integer("ID"));
    auto add = [&](int id) {
        ds.append();
        ds.setValue("ID", id);
        ds.post();
    };
    const auto outer = ds.savePoint();
    add(1);
    const auto inner = ds.savePoint();
    add(2);
    ds.rollback(outer);
    EXPECT_EQ(ds.rowCount(), 0);
    add(3);
    add(4);
    add(5); // the log is now longer than it was when `inner` was taken
    EXPECT_THROW(ds.rollback(inner), EngineError);
    EXPECT_EQ(ds.rowCount(), 3);
    ds.rollback(outer); // a save point rolled back to stays usable
    EXPECT_EQ(ds.rowCount(), 0);

    const auto a = ds.savePoint();
    const auto b = ds.savePoint();
    ds.rollback(a);
    EXPECT_NO_THROW(ds.rollback(b)); // nothing was rolled back over b
}

TEST(DateFields, DateTimeTextBeforeNineteenSeventyGivesItsOwnDay) {
    Dataset ds("D");
    ds.addField(FieldDef::date("D"));
    ds.append();
    ds.setValue("D", "1969-12-31 18:00");
    EXPECT_EQ(ds.value("D").toInt(), -1);
    EXPECT_EQ(ds.field("D").asString(), "1969-12-31");
    ds.cancel();
}

} // namespace
} // namespace kivo
