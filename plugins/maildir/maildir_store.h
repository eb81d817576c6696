#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivo::maildir {

inline constexpr std::string_view inboxFolder = "";
inline constexpr std::string_view sentFolder = ".Sent";
inline constexpr std::string_view draftsFolder = ".Drafts";

// A Maildir++ store: the inbox is the root's new/ and cur/, subfolders are ".Name" folders beside them.
// Mails are named by their path relative to the root ("cur/1700000000.M1P2Q3.host:2,S").
class MaildirStore {
public:
    explicit MaildirStore(std::filesystem::path root);

    const std::filesystem::path& root() const { return root_; }

    // A root that is missing is made with the inbox, .Sent and .Drafts. Throws MailError when the root is
    // no Maildir or cannot be made.
    void open();

    // The mails of a folder (new/ first, then cur/), by name; names a listing line cannot carry are left out.
    std::vector<std::string> mails(std::string_view folder) const;

    // The file of a mail named as mails() names it; nullopt for names of another form and for anything
    // that is not a regular file inside the root (after following links).
    std::optional<std::filesystem::path> find(std::string_view name) const;

    // Delivers the mail into the folder's cur/ with the flags ("S", "D"), through tmp/ as Maildir wants;
    // the folder is made when it is missing. Returns the mail's name. Throws MailError.
    std::string deliver(std::string_view folder, std::string_view bytes, std::string_view flags);

private:
    std::filesystem::path root_;
};

// Whether a file name of a folder may be listed: no dot file, and nothing that would break a listing line.
bool listableName(std::string_view name);

} // namespace kivo::maildir
