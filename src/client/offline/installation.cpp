/*
 * Builds the "user@host" installation name from the effective user's account entry or USER, then
 * LOGNAME, else "unknown", and from the host name, else "localhost".
 */
#include "client/offline/installation.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace kivo {
namespace {

std::string userName() {
    if (const passwd* entry = ::getpwuid(::geteuid()); entry && entry->pw_name && *entry->pw_name)
        return entry->pw_name;
    for (const char* variable : {"USER", "LOGNAME"})
        if (const char* value = std::getenv(variable); value && *value) return value;
    return "unknown";
}

std::string hostName() {
    char name[256] = {};
    // Passing one byte less than the buffer leaves its last byte zero, so the name stays
    // terminated even if gethostname cuts it short.
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
    return name;
}

} // namespace

std::string installationName() {
    return userName() + "@" + hostName();
}

} // namespace kivo
