#pragma once

#include "common/wire_message.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace kivo::test {

// A plain blocking TCP connection to 127.0.0.1 that sends any bytes and reads frames. Reads give up
// after half a minute so that a server that never answers fails the test instead of hanging it.
class RawConnection {
public:
    explicit RawConnection(int port) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const timeval limit{30, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            throw std::runtime_error("no connection to the test server");
    }
    ~RawConnection() { close(fd_); }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    void send(const std::string& bytes) {
        for (std::size_t at = 0; at < bytes.size();) {
            const auto n = ::send(fd_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            if (n <= 0) throw std::runtime_error("sending to the test server failed");
            at += static_cast<std::size_t>(n);
        }
    }
    void endSending() { shutdown(fd_, SHUT_WR); }

    // The next frame, or nothing when the server closed the connection first.
    std::optional<std::string> readFrame() {
        std::string frame;
        std::size_t size = 15;
        while (frame.size() < size) {
            char buffer[65536];
            const auto n = recv(fd_, buffer, std::min(sizeof buffer, size - frame.size()), 0);
            if (n == 0 || (n < 0 && errno == ECONNRESET)) return std::nullopt;
            if (n < 0) throw std::runtime_error("no answer from the test server");
            frame.append(buffer, static_cast<std::size_t>(n));
            if (frame.size() == 15) size = *frameSize(frame);
        }
        return frame;
    }
    WireResponse readResponse() {
        const auto frame = readFrame();
        if (!frame) throw std::runtime_error("the test server closed the connection");
        return decodeResponse(*frame);
    }
    // Whether the server closed the connection without sending anything more.
    bool closedByServer() { return !readFrame(); }

private:
    int fd_ = socket(AF_INET, SOCK_STREAM, 0);
};

} // namespace kivo::test
