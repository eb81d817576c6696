/*
 * Writes a crash report when the program dies from a fatal signal, then lets the signal end the
 * program as it would have. installCrashHandler must run first. It resolves the report folder and
 * the program name into fixed buffers, warms up the backtrace unwinder and installs onCrash on an
 * alternate stack for five signals. Inside onCrash only those buffers, the atomic counter and
 * plain system calls are used, so nothing is allocated while the program's state may be broken.
 */
#include "client/app/crash_handler.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>
#include <vector>

namespace kivo {
namespace {

// Everything the handler needs is prepared before a crash: inside it only async-signal-safe calls.
char reportFolder[4096];
char programName[256];
std::atomic<long> reportCount{0}; // lock-free: safe in a signal handler

void writeText(int fd, const char* text) {
    const auto n = std::strlen(text);
    if (write(fd, text, n) < 0) return;
}

// Digits are written from the end of the buffer backwards, so no reversal is needed: 305 puts '5',
// '0', '3' into the last three places and those three bytes are written.
void writeNumber(int fd, long value) {
    char buf[32];
    int i = sizeof buf;
    const bool negative = value < 0;
    unsigned long u = negative ? static_cast<unsigned long>(-value) : static_cast<unsigned long>(value);
    do {
        buf[--i] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u != 0 && i > 1);
    if (negative) buf[--i] = '-';
    if (write(fd, buf + i, sizeof buf - static_cast<std::size_t>(i)) < 0) return;
}

void onCrash(int signal) {
    char path[4200];
    const long now = static_cast<long>(time(nullptr));
    // path = folder/crash-<time>-<pid>.txt, built without allocation
    std::size_t len = 0;
    auto add = [&](const char* s) {
        // Stops one byte short of the buffer's end to keep room for the terminator, so a too-long
        // folder gives a shortened path and never a write past the buffer.
        while (*s && len + 1 < sizeof path)
            path[len++] = *s++;
    };
    auto addNumber = [&](long v) {
        char digits[24];
        int i = 0;
        do {
            digits[i++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v > 0 && i < 23);
        while (i > 0 && len + 1 < sizeof path)
            path[len++] = digits[--i];
    };
    add(reportFolder);
    add("/crash-");
    addNumber(now);
    add("-");
    addNumber(static_cast<long>(getpid()));
    add("-");
    // fetch_add returns the old count, so the first report is numbered 1, and two crashes of one
    // process in the same second still get different names.
    addNumber(reportCount.fetch_add(1) + 1);
    add(".txt");
    path[len] = '\0';
    // O_EXCL never overwrites an existing report. If the file can't be made, no report is written,
    // but the signal is still re-raised below.
    const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd >= 0) {
        writeText(fd, programName);
        writeText(fd, " crashed with signal ");
        writeNumber(fd, signal);
        writeText(fd, "\n\n");
        void* frames[128];
        const int count = backtrace(frames, 128);
        backtrace_symbols_fd(frames, count, fd);
        close(fd);
    }
    // Restoring the default action before re-raising makes the program end by the same signal, so
    // exit status and core dump are as without the handler.
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigaction(signal, &standard, nullptr);
    raise(signal);
}

} // namespace

std::string crashReportFolder() {
    const char* state = std::getenv("XDG_STATE_HOME");
    const char* home = std::getenv("HOME");
    // Example: with XDG_STATE_HOME unset or empty and HOME=/home/u, the result is
    // /home/u/.local/state/KIVO. With HOME unset too, it is /tmp/.local/state/KIVO.
    std::string base = state && *state ? state : std::string(home ? home : "/tmp") + "/.local/state";
    return base + "/KIVO";
}

void installCrashHandler(const std::string& program) {
    const std::string folder = crashReportFolder();
    std::error_code ec;
    // Errors are ignored here; a folder that can't be made only means onCrash can't open its file.
    std::filesystem::create_directories(folder, ec);
    // Copied into fixed buffers, shortened if longer, because the handler may not use std::string.
    std::snprintf(reportFolder, sizeof reportFolder, "%s", folder.c_str());
    std::snprintf(programName, sizeof programName, "%s", program.c_str());
    void* warmUp[1];
    backtrace(warmUp, 1); // loads the unwinder now, not inside the handler
    // The handler runs on a stack of its own, so that a stack overflow is reported too.
    static std::vector<char> altStack(std::max<std::size_t>(SIGSTKSZ, 64 * 1024));
    stack_t stack{};
    stack.ss_sp = altStack.data();
    stack.ss_size = altStack.size();
    sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_handler = onCrash;
    action.sa_flags = SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL})
        sigaction(s, &action, nullptr);
}

} // namespace kivo
