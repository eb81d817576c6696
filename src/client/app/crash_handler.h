#pragma once

#include <string>

namespace kivo {

// On a crash (segmentation fault, abort, bus error, floating-point or illegal instruction) writes a
// backtrace to "crash-<time>-<pid>-<n>.txt" in the user's state folder ($XDG_STATE_HOME/KIVO, by default
// ~/.local/state/KIVO) and lets the signal end the program as it would have. Nothing is sent anywhere.
void installCrashHandler(const std::string& program);
// The folder crash reports go to.
std::string crashReportFolder();

} // namespace kivo
