/*
 * Implements the password prompt the lock calls for a protected private file. With standard input
 * chosen, it reads one line and checks it once. Otherwise it opens the terminal, turns echo off
 * and allows up to three tries. Each typed text is overwritten as soon as the lock has checked it.
 * When no terminal can be opened, the reason is kept in problem_, which kdb_commands reports in
 * place of the loader's error.
 */
#include "console_password.h"

#include "client/offline/kivo_lock.h"

#include <fcntl.h>
#include <iostream>
#include <optional>
#include <string.h>
#include <termios.h>
#include <unistd.h>

namespace kivo::tool {

namespace {

constexpr int terminalTries = 3;

void wipe(std::string& secret) {
    // explicit_bzero is not removed by the optimizer the way a plain memset can be; clear() alone
    // would leave the bytes in the buffer it keeps.
    if (!secret.empty()) ::explicit_bzero(secret.data(), secret.size());
    secret.clear();
}

void say(int terminal, const std::string& text) {
    std::size_t done = 0;
    // Writes again after partial writes, and stops without error on any failure or zero-byte
    // write, since a prompt that cannot be shown is not fatal.
    while (done < text.size()) {
        const auto n = ::write(terminal, text.data() + done, text.size() - done);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

// One line typed on the terminal with the echo off; nothing at the end of input.
std::optional<std::string> readHidden(int terminal) {
    termios saved{};
    // If tcgetattr fails, for example when the descriptor is no terminal, the text is read with
    // echo left as it is.
    const bool quiet = ::tcgetattr(terminal, &saved) == 0;
    if (quiet) {
        termios silent = saved;
        silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(terminal, TCSAFLUSH, &silent);
    }
    std::string line;
    line.reserve(256); // typed text is not left behind in memory given up by a growing string
    bool ended = false;
    char c = 0;
    for (;;) {
        const auto n = ::read(terminal, &c, 1);
        if (n <= 0) {
            // End of input with nothing typed gives nullopt; end of input after some text returns
            // that text as the line.
            ended = line.empty();
            break;
        }
        if (c == '\n') break;
        line += c;
    }
    if (quiet) ::tcsetattr(terminal, TCSAFLUSH, &saved);
    // The Enter key was not echoed, so the cursor is moved to a new line here.
    say(terminal, "\n");
    if (ended) return std::nullopt;
    return line;
}

} // namespace

ConsolePasswordPrompt::ConsolePasswordPrompt(std::string fileName, bool fromStandardInput)
    : fileName_(std::move(fileName)), fromStandardInput_(fromStandardInput) {}

bool ConsolePasswordPrompt::askPassword(const KivoLock& lock) {
    if (fromStandardInput_) {
        std::string line;
        std::getline(std::cin, line);
        // Drops the carriage return of a CRLF line end, so "secret\r\n" is checked as "secret".
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const bool taken = lock.checkPassword(line);
        wipe(line);
        return taken;
    }
    // The terminal is opened directly, so the prompt works even when standard input and output are
    // redirected. O_NOCTTY keeps the open from making it the controlling terminal.
    const int terminal = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0) {
        problem_ = fileName_ + " is protected: no terminal to ask for its password on (use --password-stdin)";
        return false;
    }
    std::cout.flush(); // what was written so far stands before the question
    bool taken = false;
    // Stops at the first accepted password, after three tries, or when input ends.
    for (int attempt = 0; attempt < terminalTries && !taken; ++attempt) {
        if (attempt > 0) say(terminal, "Wrong password.\n");
        say(terminal, "Password for " + fileName_ + ": ");
        auto typed = readHidden(terminal);
        if (!typed) break;
        taken = lock.checkPassword(*typed);
        wipe(*typed);
    }
    ::close(terminal);
    return taken;
}

} // namespace kivo::tool
