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

// A client's settings for the server on loopback at port (HTTP), with its cache in cacheFolder.
inline std::unique_ptr<SettingsStore> clientSettings(const std::string& iniFile,
                                                     const std::string& cacheFolder, int port) {
    auto s = std::make_unique<SettingsStore>(iniFile);
    std::filesystem::create_directories(cacheFolder);
    s->writeText("TEAMClient", "PathToCacheFolder", cacheFolder);
    s->writeString(clientConfigKey, "ServerName", "127.0.0.1");
    s->writeString(clientConfigKey, "Port", std::to_string(port));
    s->writeString(clientConfigKey, "ServerProtocol", "HTTP");
    return s;
}

// A client with its settings and data module; the server's port when there is one.
struct QtClient {
    QtClient(const QString& dir, int port)
        : settings(clientSettings((dir + "/kivo.ini").toStdString(), (dir + "/cache").toStdString(), port)) {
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
