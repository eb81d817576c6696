#pragma once

#include <string>
#include <vector>

namespace kivo::plugin_trust {

// Why a plug-in file may not be loaded; empty when it may. A plug-in is code that runs with the user's
// rights: its file and its folder must belong to the user or to root and must not be writable by others.
std::string refusal(const std::string& path);

// The folders plug-ins are loaded from, in this order: the program's plug-in folder, the user's data
// folder, and a folder the "PluginFolder" setting names. Relative names are never taken (the current
// folder is no place for code); duplicates are dropped.
std::vector<std::string> folders(const std::string& programFolder, const std::string& userFolder,
                                 const std::string& settingFolder);

} // namespace kivo::plugin_trust
