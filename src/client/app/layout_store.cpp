/*
 * Stores window placements and panel bounds as fixed-length byte strings of 32-bit little-endian
 * integers, and dock layouts as separate integer values, each under SettingsStore::root followed
 * by the given key. put32 and get32 fix the byte order. encode and decode wrap them, and decode
 * accepts only the exact length. Each save function has a matching restore, and a restore turns a
 * RegistryError from the store into nothing. keepDefaults copies the listed keys under "Default\"
 * once.
 */
#include "client/app/layout_store.h"

#include "client/app/settings_store.h"

#include <array>

namespace kivo {
namespace {

// Low byte first. A negative value is written in its two's-complement form, so -1 becomes four
// 0xFF bytes.
void put32(std::string& out, std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
}

// The caller must ensure at + 4 <= b.size(), which the exact-length checks in both decode
// functions guarantee. Each char goes through uint8_t first, so a byte such as 0xFF is not
// sign-extended before the shift.
std::int32_t get32(std::string_view b, std::size_t at) {
    std::uint32_t u = 0;
    for (int i = 0; i < 4; ++i)
        u |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + i])) << (8 * i);
    return static_cast<std::int32_t>(u);
}

// No separator is inserted between the root and the key.
std::string fullKey(std::string_view key) {
    return std::string(SettingsStore::root) + std::string(key);
}

} // namespace

std::string WindowPlacement::encode() const {
    std::string out;
    // This order fixes the byte layout and must match the pointer table in decode: 11 fields of 4
    // bytes each make 44.
    for (std::int32_t v : {length, flags, showState, minX, minY, maxX, maxY, left, top, right, bottom})
        put32(out, v);
    return out;
}

std::optional<WindowPlacement> WindowPlacement::decode(std::string_view b) {
    // Any other length, including an empty string, gives nothing rather than a partly filled
    // placement.
    if (b.size() != 44) return std::nullopt;
    WindowPlacement p;
    // Same order as encode, so field i comes from offset i*4. For example, left (index 7) is read
    // from bytes 28 to 31.
    std::array<std::int32_t*, 11> fields{&p.length, &p.flags, &p.showState, &p.minX,  &p.minY,  &p.maxX,
                                         &p.maxY,   &p.left,  &p.top,       &p.right, &p.bottom};
    for (std::size_t i = 0; i < fields.size(); ++i)
        *fields[i] = get32(b, i * 4);
    return p;
}

std::string PanelBounds::encode() const {
    std::string out;
    for (std::int32_t v : {left, top, right, bottom})
        put32(out, v);
    return out;
}

std::optional<PanelBounds> PanelBounds::decode(std::string_view b) {
    if (b.size() != 16) return std::nullopt;
    // Offsets 0, 4, 8 and 12 follow encode's order: left, top, right, bottom.
    return PanelBounds{get32(b, 0), get32(b, 4), get32(b, 8), get32(b, 12)};
}

