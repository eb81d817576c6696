/*
 * Implements a Maildir++ store on the local file system: it lists the mails of the inbox or of a
 * ".Name" folder, resolves a mail's relative name back to its file, and delivers new mails.
 * mails() and deliver() produce names of the form "[.Folder/]new|cur/file", which is the form
 * find() accepts, so callers can pass those names straight back. open() creates or checks the
 * root; on a missing root, mails() and find() return nothing. A failure to create or write a
 * folder or file throws MailError.
 */
#include "maildir_store.h"

#include "client/plugins/plugin_api.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace kivo::maildir {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view subfolders[] = {"new", "cur"};

// Creates tmp/, new/ and cur/ under the folder, along with any missing parents, and sets each to
// owner-only access; only a failure to create throws.
void makeFolder(const fs::path& folder) {
    std::error_code error;
    for (std::string_view sub : {"tmp", "new", "cur"}) {
        fs::create_directories(folder / sub, error);
        if (error)
            throw plugin::MailError("The mail folder " + (folder / sub).string() +
                                    " cannot be made: " + error.message());
        fs::permissions(folder / sub, fs::perms::owner_all, fs::perm_options::replace, error);
    }
}

std::string hostName() {
    char buffer[256] = {};
    // At most 255 bytes are read, so the zeroed buffer stays terminated even when the name is cut
    // short.
    if (gethostname(buffer, sizeof buffer - 1) != 0 || !buffer[0]) return "localhost";
    std::string host;
    // Slash and colon are escaped because a slash would split the path and a colon starts the
    // ":2," info part of a mail's file name.
    for (const char* p = buffer; *p; ++p) {
        if (*p == '/')
            host += "\\057";
        else if (*p == ':')
            host += "\\072";
        else
            host += *p;
    }
    return host;
}

// Joins seconds, microseconds, process id, a per-process counter and the host, e.g.
// "12.M5P40Q1.host" for second 12, microsecond 5, pid 40 and the first call; the atomic counter
// keeps names apart within one microsecond across threads.
std::string uniqueName() {
    static std::atomic<unsigned> counter{0};
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now);
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now - seconds);
    return std::to_string(seconds.count()) + ".M" + std::to_string(micros.count()) + "P" +
           std::to_string(getpid()) + "Q" + std::to_string(++counter) + "." + hostName();
}

void writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        // Interrupted writes are retried and a short write loops over the remaining bytes; a
        // zero-byte write counts as a failure, so the loop cannot spin.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            throw plugin::MailError(std::string("The mail cannot be written: ") + std::strerror(errno));
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Splits on every slash and keeps empty parts: "a//b" gives "a", "", "b", and a trailing slash
// gives an empty last part, which later checks reject.
std::vector<std::string_view> split(std::string_view name) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = name.find('/', start);
        parts.push_back(
            name.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return parts;
}

bool validFolderName(std::string_view folder) {
    // Accepts ".Sent" but not ".", ".." or "..x", because the rest after the dot must itself be
    // listable.
    return folder.size() > 1 && folder[0] == '.' && folder != ".." && listableName(folder.substr(1));
}

} // namespace

bool listableName(std::string_view name) {
    if (name.empty() || name[0] == '.') return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7F || c == '|' || c == '/';
    });
}

MaildirStore::MaildirStore(fs::path root) : root_(std::move(root)) {}

void MaildirStore::open() {
    std::error_code error;
    const fs::file_status status = fs::status(root_, error);
    if (status.type() == fs::file_type::not_found) {
        makeFolder(root_);
        fs::permissions(root_, fs::perms::owner_all, fs::perm_options::replace, error);
        makeFolder(root_ / sentFolder);
        makeFolder(root_ / draftsFolder);
        return;
    }
    if (error)
        throw plugin::MailError("The mail folder " + root_.string() + " cannot be read: " + error.message());
    if (!fs::is_directory(status) || !fs::is_directory(root_ / "cur", error) ||
        !fs::is_directory(root_ / "new", error))
        throw plugin::MailError("The mail folder " + root_.string() +
                                " is no Maildir folder (it needs the folders cur and new).");
}

