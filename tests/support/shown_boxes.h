#pragma once

#include "client/app/platform.h"

#include <string>
#include <vector>

namespace kivo::testing {

// Keeps every box the program shows, in order.
struct ShownBoxes : UserFeedback {
    std::vector<std::string> boxes;
    void beep() override {}
    void messageBox(const std::string& text) override { boxes.push_back(text); }
    void errorBox(const std::string& text) override { boxes.push_back(text); }
    void focusNextControl() override {}
};

} // namespace kivo::testing
