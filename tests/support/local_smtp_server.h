/*
 * Runs an aiosmtpd SMTP server as a child process on a free loopback port, delivering mail into a
 * Maildir folder. python() finds an interpreter that can import aiosmtpd; a test calls it first
 * and can skip when it returns nothing. The constructor picks the port and spawns the server, and
 * waitUntilListening polls with connects until the server answers. The destructor sends SIGTERM
 * and reaps the child, so a test sends mail only between a true waitUntilListening and the end of
 * the object's life.
 */
#pragma once

// An SMTP server of Python's aiosmtpd on a free port of 127.0.0.1, delivering into a Maildir; the mail
// tests send to it.
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <netinet/in.h>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Declared so posix_spawnp can hand the test's own environment to the child.
extern char** environ;

namespace kivo::testing {

namespace fs = std::filesystem;

class LocalSmtpServer {
public:
    // Runs an import check through the shell for each candidate and returns the first that exits
    // with 0.
    static std::optional<std::string> python() {
        for (const char* candidate : {"python3", "/usr/bin/python3"}) {
            const std::string check = std::string(candidate) + " -c 'import aiosmtpd' >/dev/null 2>&1";
            if (std::system(check.c_str()) == 0) return std::string(candidate);
        }
        return std::nullopt;
    }

    LocalSmtpServer(const std::string& python, const fs::path& maildir) : port_(freePort()) {
        const std::string listen = "127.0.0.1:" + std::to_string(port_);
        const std::string folder = maildir.string();
        std::vector<std::string> args = {
            python, "-m", "aiosmtpd", "-n", "-l", listen, "-c", "aiosmtpd.handlers.Mailbox", folder};
        // argv points into the strings of args, so args must outlive the spawn call; the closing
        // null is what exec-style calls require.
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Descriptors 1 and 2 of the child go to /dev/null, which keeps the server's output out of
        // the test log.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        // On failure pid_ stays -1, so waitUntilListening returns false at once and the destructor
        // does nothing.
        if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~LocalSmtpServer() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    // Copying is deleted so only one object signals and waits for the child.
    LocalSmtpServer(const LocalSmtpServer&) = delete;
    LocalSmtpServer& operator=(const LocalSmtpServer&) = delete;

    bool waitUntilListening() const {
        // Tries every 100 ms for up to 15 seconds, which is about 150 attempts.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (pid_ > 0 && std::chrono::steady_clock::now() < until) {
            if (accepts()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    int port() const { return port_; }

private:
    pid_t pid_ = -1;
    int port_;

    static sockaddr_in loopback(int port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return address;
    }

    // Binding to port 0 lets the kernel choose a free port, which getsockname then reads back
    // before the socket is closed.
    static int freePort() {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = loopback(0);
        socklen_t length = sizeof address;
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        ::close(fd);
        return ntohs(address.sin_port);
    }

    // A successful connect to the port means the server is listening.
    bool accepts() const {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = loopback(port_);
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        return ok;
    }
};

} // namespace kivo::testing
