#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kivo::test {

// A listening socket on a free port of 127.0.0.1.
struct LoopbackListener {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    int port = 0;
    LoopbackListener() {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(fd, 4);
        socklen_t n = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
        port = ntohs(a.sin_port);
    }
    ~LoopbackListener() { close(fd); }
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;
};

} // namespace kivo::test
