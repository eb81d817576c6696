#pragma once

#include "client/app/platform.h"

#include <exception>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kivo {

// Routes the program's reports: status-line notes, warnings, error boxes and the trace log "KIVO.log".
// One monitor is the program's (the last one made); the module functions below go through it.
class ExceptionMonitor {
public:
    // window: where boxes are shown and focus is moved; may be null (the login dialog's own monitor).
    explicit ExceptionMonitor(UserFeedback* window);
    ~ExceptionMonitor();
    ExceptionMonitor(const ExceptionMonitor&) = delete;
    ExceptionMonitor& operator=(const ExceptionMonitor&) = delete;

    static ExceptionMonitor* current();

    void attachStatusLine(StatusLine* line); // a line with fewer than three panels counts as none
    StatusLine* statusLine() const { return statusLine_; }
    UserFeedback* window() const { return window_; }

    // The trace file is bound when tracing is first switched on: "KIVO.log" in the current folder,
    // created empty when missing.
    void setTracing(bool on);
    bool tracing() const { return tracing_; }
    void setLogFile(std::filesystem::path file) { logFile_ = std::move(file); }
    const std::filesystem::path& logFile() const { return logFile_; }
    void setRefreshStatusLine(bool on) { refreshStatusLine_ = on; }

    // Called with every trace line's text, traced or not (the login dialog's login log).
    std::function<void(const std::string&)> messageListener;

    void trace(std::string_view text);
    // kind 1..3 sets status panel 0..2 and traces with "L.. ", ".M. " or "..R "; other kinds only trace.
    void note(int kind, std::string_view text);
    // The application's handler for errors that escape an event.
    void handleException(const std::exception& error);
    void handleException(std::exception_ptr error);

private:
    friend void statusInfo(std::string_view);
    friend void statusWarning(std::string_view);

    UserFeedback* window_;
    StatusLine* statusLine_ = nullptr;
    bool tracing_ = false;
    bool refreshStatusLine_ = false;
    bool fileBound_ = false;
    std::filesystem::path logFile_ = "KIVO.log";
};

// What boxes and beeps go to when no monitor has a window (set once by the program).
void setUserFeedback(UserFeedback* feedback);
UserFeedback* userFeedback();

// Module operations: callable anywhere; they do what needs a monitor only when one exists.
void statusInfo(std::string_view text);
void statusWarning(std::string_view text);
void errorBox(std::string_view text);
void notAvailableWarning();
void notAvailableError();
void trace(std::string_view text);
template <typename T> T traceLine(std::string_view text, T value) {
    trace(text);
    return value;
}

// True when the command line holds the switch "LOG" after "/" or ".", in any case.
bool hasLogSwitch(const std::vector<std::string>& arguments);

// One trace line: the date and time (the system's short date and long time format), a blank, the text.
std::string traceLineText(std::string_view text);

// Secrets (passwords, session tokens) that must never be traced, logged or shown: every text the monitor
// writes is cleaned of them.
namespace secrets {
void remember(const std::string& secret);
void forget(const std::string& secret);
std::string redact(std::string_view text);
} // namespace secrets

} // namespace kivo
