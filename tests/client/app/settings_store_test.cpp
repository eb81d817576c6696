/*
 * Exercises SettingsStore and the helpers built on it, namely the team and config readers, window,
 * panel and dock layouts, and the start and shutdown state, against an ini file named after the
 * process id in the temporary folder. reopen() syncs and builds a new store on the same file, so a
 * check after it reads what reached the disk, not what the old store still held. TearDown drops
 * the store before it deletes the file.
 */
#include "client/app/layout_store.h"
#include "client/app/session_settings.h"
#include "client/app/settings_store.h"
#include "common/value.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace kivo {
namespace {

class Settings : public ::testing::Test {
protected:
    std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("kivo-settings-" + std::to_string(::getpid()) + ".ini");
    std::unique_ptr<SettingsStore> store = std::make_unique<SettingsStore>(file.string());
    void TearDown() override {
        store.reset();
        std::filesystem::remove(file);
    }
    void reopen() {
        store->sync();
        store = std::make_unique<SettingsStore>(file.string());
    }
};

TEST_F(Settings, AFirstStartReadsEveryDefault) {
    // Nothing has been written yet, so each reader gives its default.
    EXPECT_EQ(team_settings::onlineState(*store), 1);
    EXPECT_EQ(team_settings::lastSessionId(*store), -1);
    EXPECT_EQ(team_settings::maxPingTime(*store), 0);
    EXPECT_EQ(team_settings::lastUserName(*store, "anna"), "anna");
    EXPECT_FALSE(team_settings::offlineDate(*store));
    EXPECT_EQ(config_settings::storedLanguage(*store), 1031);
    EXPECT_EQ(config_settings::searchUnc(*store), 0);
    EXPECT_FALSE(layout::restoreWindowPos(*store, "MainWin"));
    EXPECT_FALSE(layout::restorePanelPos(*store, "pnlTree"));
    const auto startup = readStartupState(*store);
    EXPECT_EQ(startup.wantedOnlineState, 1);
    EXPECT_EQ(startup.lastSessionId, -1);
}

TEST_F(Settings, SectionNumbersAreTextAndFallBackWhenNotANumber) {
    store->writeText("TEAMClient", "OnlineState", "0");
    // A value that is not a number reads as the default, so LastSessionID stays -1.
    store->writeText("TEAMClient", "LastSessionID", "abc");
    store->writeNumber("TEAMClient", "MaxPingTime", 250);
    reopen();
    EXPECT_EQ(team_settings::onlineState(*store), 0);
    EXPECT_EQ(team_settings::lastSessionId(*store), -1);
    // writeNumber stores the number as text.
    EXPECT_EQ(store->readText("TEAMClient", "MaxPingTime", ""), "250");
    // groupOf drops the "Software\KIVO\2.0\" prefix and turns the backslashes into the file's
    // slash-separated groups.
    EXPECT_EQ(store->groupOf("Software\\KIVO\\2.0\\Default\\MainWin"), "Default/MainWin");
}

TEST_F(Settings, HandWrittenValuesWithCommasReadAsWritten) {
    // The store is dropped before the file is written by hand, so it cannot overwrite the file
    // later.
    store.reset();
    {
        std::ofstream ini(file);
        ini << "[TEAMClient]\nLastUserName=Berger, Anna\nOfflineDate=14.03.2026 15:09:26\n";
    }
    store = std::make_unique<SettingsStore>(file.string());
    // A value with a comma reads back whole, and the date in day.month.year form is accepted.
    EXPECT_EQ(team_settings::lastUserName(*store, ""), "Berger, Anna");
    EXPECT_TRUE(team_settings::offlineDate(*store));
}

TEST_F(Settings, TypedValuesThatAreMissingOrOfAnotherKindAreErrors) {
    store->writeString("Software\\KIVO\\2.0\\Path", "Alternate", "/tmp/");
    store->writeInteger("Software\\KIVO\\2.0\\Config", "Language", 1033);
    EXPECT_EQ(store->readString("Software\\KIVO\\2.0\\Path", "Alternate"), "/tmp/");
    EXPECT_EQ(store->readInteger("Software\\KIVO\\2.0\\Config", "Language"), 1033);
    // The typed readers throw when the value has another kind, and also when it is missing, as the
    // Current read shows.
    EXPECT_THROW(store->readInteger("Software\\KIVO\\2.0\\Path", "Alternate"), RegistryError);
    EXPECT_THROW(store->readBinary("Software\\KIVO\\2.0\\Config", "Language"), RegistryError);
    EXPECT_THROW(store->readString("Software\\KIVO\\2.0\\Path", "Current"), RegistryError);
}

TEST_F(Settings, WindowAndPanelLayoutsRoundTripByteExact) {
    WindowPlacement w;
    w.flags = 2;
    w.showState = 3;
    w.left = 10;
    w.top = 20;
    w.right = 810;
    w.bottom = -620; // any 32-bit value is kept as it is
    const std::string bytes = w.encode();
    // A placement is encoded as a 44-byte record; the first and last four bytes are checked, and
    // the last four show the negative bottom kept as it is.
    ASSERT_EQ(bytes.size(), 44u);
    EXPECT_EQ(bytes.substr(0, 4), std::string("\x2c\0\0\0", 4));
    EXPECT_EQ(bytes.substr(40, 4), std::string("\x94\xfd\xff\xff", 4));
    layout::saveWindowPos(*store, "MainWin", w);
    PanelBounds p{5, 6, 300, 400};
    // Bounds encode as four 4-byte values in the order given.
    ASSERT_EQ(p.encode(), std::string("\x05\0\0\0\x06\0\0\0\x2c\x01\0\0\x90\x01\0\0", 16));
    layout::savePanelPos(*store, "pnlTree", p);
    reopen();
    // The placement is stored under the window's own key as the binary value WindowPos.
    EXPECT_EQ(store->readBinary("Software\\KIVO\\2.0\\MainWin", "WindowPos"), bytes);
    EXPECT_EQ(layout::restoreWindowPos(*store, "MainWin"), w);
    EXPECT_EQ(layout::restorePanelPos(*store, "pnlTree"), p);
    // A record of the wrong length is no placement.
    store->writeBinary("Software\\KIVO\\2.0\\ImportWin", "WindowPos", "short");
    EXPECT_FALSE(layout::restoreWindowPos(*store, "ImportWin"));
}

// Stored left and top are raised to the limits' left and top; a zero right or bottom limit leaves
// that side alone. In the third case the right of 900 becomes 800 and the bottom of 700 becomes
// 600.
TEST_F(Settings, ALimitedPanelRestoreNeverMovesLeftOrAboveItsDesignedPlace) {
    struct Case {
        PanelBounds stored, limits, expected;
    };
    const Case cases[] = {
        {{100, 50, 400, 300}, {200, 80, 0, 0}, {200, 80, 400, 300}},  // left of and above: moved back
        {{250, 90, 400, 300}, {200, 80, 0, 0}, {250, 90, 400, 300}},  // right of and below: kept
        {{250, 90, 900, 700}, {0, 0, 800, 600}, {250, 90, 800, 600}}, // right and bottom limits
    };
    for (const auto& c : cases) {
        layout::savePanelPos(*store, "pnlDSEdit", c.stored);
        EXPECT_EQ(layout::restorePanelPosLimited(*store, "pnlDSEdit", c.limits), c.expected);
    }
}

TEST_F(Settings, DockLayoutsRoundTripAndAMissingValueEndsTheRestore) {
    // A floating layout, with dock site -1, carries its screen bounds.
    DockLayout floating{10, 20, 300, 400, 290, 380, -1, 0, 0, PanelBounds{100, 200, 390, 580}};
    layout::saveDockLayout(*store, "IMPORTWindow", floating);
    const auto back = layout::restoreDockLayout(*store, "IMPORTWindow", true);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->dockSiteIndex, -1);
    EXPECT_EQ(back->screen, floating.screen);
    EXPECT_EQ(back->undockHeight, 380);

