#pragma once

#include "client/app/settings_store.h"
#include "client/team/client_config.h"
#include "client/team/dm_team.h"
#include "fake_platform.h"

#include <QString>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>

namespace kivo::testing {

// A client with its settings and data module; the server's port when there is one.
struct QtClient {
    QtClient(const QString& dir, int port) {
        settings = std::make_unique<SettingsStore>((dir + "/kivo.ini").toStdString());
        const std::string cache = (dir + "/cache").toStdString();
        std::filesystem::create_directories(cache);
        settings->writeText("TEAMClient", "PathToCacheFolder", cache);
        settings->writeString(clientConfigKey, "ServerName", "127.0.0.1");
        settings->writeString(clientConfigKey, "Port", std::to_string(port));
        makeModule();
    }
    void makeModule() {
        dm.reset();
        dm = std::make_unique<DmTeam>(*settings, timers);
        EXPECT_TRUE(dm->openCache());
        dm->applySettings();
    }
    std::unique_ptr<SettingsStore> settings;
    ManualTimers timers;
    std::unique_ptr<DmTeam> dm;
};

} // namespace kivo::testing
