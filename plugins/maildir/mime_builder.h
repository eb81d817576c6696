#pragma once

#include "mime_message.h"

#include <filesystem>
#include <string>
#include <vector>

namespace kivo::maildir {

struct OutgoingMail {
    std::string from;
    std::string to; // comma-separated addresses
    std::string cc;
    std::string subject;
    std::string plain; // UTF-8
    std::string html;  // empty: the mail has a plain body only
    std::vector<std::filesystem::path> attachments;
};

// The mail as a MIME message with Date and Message-ID: text/plain, or multipart/alternative of text/plain
// and text/html, inside multipart/mixed with the attachments (base64) when there are any. Throws MailError
// when an attachment cannot be read.
MessagePtr buildMessage(const OutgoingMail& mail);

// The MIME type of a file by its extension; application/octet-stream for those not known.
std::string mimeTypeFor(const std::filesystem::path& file);

} // namespace kivo::maildir
