/*
 * Tests MemoStencil, which keeps a template text with %NAME% placeholders and fills them from the
 * current row of a record dataset. The fixture posts one record with ID_NR 12, KDB_ID 3, TOPIC
 * "Pumps" and an originator that itself holds "%TITLE%". The apply cases check which placeholder
 * reads which field, and that only the stored text is scanned, not the values put in. The other
 * tests cover the default text, reset, the modified flag and loading the stencil of a catalogue.
 */
#include "client/data/memo_stencil.h"
#include "common/catalogue_schema.h"
#include "common/dataset.h"

#include <gtest/gtest.h>

namespace kivo {
namespace {

class MemoStencilTest : public ::testing::Test {
protected:
    void SetUp() override {
        records->setLogChanges(false);
        records->append();
        records->setValue("ID", 7);
        records->setValue("ORIG_ID", 7);
        records->setValue("STATUS", 0);
        records->setValue("KDB_ID", 3);
        records->setValue("ID_NR", 12);
        records->setValue("TOPIC", "Pumps");
        // The originator holds a placeholder on purpose, so the AUTHOR case can show that inserted
        // values are not scanned again.
        records->setValue("ORIGINATOR", "%TITLE% Ann");
        records->post();
    }
    std::unique_ptr<Dataset> records = catalogue::createDataset(catalogue::recordTable());
    MemoStencil stencil;
};

TEST_F(MemoStencilTest, ApplyFillsThePlaceholdersOfTheStoredTextOnly) {
    struct Case {
        const char* stencil;
        const char* result;
    };
    // Traced: %RECNO% reads ID_NR 12 and %KDBNO% reads KDB_ID 3, so "%RECNO%/%RECNO% in %KDBNO%"
    // becomes "12/12 in 3". Names match case-sensitively, so "%title%" stays. %TITLE% reads TOPIC.
    // %DATE% becomes empty because the record sets no date.
    const Case cases[] = {
        {"no placeholders, {\\rtf1 kept}", "no placeholders, {\\rtf1 kept}"},
        {"%RECNO%/%RECNO% in %KDBNO%", "12/12 in 3"},
        {"%title% stays, %TITLE% goes", "%title% stays, Pumps goes"},
        // The author's value brings a placeholder along; it was not in the stored text, so it stays.
        {"by %AUTHOR%", "by %TITLE% Ann"},
        {"%DATE%|", "|"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stencil);
        stencil.setText(c.stencil);
        EXPECT_EQ(stencil.apply(*records), c.result);
    }
}

TEST_F(MemoStencilTest, StartsWithCommasResetsWithAColonAndMarksOnlyRealChanges) {
    // The starting text puts a comma after %RECNO%, while reset writes a colon there, so the two
    // can be told apart.
    EXPECT_EQ(stencil.text(), "#%RECNO%, %TITLE%, %AUTHOR%, %DATE%");
    EXPECT_FALSE(stencil.modified());
    // Setting text equal to the current text does not count as a change.
    stencil.setText(stencil.text());
    EXPECT_FALSE(stencil.modified());
    stencil.setText("other");
    EXPECT_TRUE(stencil.modified());
    // The flag is cleared first so the check after reset shows that reset itself leaves modified
    // false.
    stencil.clearModified();
    stencil.reset();
    EXPECT_EQ(stencil.text(), "#%RECNO%: %TITLE%, %AUTHOR%, %DATE%");
    EXPECT_FALSE(stencil.modified());
}

TEST_F(MemoStencilTest, LoadingACatalogueTakesItsTextUnmodifiedAndResetsAnEmptyOne) {
    stencil.setText("pending");
    // An empty stored text falls back to the colon default and replaces the unsaved "pending"
    // text. The catalogue number is taken over and the modified flag is cleared.
    stencil.loadFor(4, "");
    EXPECT_EQ(stencil.text(), "#%RECNO%: %TITLE%, %AUTHOR%, %DATE%");
    EXPECT_EQ(stencil.catalogue(), 4);
    EXPECT_FALSE(stencil.modified());
    stencil.loadFor(5, "#%RECNO%");
    EXPECT_EQ(stencil.text(), "#%RECNO%");
    EXPECT_EQ(stencil.catalogue(), 5);
}

} // namespace
} // namespace kivo
