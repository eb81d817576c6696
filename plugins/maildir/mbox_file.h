#pragma once

#include "mime_message.h"

#include <cstdint>
#include <filesystem>
#include <functional>

namespace kivo::maildir {

// The mails of an mbox file (what Thunderbird and mutt keep), each found again by the byte offset of its
// "From " line. The file is only read.
using MboxVisitor = std::function<void(std::int64_t offset, GMimeMessage* message)>;
void forEachMboxMessage(const std::filesystem::path& file, const MboxVisitor& visit);

// nullptr unless a "From " line starts at the offset.
MessagePtr readMboxMessage(const std::filesystem::path& file, std::int64_t offset);

} // namespace kivo::maildir
