#pragma once

#include "client/app/platform.h"
#include "client/app/secret_store.h"
#include "client/app/timer.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kivo::testing {

// Makes manual timers and keeps the last one made, for the test to tick.
struct ManualTimers : TimerFactory {
    ManualTimer* last = nullptr;
    std::unique_ptr<Timer> makeTimer() override {
        auto t = std::make_unique<ManualTimer>();
        last = t.get();
        return t;
    }
};

// Keeps every text written to each of the three status panels, in order.
struct RecordingStatusLine : StatusLine {
    std::vector<std::string> notes[3];
    int panelCount() const override { return 3; }
    void setPanelText(int panel, const std::string& text) override { notes[panel].push_back(text); }
    void repaint() override {}
    // The right panel: status notes and warnings.
    const std::vector<std::string>& right() const { return notes[2]; }
};

// Keeps secrets in memory, in place of the desktop's keyring.
struct MemorySecrets : SecretStore {
    std::map<std::string, std::string> items;
    void store(const std::string& n, const std::string& s) override { items[n] = s; }
    std::optional<std::string> load(const std::string& n) const override {
        auto it = items.find(n);
        return it == items.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    void erase(const std::string& n) override { items.erase(n); }
};

} // namespace kivo::testing
