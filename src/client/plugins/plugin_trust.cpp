/*
 * Decides whether a plug-in file may be loaded by checking its path, its owner and write rights
 * and those of its folder. It also builds the ordered, deduplicated list of absolute folders to
 * search.
 */
#include "client/plugins/plugin_trust.h"

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace kivo::plugin_trust {
namespace {

std::string ownerAndModeRefusal(const std::string& path, const char* what) {
    struct stat info {};
    // stat follows symbolic links, so the target's owner and mode are the ones judged.
    if (::stat(path.c_str(), &info) != 0) return std::string(what) + " cannot be read";
    if (info.st_uid != ::getuid() && info.st_uid != 0) return std::string(what) + " belongs to another user";
    const bool stickyFolder = S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX) != 0;
    // A sticky folder may be group- or world-writable, since others cannot then replace its files.
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && !stickyFolder)
        return std::string(what) + " is writable by others";
    return {};
}

} // namespace

std::string refusal(const std::string& path) {
    std::error_code error;
    const std::filesystem::path file(path);
    if (!file.is_absolute()) return "the path is not absolute";
    if (!std::filesystem::is_regular_file(file, error)) return "it is not a plain file";
    if (std::string reason = ownerAndModeRefusal(path, "the file"); !reason.empty()) return reason;
    // The folder is checked only after the file passes.
    return ownerAndModeRefusal(file.parent_path().string(), "its folder");
}

std::vector<std::string> folders(const std::string& programFolder, const std::string& userFolder,
                                 const std::string& settingFolder) {
    std::vector<std::string> result;
    for (const std::string& folder : {programFolder, userFolder, settingFolder}) {
        if (folder.empty() || !std::filesystem::path(folder).is_absolute()) continue;
        std::string normal = std::filesystem::path(folder).lexically_normal().string();
        // lexically_normal keeps a trailing slash ("/opt/p/" stays "/opt/p/"), so it is cut; "/"
        // alone is kept.
        if (normal.size() > 1 && normal.back() == '/') normal.pop_back();
        // A duplicate keeps its first position, so the earlier folder wins.
        if (std::find(result.begin(), result.end(), normal) == result.end()) result.push_back(normal);
    }
    return result;
}

} // namespace kivo::plugin_trust
