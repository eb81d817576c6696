#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivo {

class SettingsStore;

// A window's placement as stored in `WindowPos`: 44 bytes, eleven 32-bit little-endian integers.
struct WindowPlacement {
    std::int32_t length = 44;
    std::int32_t flags = 0;
    std::int32_t showState = 1; // 1 normal, 2 minimised, 3 maximised
    std::int32_t minX = -1, minY = -1;
    std::int32_t maxX = -1, maxY = -1;
    std::int32_t left = 0, top = 0, right = 0, bottom = 0; // the normal (restored) rectangle

    std::string encode() const;
    static std::optional<WindowPlacement> decode(std::string_view bytes); // nothing unless exactly 44 bytes
    bool operator==(const WindowPlacement&) const = default;
};

// A panel's bounds in its parent as stored in `PanelPos`: 16 bytes, left, top, right, bottom.
struct PanelBounds {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;

    std::string encode() const;
    static std::optional<PanelBounds> decode(std::string_view bytes); // nothing unless exactly 16 bytes
    bool operator==(const PanelBounds&) const = default;
};

// A dockable window's layout values.
struct DockLayout {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
    std::int32_t undockWidth = 0, undockHeight = 0;
    std::int32_t dockSiteIndex = -1;                    // -1: floating or host not found
    std::int32_t dockSiteWidth = 0, dockSiteHeight = 0; // only when docked
    std::optional<PanelBounds> screen;                  // the client area on screen; only when floating
};

namespace layout {
void saveWindowPos(SettingsStore& store, std::string_view key, const WindowPlacement& placement);
// Nothing when no usable `WindowPos` is stored: the caller brings the window to the front instead.
std::optional<WindowPlacement> restoreWindowPos(const SettingsStore& store, std::string_view key);

void savePanelPos(SettingsStore& store, std::string_view key, const PanelBounds& bounds);
std::optional<PanelBounds> restorePanelPos(const SettingsStore& store, std::string_view key);
// As restorePanelPos, but a non-zero limit keeps the panel from moving past it: the stored left and top
// are raised to limits.left/top, the stored right and bottom lowered to limits.right/bottom.
std::optional<PanelBounds> restorePanelPosLimited(const SettingsStore& store, std::string_view key,
                                                  const PanelBounds& limits);

void saveDockLayout(SettingsStore& store, std::string_view key, const DockLayout& layout);
// Nothing when a value is missing: the restore ends without a message.
std::optional<DockLayout> restoreDockLayout(const SettingsStore& store, std::string_view key, bool isWindow);

// Copies each layout key to "Default\<key>" once, when the "Default" key does not exist yet.
void keepDefaults(SettingsStore& store, const std::vector<std::string>& keys);
} // namespace layout

} // namespace kivo
