#include "client/attachments/file_probe.h"

#include "common/text.h"

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <dirent.h>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unordered_map>

namespace kivo {
namespace fs = std::filesystem;
namespace {

// "http:", "notes://", "kivo://", ...: a scheme of two or more characters before a colon. A single
// letter is a drive ("c:\data").
bool isLink(const std::string& path) {
    if (path.find("://") != std::string::npos) return true;
    const std::size_t colon = path.find(':');
    if (colon == std::string::npos || colon < 2) return false;
    if (std::isalpha(static_cast<unsigned char>(path[0])) == 0) return false;
    for (std::size_t i = 1; i < colon; ++i) {
        const auto c = static_cast<unsigned char>(path[i]);
        if (std::isalnum(c) == 0 && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

PathKind kindOf(const fs::path& path) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec || !fs::exists(status)) return PathKind::Missing;
    return fs::is_directory(status) ? PathKind::Directory : PathKind::File;
}

std::string joined(const std::string& folder, std::string_view name) {
    std::string path = folder;
    if (!path.empty() && path.back() != '/') path += '/';
    path += name;
    return path;
}

// Repeated separators collapsed, no trailing one except for the root.
std::string normalized(const std::string& local) {
    std::string path;
    path.reserve(local.size());
    for (const char c : local)
        if (c != '/' || path.empty() || path.back() != '/') path += c;
    if (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// Finds the name of a folder's entry that equals a name apart from case; empty when there is none.
using EntryFinder = std::function<std::string(const std::string& folder, std::string_view name)>;

using FolderHandle = std::unique_ptr<DIR, int (*)(DIR*)>;

FolderHandle openFolder(const std::string& folder) {
    return {::opendir(folder.empty() ? "." : folder.c_str()), ::closedir};
}

std::string readEntryIgnoringCase(const std::string& folder, std::string_view name) {
    const FolderHandle dir = openFolder(folder);
    if (!dir) return {};
    while (const dirent* entry = ::readdir(dir.get()))
        if (text::equalsNoCase(entry->d_name, name)) return entry->d_name;
    return {};
}

// The normalized path as spelled on disk, or empty when some level has no entry of that name in any case.
// The levels are fixed from the deepest existing folder down, so usually only the last one is listed.
// Older clients lower-cased the folders they stored, never the file names: a file's own name is matched
// as it is spelled, only folders ignoring case. That also spares reading a folder's listing for every
// missing file in it.
std::string spellingOnDisk(const std::string& path, const EntryFinder& findEntry, bool lastIsFolder) {
    if (path == "/") return path;
    const std::size_t slash = path.rfind('/');
    std::string parent = slash == std::string::npos ? "" : path.substr(0, std::max<std::size_t>(slash, 1));
    const std::string name = path.substr(slash + 1);
    if (!parent.empty() && kindOf(parent) != PathKind::Directory) {
        parent = spellingOnDisk(parent, findEntry, true);
        if (parent.empty()) return {};
    }
    if (name == "." || name == "..") return joined(parent, name);
    if (!lastIsFolder) {
        const std::string exact = joined(parent, name);
        return kindOf(exact) == PathKind::Missing ? std::string() : exact;
    }
    const std::string entry = findEntry(parent, name);
    return entry.empty() ? std::string() : joined(parent, entry);
}

PathKind probeLocal(const std::string& local, std::string* found, const EntryFinder& findEntry) {
    PathKind kind = kindOf(local);
    std::string spelling = local;
    if (kind == PathKind::Missing) {
        spelling = spellingOnDisk(normalized(local), findEntry, !local.empty() && local.back() == '/');
        if (spelling.empty()) return PathKind::Missing;
        kind = kindOf(spelling);
        if (local.back() == '/' && spelling.back() != '/') spelling += '/';
    }
    if (found != nullptr && kind != PathKind::Missing) *found = std::move(spelling);
    return kind;
}

// One test running on its own thread; whoever finishes last frees it.
struct PendingTest {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool abandoned = false;
    PathKind kind = PathKind::Unknown;
    std::string found;
};

} // namespace

// A test that timed out may hang for minutes; until it returns, further tests on the same mount answer
// Unknown at once instead of each starting another hanging thread and waiting out the time-out again.
struct DiskProbe::Stalls {
    std::mutex mutex;
    std::map<std::string, int> hanging; // mount point -> abandoned tests still running

    bool isStalled(const std::string& mountPoint) {
        std::lock_guard lock(mutex);
        return hanging.contains(mountPoint);
    }
    void hold(const std::string& mountPoint) {
        std::lock_guard lock(mutex);
        ++hanging[mountPoint];
    }
    void release(const std::string& mountPoint) {
        std::lock_guard lock(mutex);
        if (--hanging[mountPoint] <= 0) hanging.erase(mountPoint);
    }
};

// Folder listings for the lookup ignoring case, so that many tests of missing files in the same folders
// do not read them again and again. A listing is kept only when its folder had been unchanged for a while
// when it was read: a later change then moves the folder's time stamp past the stored one, even on file
// systems whose time stamps are coarse.
struct DiskProbe::Listings {
    static constexpr std::int64_t settledNs = 2'000'000'000;
    static constexpr std::size_t maxFolders = 256;

    struct Listing {
        std::int64_t changedNs = 0;
        ino_t inode = 0;
        std::unordered_map<std::string, std::string> nameByFoldedName;
    };

    std::mutex mutex;
    std::unordered_map<std::string, Listing> byFolder;

    std::string entryIgnoringCase(const std::string& folder, std::string_view name) {
        struct stat status {};
        if (::stat(folder.empty() ? "." : folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
            return {};
        const std::int64_t changedNs = status.st_mtim.tv_sec * 1'000'000'000LL + status.st_mtim.tv_nsec;
        if (!isSettled(changedNs)) return readEntryIgnoringCase(folder, name);
        std::lock_guard lock(mutex);
        auto it = byFolder.find(folder);
        if (it == byFolder.end() || it->second.changedNs != changedNs || it->second.inode != status.st_ino) {
            if (byFolder.size() >= maxFolders) byFolder.clear();
            it = byFolder.insert_or_assign(folder, read(folder, changedNs, status.st_ino)).first;
        }
        return nameIn(it->second, name);
    }

    static bool isSettled(std::int64_t changedNs) {
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        return changedNs < std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() - settledNs;
    }
    static Listing read(const std::string& folder, std::int64_t changedNs, ino_t inode) {
        Listing listing{changedNs, inode, {}};
        if (const FolderHandle dir = openFolder(folder)) {
            while (const dirent* entry = ::readdir(dir.get()))
                listing.nameByFoldedName.emplace(text::fold(entry->d_name), entry->d_name);
        }
        return listing;
    }
    static std::string nameIn(const Listing& listing, std::string_view name) {
        const auto it = listing.nameByFoldedName.find(text::fold(name));
        return it == listing.nameByFoldedName.end() ? std::string() : it->second;
    }
};

std::string toLocalSeparators(const std::string& path) {
    if (isLink(path)) return path;
    std::string local = path;
    for (char& c : local)
        if (c == '\\') c = '/';
    return local;
}

DiskProbe::DiskProbe(std::chrono::milliseconds timeout, MountTable mounts)
    : timeout_(timeout), mounts_(std::move(mounts)), stalls_(std::make_shared<Stalls>()),
      listings_(std::make_shared<Listings>()) {}

PathKind DiskProbe::probe(const std::string& path, std::string* found) {
    if (path.empty() || isLink(path)) return PathKind::Missing;
    const std::string local = toLocalSeparators(path);
    if (mounts_.isNetworkPath(local)) return probeDetached(local, mounts_.mountOf(local)->mountPoint, found);
    return probeLocal(local, found, [this](const std::string& folder, std::string_view name) {
        return listings_->entryIgnoringCase(folder, name);
    });
}

PathKind DiskProbe::probeDetached(const std::string& local, const std::string& mountPoint,
                                  std::string* found) {
    if (stalls_->isStalled(mountPoint)) return PathKind::Unknown;
    auto test = std::make_shared<PendingTest>();
    try {
        std::thread([test, stalls = stalls_, local, mountPoint] {
            std::string spelling;
            const PathKind kind = probeLocal(local, &spelling, readEntryIgnoringCase);
            std::lock_guard lock(test->mutex);
            test->done = true;
            test->kind = kind;
            test->found = std::move(spelling);
            if (test->abandoned) stalls->release(mountPoint);
            test->finished.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        return PathKind::Unknown;
    }
    std::unique_lock lock(test->mutex);
    if (!test->finished.wait_for(lock, timeout_, [&] { return test->done; })) {
        test->abandoned = true;
        stalls_->hold(mountPoint);
        return PathKind::Unknown;
    }
    if (found != nullptr && test->kind != PathKind::Missing) *found = test->found;
    return test->kind;
}

} // namespace kivo
