/*
 * Writes a file under a random sibling name and moves it over its target only once it is complete.
 * The constructor creates the temporary file exclusively, gives it the target's permission bits
 * and opens a stdio stream on it. replaceTarget flushes, syncs, closes and renames the file, then
 * syncs the folder. drop, which runs on any failure and in the destructor, closes the stream and
 * unlinks the temporary file if it still has a name.
 */
#include "client/offline/replacement_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace kivo {
namespace {

std::runtime_error systemError(const std::string& what, const std::string& path, int error) {
    return std::runtime_error(what + " " + path + ": " + std::strerror(error));
}

std::string randomSuffix() {
    static const char digits[] = "0123456789abcdef";
    std::random_device source;
    std::string s;
    for (int i = 0; i < 8; ++i)
        s += digits[source() % 16];
    return s;
}

void syncFolderOf(const std::string& path) {
    auto folder = std::filesystem::path(path).parent_path();
    if (folder.empty()) folder = ".";
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return; // the rename itself is done; only its durability is not forced
    ::fsync(fd);
    ::close(fd);
}

} // namespace

ReplacementFile::ReplacementFile(std::string target) : target_(std::move(target)) {
    int fd = -1;
    // A name that already exists is retried with a new suffix, 17 tries in all (attempt 0 to 16).
    // Any other error throws at once.
    for (int attempt = 0; fd < 0; ++attempt) {
        path_ = target_ + ".new-" + randomSuffix();
        // 0666 less the umask, as any new file; an existing target passes on its own permissions below.
        fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && (errno != EEXIST || attempt == 16)) throw systemError("Cannot create", path_, errno);
    }
    struct stat old {};
    // When the target does not exist, stat fails and the file keeps its creation mode.
    if (::stat(target_.c_str(), &old) == 0) ::fchmod(fd, old.st_mode & 07777);
    file_ = ::fdopen(fd, "wb");
    if (!file_) {
        const int error = errno;
        ::close(fd);
        ::unlink(path_.c_str());
        throw systemError("Cannot write", path_, error);
    }
}

ReplacementFile::~ReplacementFile() {
    drop();
}

void ReplacementFile::drop() noexcept {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    if (!path_.empty()) ::unlink(path_.c_str());
    path_.clear();
}

void ReplacementFile::replaceTarget() {
    if (!file_) throw std::runtime_error("The replacement of " + target_ + " is no longer open");
    int error = 0;
    // Only the first failure's errno is kept; a later close error does not overwrite it.
    if (std::fflush(file_) != 0 || ::fsync(::fileno(file_)) != 0) error = errno;
    if (std::fclose(file_) != 0 && error == 0) error = errno;
    file_ = nullptr;
    if (error == 0 && ::rename(path_.c_str(), target_.c_str()) != 0) error = errno;
    if (error != 0) {
        const std::string path = path_;
        drop();
        throw systemError("Cannot write", path, error);
    }
    // Clearing path_ keeps drop, and so the destructor, from unlinking the file that now carries
    // the target's name.
    path_.clear();
    syncFolderOf(target_);
}

} // namespace kivo