std::vector<std::string> MaildirStore::mails(std::string_view folder) const {
    std::vector<std::string> result;
    const std::string prefix = folder.empty() ? std::string() : std::string(folder) + "/";
    for (std::string_view sub : subfolders) {
        std::vector<std::string> names;
        std::error_code error;
        // A missing or unreadable subfolder ends its loop without throwing, so the result may be
        // empty.
        for (fs::directory_iterator it(root_ / prefix / sub, error), end; !error && it != end;
             it.increment(error)) {
            const std::string name = it->path().filename().string();
            std::error_code typeError;
            // Symlinks are left out even when they point at a regular file.
            if (listableName(name) && it->is_regular_file(typeError) && !it->is_symlink(typeError))
                names.push_back(prefix + std::string(sub) + "/" + name);
        }
        std::sort(names.begin(), names.end());
        result.insert(result.end(), names.begin(), names.end());
    }
    return result;
}

std::optional<fs::path> MaildirStore::find(std::string_view name) const {
    if (name.empty() || name.find('\0') != std::string_view::npos) return std::nullopt;
    const std::vector<std::string_view> parts = split(name);
    // A three-part name needs a valid ".Name" folder first, so "../cur/x" and "x/cur/y" are
    // refused; a two-part name is an inbox mail such as "cur/x".
    if (parts.size() == 3 && !validFolderName(parts[0])) return std::nullopt;
    if (parts.size() != 2 && parts.size() != 3) return std::nullopt;
    const std::string_view sub = parts[parts.size() - 2];
    if (std::find(std::begin(subfolders), std::end(subfolders), sub) == std::end(subfolders))
        return std::nullopt;
    if (!listableName(parts.back())) return std::nullopt;

    std::error_code error;
    const fs::path root = fs::canonical(root_, error);
    if (error) return std::nullopt;
    // Both paths are made canonical so links are followed; the containment check below then
    // refuses a name whose links lead out of the root.
    const fs::path file = fs::canonical(root_ / fs::path(std::string(name)), error);
    if (error || !fs::is_regular_file(file, error)) return std::nullopt;
    const fs::path inside = file.lexically_relative(root);
    if (inside.empty() || *inside.begin() == ".." || inside.is_absolute()) return std::nullopt;
    return file;
}

std::string MaildirStore::deliver(std::string_view folder, std::string_view bytes, std::string_view flags) {
    const fs::path base = folder.empty() ? root_ : root_ / folder;
    makeFolder(base);
    const std::string unique = uniqueName();
    const fs::path temporary = base / "tmp" / unique;
    // O_EXCL makes the open fail when a temporary file of the same name already exists, rather
    // than overwriting it.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        throw plugin::MailError("The mail cannot be written to " + temporary.string() + ": " +
                                std::strerror(errno));
    try {
        writeAll(fd, bytes);
        // The bytes are synced to disk before the rename makes the mail visible in cur/.
        if (::fsync(fd) != 0)
            throw plugin::MailError(std::string("The mail cannot be written: ") + std::strerror(errno));
    } catch (...) {
        ::close(fd);
        ::unlink(temporary.c_str());
        throw;
    }
    ::close(fd);
    // With the flags "S" the file becomes "<unique>:2,S"; empty flags give "<unique>:2,".
    const std::string name = unique + ":2," + std::string(flags);
    const fs::path target = base / "cur" / name;
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        // errno is saved first because the unlink below can overwrite it.
        const int e = errno;
        ::unlink(temporary.c_str());
        throw plugin::MailError("The mail cannot be moved to " + target.string() + ": " + std::strerror(e));
    }
    // The name is returned in the relative form that mails() lists, e.g. ".Sent/cur/<unique>:2,S".
    return (folder.empty() ? std::string() : std::string(folder) + "/") + "cur/" + name;
}

} // namespace kivo::maildir
