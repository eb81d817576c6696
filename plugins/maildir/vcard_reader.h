#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kivo::maildir {

struct Contact {
    std::string givenName;
    std::string familyName;
    std::string fullName; // FN
    std::string organisation;
    std::vector<std::string> emails;
};

// The contacts of vCard text (2.1, 3.0, 4.0): N, FN, ORG and EMAIL, with folded lines, escapes, and
// quoted-printable values of 2.1 (their CHARSET taken into UTF-8).
std::vector<Contact> readVCards(std::string_view text);

} // namespace kivo::maildir
