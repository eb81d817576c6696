#pragma once

#include "client/app/platform.h"
#include "client/app/timer.h"

#include <memory>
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

} // namespace kivo::testing
