#pragma once

#include "client/attachments/mount_table.h"

#include <chrono>
#include <memory>
#include <string>

namespace kivo {

enum class PathKind {
    Missing,
    File, // anything that is not a folder
    Directory,
    Unknown, // the test did not answer in time (a hung network mount)
};

// Existence tests for attachment files. Both '/' and '\' separate folders. When a path does not exist as
// spelled, it is looked up again ignoring case one level at a time, so that folders written lower-cased by
// older clients are still found; `found` then gets the spelling on disk.
class FileProbe {
public:
    virtual ~FileProbe() = default;
    virtual PathKind probe(const std::string& path, std::string* found = nullptr) = 0;

    bool exists(const std::string& path, std::string* found = nullptr) {
        const PathKind k = probe(path, found);
        return k == PathKind::File || k == PathKind::Directory;
    }
    bool isDirectory(const std::string& path, std::string* found = nullptr) {
        return probe(path, found) == PathKind::Directory;
    }
};

// The real file system. Paths on network mounts are tested on a worker thread with a time-out, so a dead
// server makes a test answer Unknown instead of blocking the window; local paths are tested directly.
class DiskProbe : public FileProbe {
public:
    explicit DiskProbe(std::chrono::milliseconds timeout = std::chrono::milliseconds(1500),
                       MountTable mounts = MountTable::current());
    PathKind probe(const std::string& path, std::string* found = nullptr) override;

    const MountTable& mounts() const { return mounts_; }

private:
    struct Stalls;
    struct Listings;
    PathKind probeDetached(const std::string& local, const std::string& mountPoint, std::string* found);

    std::chrono::milliseconds timeout_;
    MountTable mounts_;
    // Mounts whose last test timed out and still hangs; shared with the detached test threads.
    std::shared_ptr<Stalls> stalls_;
    std::shared_ptr<Listings> listings_;
};

// Turns a stored path into the local form: '\' becomes '/' unless the path is a link ("http:", ...).
std::string toLocalSeparators(const std::string& path);

} // namespace kivo