    DockLayout docked{0, 0, 200, 500, 200, 300, 1, 220, 520, std::nullopt};
    // The key is removed first, so the screen values of the floating layout cannot survive into
    // the docked one.
    store->removeKey("Software\\KIVO\\2.0\\IMPORTWindow");
    layout::saveDockLayout(*store, "IMPORTWindow", docked);
    const auto dockedBack = layout::restoreDockLayout(*store, "IMPORTWindow", true);
    ASSERT_TRUE(dockedBack);
    EXPECT_EQ(dockedBack->dockSiteIndex, 1);
    EXPECT_EQ(dockedBack->dockSiteWidth, 220);
    // A docked layout writes no screen bounds at all.
    EXPECT_FALSE(store->hasValue("Software\\KIVO\\2.0\\IMPORTWindow", "ScreenLeft"));
    // Restoring a window that was never saved gives nothing.
    EXPECT_FALSE(layout::restoreDockLayout(*store, "NoSuchWindow", true));
}

TEST_F(Settings, LayoutDefaultsAreCopiedOnce) {
    layout::saveWindowPos(*store, "MainWin", WindowPlacement{});
    layout::keepDefaults(*store, {"MainWin"});
    EXPECT_TRUE(store->hasValue("Software\\KIVO\\2.0\\Default\\MainWin", "WindowPos"));
    WindowPlacement moved;
    moved.left = 99;
    layout::saveWindowPos(*store, "MainWin", moved);
    // The second call finds the default already there and leaves it alone, so the default keeps
    // left 0 and not 99.
    layout::keepDefaults(*store, {"MainWin"});
    EXPECT_EQ(layout::restoreWindowPos(*store, "Default\\MainWin")->left, 0);
}