namespace layout {

void saveWindowPos(SettingsStore& store, std::string_view key, const WindowPlacement& placement) {
    WindowPlacement p = placement;
    // The caller's length is replaced, so the stored record always carries 44.
    p.length = 44;
    store.writeBinary(fullKey(key), "WindowPos", p.encode());
}

std::optional<WindowPlacement> restoreWindowPos(const SettingsStore& store, std::string_view key) {
    try {
        // Nothing comes back either when the read throws RegistryError or when the value has the
        // wrong size for decode.
        return WindowPlacement::decode(store.readBinary(fullKey(key), "WindowPos"));
    } catch (const RegistryError&) {
        return std::nullopt;
    }
}

void savePanelPos(SettingsStore& store, std::string_view key, const PanelBounds& bounds) {
    store.writeBinary(fullKey(key), "PanelPos", bounds.encode());
}

std::optional<PanelBounds> restorePanelPos(const SettingsStore& store, std::string_view key) {
    try {
        return PanelBounds::decode(store.readBinary(fullKey(key), "PanelPos"));
    } catch (const RegistryError&) {
        return std::nullopt;
    }
}

std::optional<PanelBounds> restorePanelPosLimited(const SettingsStore& store, std::string_view key,
                                                  const PanelBounds& limits) {
    auto b = restorePanelPos(store, key);
    if (!b) return b;
    // A zero limit leaves that side free. Only edges that pass a limit move, so the size can
    // shrink. Example: limits {10,0,500,0} with stored {5,20,600,300} give {10,20,500,300}.
    if (limits.left != 0 && b->left < limits.left) b->left = limits.left;
    if (limits.top != 0 && b->top < limits.top) b->top = limits.top;
    if (limits.right != 0 && limits.right < b->right) b->right = limits.right;
    if (limits.bottom != 0 && limits.bottom < b->bottom) b->bottom = limits.bottom;
    return b;
}

void saveDockLayout(SettingsStore& store, std::string_view key, const DockLayout& d) {
    const std::string k = fullKey(key);
    store.writeInteger(k, "Left", d.left);
    store.writeInteger(k, "Top", d.top);
    store.writeInteger(k, "Right", d.right);
    store.writeInteger(k, "Bottom", d.bottom);
    store.writeInteger(k, "UndockWidth", d.undockWidth);
    store.writeInteger(k, "UndockHeight", d.undockHeight);
    // DockSiteIndex itself is always written. The dock-site size is written only for an index >=
    // 0. The screen rectangle is written only for -1 with a screen set, so an index below -1
    // writes neither.
    if (d.dockSiteIndex >= 0) {
        store.writeInteger(k, "DockSiteWidth", d.dockSiteWidth);
        store.writeInteger(k, "DockSiteHeight", d.dockSiteHeight);
    }
    store.writeInteger(k, "DockSiteIndex", d.dockSiteIndex);
    if (d.dockSiteIndex == -1 && d.screen) {
        store.writeInteger(k, "ScreenLeft", d.screen->left);
        store.writeInteger(k, "ScreenTop", d.screen->top);
        store.writeInteger(k, "ScreenRight", d.screen->right);
        store.writeInteger(k, "ScreenBottom", d.screen->bottom);
    }
}

// If any read is missing, the whole restore gives nothing. With isWindow false, only the four
// edges are read and the rest keeps its defaults.
std::optional<DockLayout> restoreDockLayout(const SettingsStore& store, std::string_view key, bool isWindow) {
    const std::string k = fullKey(key);
    try {
        DockLayout d;
        d.left = store.readInteger(k, "Left");
        d.top = store.readInteger(k, "Top");
        d.right = store.readInteger(k, "Right");
        d.bottom = store.readInteger(k, "Bottom");
        if (!isWindow) return d;
        d.undockWidth = store.readInteger(k, "UndockWidth");
        d.undockHeight = store.readInteger(k, "UndockHeight");
        d.dockSiteIndex = store.readInteger(k, "DockSiteIndex");
        // Mirrors the save. A layout saved with index -1 but no screen has no Screen values, so
        // restoring it gives nothing.
        if (d.dockSiteIndex == -1) {
            d.screen = PanelBounds{store.readInteger(k, "ScreenLeft"), store.readInteger(k, "ScreenTop"),
                                   store.readInteger(k, "ScreenRight"), store.readInteger(k, "ScreenBottom")};
        } else {
            d.dockSiteWidth = store.readInteger(k, "DockSiteWidth");
            d.dockSiteHeight = store.readInteger(k, "DockSiteHeight");
        }
        return d;
    } catch (const RegistryError&) {
        return std::nullopt;
    }
}

// Returns at once when the store reports a key named "Default". Otherwise each key under the root
// is copied to root + "Default\" + key.
void keepDefaults(SettingsStore& store, const std::vector<std::string>& keys) {
    if (store.hasKey("Default")) return;
    for (const auto& key : keys)
        store.copyKey(fullKey(key), fullKey("Default\\" + key));
}

} // namespace layout
} // namespace kivo
