#pragma once

#include "mime_message.h"

#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace kivo::maildir {

// The header fields of a mail, decoded to UTF-8 (RFC 2047 words, RFC 2231 parameters).
struct MailHeads {
    std::string sender;
    std::string recipients; // the To addresses, comma separated
    std::string copyRecipients;
    std::string subject;
    std::optional<std::time_t> date;
};
MailHeads readHeads(GMimeMessage* message);

// The text a mail shows, in UTF-8: its first plain part and its first HTML part that are not attachments.
struct MailText {
    std::optional<std::string> plain;
    std::optional<std::string> html;
};
MailText readText(GMimeMessage* message);

// The attachments in the order of the mail: every part with a file name, every part marked as attachment,
// attached mails, and the parts beyond the mail's text. Parts without a name are named "attNNNN.ext" by
// their place among the attachments and their type. Names are as the mail gives them.
std::vector<std::string> attachmentNames(GMimeMessage* message);

// The decoded bytes of the first attachment with that name.
std::optional<std::string> attachmentContent(GMimeMessage* message, const std::string& name);

} // namespace kivo::maildir
