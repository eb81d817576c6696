#include "../../support/shown_boxes.h"
#include "client/app/exception_monitor.h"
#include "client/app/platform.h"
#include "client/team/kdb_states.h"
#include "client/team/login_result.h"

#include <gtest/gtest.h>

namespace kivo {
namespace {

TEST(KdbStates, GrowOnDemandAndCountWhatIsKnown) {
    KdbStates states;
    EXPECT_EQ(states.rightsOf(7), -1);
    EXPECT_FALSE(states.isOpen(7));
    EXPECT_EQ(states.count(), 0);
    states.setRights(3, 2);
    EXPECT_EQ(states.count(), 4); // 0..3, the ones between empty
    EXPECT_EQ(states.countWithRights(), 1);
    states.setOpen(0, true);
    states.setModified(3, true);
    EXPECT_EQ(states.countOpen(), 1);
    states.setAllRights(1);
    EXPECT_EQ(states.countWithRights(), 4);
    states.clearOpenAndModified();
    EXPECT_EQ(states.countOpen(), 0);
    EXPECT_FALSE(states.isModified(3));
    EXPECT_EQ(states.rightsOf(3), 1);
}

TEST(LoginResults, AreReportedAsTheTableSays) {
    struct Case {
        int result;
        const char* box; // nothing: trace only
    };
    for (const auto& c :
         {Case{-1, nullptr}, Case{-2, "Dieser Benutzer ist bereits beim KIVO! Server angemeldet."},
          Case{-3, "Sie versuchen mit einem veralteten Team-Client"}, Case{-7, "User is offline in use"},
          Case{-10, "Server-Socket Error: refused"},
          Case{-4, "Benutzername oder Kennwort falsch. (Fehler-Nr: -4)"},
          Case{-5, "Login wurde vom KIVO! Server verweigert. Fehler-Nr: -5"}}) {
        testing::ShownBoxes boxes;
        ExceptionMonitor monitor(&boxes);
        reportLoginResult(c.result, "refused");
        if (c.box) {
            ASSERT_EQ(boxes.boxes.size(), 1u) << c.result;
            EXPECT_EQ(boxes.boxes[0], c.box);
        } else {
            EXPECT_TRUE(boxes.boxes.empty());
        }
    }
}

} // namespace
} // namespace kivo
