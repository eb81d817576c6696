/*
 * Reads the kernel's mountinfo text into a list of mounts and answers path questions against that
 * list. It finds the mount that holds a path, tells whether that mount's file system type is a
 * network type, and translates a folder on a Windows share mount to its UNC name and back. parse
 * and current fill the list, and each lookup then scans all of it. Where mounts tie, the one
 * listed later wins. Paths are split into names at either separator, so '/' and '\' forms of a
 * share name compare alike.
 */
#include "client/attachments/mount_table.h"

#include "common/text.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>

namespace kivo {
namespace {

bool isSeparator(char c) {
    return c == '/' || c == '\\';
}

bool isOctalDigit(char c) {
    return c >= '0' && c <= '7';
}

// mountinfo writes blanks, tabs, newlines and backslashes of names as "\ooo".
std::string decodeOctalEscapes(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        // An escape needs a backslash and three octal digits. Anything else, such as a backslash
        // too near the end, is copied as is.
        if (s[i] == '\\' && i + 3 < s.size() && isOctalDigit(s[i + 1]) && isOctalDigit(s[i + 2]) &&
            isOctalDigit(s[i + 3])) {
            // The digits weigh 64, 8 and 1, so "\040" gives the byte 4*8 = 32.
            out += static_cast<char>(((s[i + 1] - '0') << 6) | ((s[i + 2] - '0') << 3) | (s[i + 3] - '0'));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::vector<std::string_view> splitAt(std::string_view s, bool (*isDelimiter)(char)) {
    std::vector<std::string_view> parts;
    std::size_t i = 0;
    while (i < s.size()) {
        // Runs of delimiters are skipped, so leading, doubled and trailing delimiters give no
        // empty parts: "a//b/" splits into a and b.
        while (i < s.size() && isDelimiter(s[i]))
            ++i;
        const std::size_t start = i;
        while (i < s.size() && !isDelimiter(s[i]))
            ++i;
        // A run of trailing delimiters leaves start equal to i, and that empty part is not kept.
        if (i > start) parts.push_back(s.substr(start, i - start));
    }
    return parts;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// Folder names of a path or UNC name, either separator, empty names skipped.
std::vector<std::string_view> pathParts(std::string_view path) {
    return splitAt(path, isSeparator);
}

bool isNetworkType(std::string_view type) {
    static constexpr std::array<std::string_view, 12> types = {"cifs", "smb3",       "smbfs", "nfs",
                                                               "nfs4", "fuse.sshfs", "9p",    "afs",
                                                               "ceph", "glusterfs",  "davfs", "fuse.rclone"};
    // The type must match one entry exactly, with case.
    return std::find(types.begin(), types.end(), type) != types.end();
}

bool isWindowsShareType(std::string_view type) {
    return type == "cifs" || type == "smb3" || type == "smbfs";
}

std::string_view withoutTrailingSlash(std::string_view mountPoint) {
    // Slashes are removed down to one character, so "/" stays "/" and "/mnt/" becomes "/mnt".
    while (mountPoint.size() > 1 && mountPoint.back() == '/')
        mountPoint.remove_suffix(1);
    return mountPoint;
}

bool isBelow(std::string_view path, std::string_view mountPoint) {
    mountPoint = withoutTrailingSlash(mountPoint);
    // The root holds every absolute path.
    if (mountPoint == "/") return !path.empty() && path.front() == '/';
    // The mount point must end at a name boundary: "/mnt/a" holds "/mnt/a" and "/mnt/a/b" but not
    // "/mnt/ab".
    return path.substr(0, mountPoint.size()) == mountPoint &&
           (path.size() == mountPoint.size() || path[mountPoint.size()] == '/');
}

// "//server/share/sub" as its names, or nothing when it is no share name.
std::vector<std::string_view> shareNames(std::string_view source) {
    // The first two characters must both be separators, in either form.
    if (source.size() < 2 || !isSeparator(source[0]) || !isSeparator(source[1])) return {};
    auto names = pathParts(source);
    // A share name needs at least a server and a share, so "//srv" gives nothing.
    if (names.size() < 2) return {};
    return names;
}

bool startsWithNamesNoCase(const std::vector<std::string_view>& names,
                           const std::vector<std::string_view>& prefix) {
    if (prefix.size() > names.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (!text::equalsNoCase(names[i], prefix[i])) return false;
    return true;
}

} // namespace

MountTable::MountTable(std::vector<Mount> mounts) : mounts_(std::move(mounts)) {}

MountTable MountTable::parse(std::string_view mountinfo) {
    std::vector<Mount> mounts;
    // Lines are cut at newlines only. An empty line yields no parts and is dropped by the dash
    // check below.
    for (const auto line : splitAt(mountinfo, [](char c) { return c == '\n'; })) {
        const auto fields = splitAt(line, isBlank);
        // Six fixed fields and any number of optional ones, then "-", the type and the source.
        std::size_t dash = 6;
        // The search starts at field 6 because fields 0 to 5 are fixed. Any optional fields before
        // "-" are passed over.
        while (dash < fields.size() && fields[dash] != "-")
            ++dash;
        // A line with no "-" from field 6 on, or with fewer than two fields after it, is skipped.
        if (dash + 2 >= fields.size()) continue;
        // Field 4 is the mount point, and the type and the source follow the dash. All three are
        // decoded.
        mounts.push_back({decodeOctalEscapes(fields[4]), decodeOctalEscapes(fields[dash + 1]),
                          decodeOctalEscapes(fields[dash + 2])});
    }
    return MountTable(std::move(mounts));
}

MountTable MountTable::current() {
    std::ifstream in("/proc/self/mountinfo");
    if (!in) return {};
    // The whole file is read into one string before parsing.
    const std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return parse(content);
}

const MountTable::Mount* MountTable::mountOf(std::string_view path) const {
    const Mount* best = nullptr;
    std::size_t bestLength = 0;
    // Later lines of mountinfo are mounted over earlier ones at the same place, hence ">=".
    for (const auto& m : mounts_) {
        // Lengths are compared without trailing slashes, so "/mnt" and "/mnt/" rank alike and the
        // later one wins.
        const std::size_t length = withoutTrailingSlash(m.mountPoint).size();
        if (isBelow(path, m.mountPoint) && (best == nullptr || length >= bestLength)) {
            best = &m;
            bestLength = length;
        }
    }
    return best;
}

bool MountTable::isNetworkPath(std::string_view path) const {
    const Mount* m = mountOf(path);
    // A path under no mount is not a network path.
    return m != nullptr && isNetworkType(m->fsType);
}

std::string MountTable::uncNameOf(std::string_view folder) const {
    const Mount* m = mountOf(folder);
    if (m == nullptr || !isWindowsShareType(m->fsType)) return {};
    auto names = shareNames(m->source);
    if (names.empty()) return {};
    // The part of the folder below the mount point is split into names. For a mount "/mnt/s" with
    // source "//srv/share", folder "/mnt/s/x/y" gives x and y, and the result is
    // "\\srv\share\x\y\".
    const auto below = pathParts(folder.substr(withoutTrailingSlash(m->mountPoint).size()));
    names.insert(names.end(), below.begin(), below.end());
    // This backslash and the one written before each name together make the leading double
    // backslash.
    std::string unc = "\\";
    for (const auto name : names) {
        unc += '\\';
        unc += name;
    }
    return unc + '\\';
}

std::string MountTable::localPathOfUnc(std::string_view unc) const {
    // Fails unless the UNC name holds at least a server and a share.
    const auto wanted = shareNames(unc);
    if (wanted.empty()) return {};
    const Mount* best = nullptr;
    std::size_t bestDepth = 0;
    for (const auto& m : mounts_) {
        if (!isWindowsShareType(m.fsType)) continue;
        const auto names = shareNames(m.source);
        // The mount's source names must begin the wanted names, compared without case. A mount of
        // the share itself and a mount of a folder inside it both qualify.
        if (names.empty() || !startsWithNamesNoCase(wanted, names)) continue;
        // The source with the most names wins, and on equal depth the later mount wins.
        if (best == nullptr || names.size() >= bestDepth) {
            best = &m;
            bestDepth = names.size();
        }
    }
    if (best == nullptr) return {};
    std::string local(withoutTrailingSlash(best->mountPoint));
    // The wanted names below the source are appended with '/': "\\SRV\share\x\" through a mount of
    // "//srv/share" at "/mnt/s" gives "/mnt/s/x/".
    for (std::size_t i = bestDepth; i < wanted.size(); ++i) {
        // This check prevents a doubled slash when the mount point is the root.
        if (local.back() != '/') local += '/';
        local += wanted[i];
    }
    // A trailing separator on the UNC name is carried over to the local path. unc is not empty
    // here because shareNames succeeded.
    if (isSeparator(unc.back()) && local.back() != '/') local += '/';
    return local;
}

} // namespace kivo
