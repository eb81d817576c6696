#pragma once

#include "client/app/language.h"

#include <string>

namespace kivo {

// Help › Info: the program's version and build, the server's version when online ("" offline), and the
// libraries the program is built on with their licences, as HTML.
std::string aboutHtml(Language language, const std::string& serverVersion);
// One line for "kivo --version".
std::string versionLine();

} // namespace kivo
