#pragma once

#include <string>
#include <vector>

namespace kivo::mail_drop {

// The kind the mail-client plug-in is told in selectFolder() for a Maildir folder of dropped mails.
inline constexpr const char* maildirKind = "maildir";
// Dropped mail files larger than this are not read.
inline constexpr std::size_t maxMailBytes = 64u << 20;

// Mails dropped on the program (whole messages) written as a Maildir folder of their own below `base`
// (made with mode 0700), so that the mail-client plug-in reads them like any other folder. Returns the
// folder; throws std::runtime_error when it cannot be written.
std::string stage(const std::vector<std::string>& mails, const std::string& base);

// The dropped mails among local files: those named "*.eml" (any case), read whole.
std::vector<std::string> readMailFiles(const std::vector<std::string>& files);

// Removes a folder stage() made; anything else is left alone.
void remove(const std::string& folder, const std::string& base);
// Removes every folder stage() made below `base` (copies an ended program left behind).
void removeAll(const std::string& base);

} // namespace kivo::mail_drop
