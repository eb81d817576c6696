/*
 * Tests the per-catalogue state table and the boxes shown for each login result code. KdbStates
 * grows to cover the highest catalogue number touched and counts entries by their rights and open
 * flags. reportLoginResult is run through an ExceptionMonitor that records the shown boxes, so
 * each code's advice and detail text can be checked.
 */
#include "../../support/shown_boxes.h"
#include "client/app/exception_monitor.h"
#include "client/app/language.h"
#include "client/app/platform.h"
#include "client/team/kdb_states.h"
#include "client/team/login_result.h"

#include <gtest/gtest.h>

namespace kivo {
namespace {

TEST(KdbStates, GrowOnDemandAndCountWhatIsKnown) {
    KdbStates states;
    // A catalogue never touched reports -1 rights and is not open.
    EXPECT_EQ(states.rightsOf(7), -1);
    EXPECT_FALSE(states.isOpen(7));
    EXPECT_EQ(states.count(), 0);
    states.setRights(3, 2);
    EXPECT_EQ(states.count(), 4); // 0..3, the ones between empty
    // Only catalogue 3 has rights; the entries filled in between do not count.
    EXPECT_EQ(states.countWithRights(), 1);
    states.setOpen(0, true);
    states.setModified(3, true);
    EXPECT_EQ(states.countOpen(), 1);
    // Gives every known entry rights, so all four count.
    states.setAllRights(1);
    EXPECT_EQ(states.countWithRights(), 4);
    // Clears only the open and modified flags; the rights set before remain.
    states.clearOpenAndModified();
    EXPECT_EQ(states.countOpen(), 0);
    EXPECT_FALSE(states.isModified(3));
    EXPECT_EQ(states.rightsOf(3), 1);
}

// Each refusal says what to do, with the code (or the transport's text) for whoever is asked for help.
TEST(LoginResults, AreReportedAsTheTableSays) {
    LanguageModule language;
    language.setLanguage(Language::English);
    struct Case {
        int result;
        const char* advice; // nothing: trace only
        const char* details;
    };
    // Code -1 shows no box; every other code shows one box with advice and details.
    for (const auto& c : {Case{-1, nullptr, nullptr}, Case{-2, "End the other session", "(Error No.: -2)"},
                          Case{-3, "Install the current version", "(Error No.: -3)"},
                          Case{-4, "The user name or the password is wrong.", "(Error No.: -4)"},
                          Case{-7, "works offline on another computer", "(Error No.: -7)"},
                          Case{-10, "cannot be reached", "(Details: refused)"},
                          Case{-5, "ask your administrator", "(Error No.: -5)"}}) {
        testing::ShownBoxes boxes;
        // The monitor sends shown boxes into the recorder for this case only.
        ExceptionMonitor monitor(&boxes);
        // The transport text appears in the box only for -10; the other codes show their own
        // number.
        reportLoginResult(c.result, "refused");
        if (c.advice) {
            ASSERT_EQ(boxes.boxes.size(), 1u) << c.result;
            EXPECT_NE(boxes.boxes[0].find(c.advice), std::string::npos) << boxes.boxes[0];
            EXPECT_NE(boxes.boxes[0].find(c.details), std::string::npos) << boxes.boxes[0];
        } else {
            EXPECT_TRUE(boxes.boxes.empty());
        }
    }
}

} // namespace
} // namespace kivo
