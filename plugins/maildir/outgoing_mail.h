#pragma once

#include "client/plugins/plugin_api.h"
#include "mime_builder.h"

#include <string>

namespace kivo::maildir {

// The mail the program hands over, ready to build: an RTF body (its lines joined with "\r\n" start with
// "{\rtf") gives a plain-text and an HTML body, any other body is plain text; attachments are file paths.
OutgoingMail outgoingMail(const plugin::MailItemData& mail, const std::string& from);

} // namespace kivo::maildir
