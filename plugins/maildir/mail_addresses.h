#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kivo::maildir {

// The bare addresses ("user@example.org") of a comma-separated list of addresses as people write them
// ("Name <user@example.org>, other@example.org"); groups give their members.
std::vector<std::string> mailAddresses(std::string_view list);

// Whether the list holds nothing but blanks and commas.
bool blankAddressList(std::string_view list);

} // namespace kivo::maildir
