#pragma once

#include "vcard_reader.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kivo::maildir {

// Lines "first name|name|company|address", one for each e-mail address of the contacts whose name, first
// name, full name or address starts with the filter (case folded; "" and "*" take all, a trailing "*" is
// ignored). Empty fields are "-", a "|" in a value is "/".
std::vector<std::string> addressBookLines(const std::vector<Contact>& contacts, std::string_view filter);

// The contacts of every *.vcf file in the folder and its subfolders, in the order of the file names.
std::vector<Contact> readAddressBookFolder(const std::filesystem::path& folder);

} // namespace kivo::maildir
