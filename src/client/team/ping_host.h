#pragma once

#include <functional>
#include <string>

namespace kivo {

// Checks before a login that the server answers: a connection to the server's port within the time-out
// (a probe of the service itself rather than an ICMP echo, which needs privileges on Linux). Each step is
// written to `log` (the login log). A host that does not answer raises EKTCHostPing with the reason; a
// name that cannot be resolved or a socket that cannot be made raises EKivoError. Returns the round-trip
// time in milliseconds.
int pingHost(const std::string& host, int port, int timeoutMs,
             const std::function<void(const std::string&)>& log);

} // namespace kivo
