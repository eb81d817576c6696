#pragma once

#include <string>

namespace kivo {

// The name of this installation, "user@host": written into the files and catalogues this client
// changes, so that one can tell later where a change came from.
std::string installationName();

} // namespace kivo
