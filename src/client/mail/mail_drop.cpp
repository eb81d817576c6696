/*
 * Moves dropped mails in and out of files under a base folder. stage() writes the messages into a
 * new Maildir folder named drop-<clock>-<pid> for the plug-in to open. readMailFiles() reads .eml
 * files into memory. remove() and removeAll() delete only folders whose place and name show that
 * stage() made them.
 */
#include "client/mail/mail_drop.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

namespace kivo::mail_drop {
namespace fs = std::filesystem;

std::string stage(const std::vector<std::string>& mails, const std::string& base) {
    std::error_code error;
    fs::create_directories(base, error);
    // Errors from both calls only land in error; a failure shows up when the subfolders cannot be
    // made.
    fs::permissions(base, fs::perms::owner_all, error);
    const auto now = std::chrono::system_clock::now().time_since_epoch().count();
    const fs::path folder =
        fs::path(base) / ("drop-" + std::to_string(now) + "-" + std::to_string(::getpid()));
    // A Maildir folder needs these three subfolders; one that already exists as a folder is
    // accepted.
    for (const char* sub : {"cur", "new", "tmp"})
        if (!fs::create_directories(folder / sub, error) && !fs::is_directory(folder / sub))
            throw std::runtime_error("The folder " + (folder / sub).string() + " cannot be made");
    int number = 0;
    for (const std::string& mail : mails) {
        // Files go to cur with the Maildir suffix ":2,S", which marks them as seen; they are named
        // 1, 2, 3 in the order of mails.
        const fs::path file = folder / "cur" / (std::to_string(++number) + ".dropped:2,S");
        std::ofstream out(file, std::ios::binary);
        out << mail;
        out.close();
        // close() flushes, so a failed write shows in the stream state only after it.
        if (!out) throw std::runtime_error("The dropped mail cannot be written to " + file.string());
    }
    return folder.string();
}

std::vector<std::string> readMailFiles(const std::vector<std::string>& files) {
    std::vector<std::string> mails;
    for (const std::string& file : files) {
        std::string extension = fs::path(file).extension().string();
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        std::error_code error;
        // On an error, file_size returns the largest uintmax_t, which is above the limit, so such
        // a file is skipped too.
        if (extension != ".eml" || !fs::is_regular_file(file, error) ||
            fs::file_size(file, error) > maxMailBytes)
            continue;
        std::ifstream in(file, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A file that could not be opened leaves the stream failed and not at eof, so it is left
        // out.
        if (in.good() || in.eof()) mails.push_back(std::move(bytes));
    }
    return mails;
}

void remove(const std::string& folder, const std::string& base) {
    const fs::path path(folder);
    // Only a folder directly below base whose name starts with drop- is removed, so any other path
    // deletes nothing.
    if (folder.empty() || path.parent_path() != fs::path(base) ||
        !path.filename().string().starts_with("drop-"))
        return;
    std::error_code error;
    fs::remove_all(path, error);
}

void removeAll(const std::string& base) {
    std::error_code error;
    // The checks in remove() decide for each entry; a base that cannot be read gives no entries.
    for (const auto& entry : fs::directory_iterator(base, error))
        remove(entry.path().string(), base);
}

} // namespace kivo::mail_drop