TEST_F(Settings, OfflineDateIsWrittenAsIsoAndReadInBothForms) {
    const auto t = datetime::make(2026, 3, 14, 15, 9, 26);
    team_settings::writeOfflineDate(*store, t);
    // The date is written in ISO form, but the older day.month.year form written below still reads
    // as the same time.
    EXPECT_EQ(store->readText("TEAMClient", "OfflineDate", ""), "2026-03-14T15:09:26");
    EXPECT_EQ(team_settings::offlineDate(*store), t);
    store->writeText("TEAMClient", "OfflineDate", "14.03.2026 15:09:26");
    EXPECT_EQ(team_settings::offlineDate(*store), t);
}

TEST_F(Settings, ShutdownStoresTheSessionUnlessGoingOnlineFailed) {
    ShutdownState s{true, true, true, false, 4711, "anna"};
    // A normal online shutdown stores the online state, the session id and the user name.
    EXPECT_TRUE(storeShutdownState(*store, s));
    EXPECT_EQ(team_settings::onlineState(*store), 1);
    EXPECT_EQ(team_settings::lastSessionId(*store), 4711);
    EXPECT_EQ(team_settings::lastUserName(*store, ""), "anna");

    ShutdownState offline{true, false, true, false, 4712, "UnKown"};
    EXPECT_TRUE(storeShutdownState(*store, offline));
    EXPECT_EQ(team_settings::onlineState(*store), 0);
    // Going offline stores online state 0, and the user name "UnKown" is not written, so "anna"
    // stays.
    EXPECT_EQ(team_settings::lastUserName(*store, ""), "anna"); // the placeholder is not stored

    ShutdownState failed{true, true, true, true, 9999, "bob"};
    // When going online failed, nothing is stored and the call returns false, so the session id
    // stays 4712; a default state is refused too.
    EXPECT_FALSE(storeShutdownState(*store, failed));
    EXPECT_EQ(team_settings::lastSessionId(*store), 4712);
    EXPECT_FALSE(storeShutdownState(*store, ShutdownState{}));
}

} // namespace
} // namespace kivo
