/*
 * Resolves the host, then tries a non-blocking TCP connect to each address it returns, and reports
 * the elapsed milliseconds when a connect succeeds. All addresses share one deadline taken from
 * the start. The anonymous helpers turn each connect outcome into a Reply, and pingHost turns that
 * Reply into a localized message. Every message passes through the optional log callback before
 * anything is thrown. A success or a timeout ends the loop; a refusal or any other error moves on
 * to the next address, so a failure reports the Reply of the last address tried.
 */
#include "client/team/ping_host.h"

#include "client/app/format.h"
#include "client/app/kivo_exceptions.h"
#include "client/app/language.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kivo {
namespace {

enum class Reply { Received, Unspecified, Timeout, Unreachable };

// A refused connection, an unreachable host or an unreachable network count as Unreachable; any
// other errno counts as Unspecified.
Reply classify(int error) {
    return (error == ECONNREFUSED || error == EHOSTUNREACH || error == ENETUNREACH) ? Reply::Unreachable
                                                                                    : Reply::Unspecified;
}

// A non-blocking connect that waits until the deadline; interrupted waits go on.
Reply connectWithin(int fd, const sockaddr* address, socklen_t length,
                    std::chrono::steady_clock::time_point deadline) {
    // A non-blocking connect can finish at once, for example on loopback; EINPROGRESS means it is
    // still under way.
    if (connect(fd, address, length) == 0) return Reply::Received;
    if (errno != EINPROGRESS) return classify(errno);
    for (;;) {
        // The time left is recomputed on each pass, so a wait restarted after EINTR never runs
        // past the deadline. A deadline that has already passed is clamped to 0, which makes poll
        // return at once.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLOUT, 0};
        const int ready = poll(&p, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) return Reply::Timeout;
        if (ready < 0) return Reply::Unspecified;
        // Writability only shows that the connect has finished; SO_ERROR tells whether it
        // succeeded.
        int error = 0;
        socklen_t size = sizeof error;
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
        return error == 0 ? Reply::Received : classify(error);
    }
}

// Closes the descriptor when the holder leaves scope, so each loop pass and each early exit
// releases its socket.
struct Socket {
    int fd = -1;
    ~Socket() {
        if (fd >= 0) close(fd);
    }
};

} // namespace

int pingHost(const std::string& host, int port, int timeoutMs,
             const std::function<void(const std::string&)>& log) {
    // log may be empty; say then drops the text.
    auto say = [&](const std::string& text) {
        if (log) log(text);
    };
    say(formatMessage(tr(Msg::strrstrPingTo), host, timeoutMs));
    // Builds and logs the error text and returns the exception rather than throwing it, so callers
    // write throw socketError(...).
    const auto socketError = [&](const std::string& reason) {
        const std::string text = formatMessage(tr(Msg::strrstrPingSocketError), host, reason);
        say(text);
        return EKivoError(text);
    };

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (const int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0)
        throw socketError(gai_strerror(rc));
    // Frees the resolved list on every exit path, including the throws below.
    std::unique_ptr<addrinfo, void (*)(addrinfo*)> addresses(found, freeaddrinfo);

    // Every address the name has is tried in turn (a name may give IPv6 first while the server listens on
    // IPv4 only), within the one time-out.
    timeoutMs = std::max(timeoutMs, 0);
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + std::chrono::milliseconds(timeoutMs);
    Reply reply = Reply::Unspecified;
    // Holds the text form of the address tried most recently; the success message reports it.
    char address[INET6_ADDRSTRLEN] = {};
    bool anySocket = false;
    std::string lastSocketError;
    for (const addrinfo* a = addresses.get(); a; a = a->ai_next) {
        Socket s;
        // SOCK_NONBLOCK makes connect return EINPROGRESS instead of blocking, which the deadline
        // handling in connectWithin depends on.
        s.fd = socket(a->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (s.fd < 0) {
            lastSocketError = std::strerror(errno);
            continue;
        }
        anySocket = true;
        // The address field is chosen by family; any family other than AF_INET is read as
        // sockaddr_in6.
        const void* raw =
            a->ai_family == AF_INET
                ? static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr)
                : static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(a->ai_addr)->sin6_addr);
        inet_ntop(a->ai_family, raw, address, sizeof address);
        reply = connectWithin(s.fd, a->ai_addr, a->ai_addrlen, deadline);
        // A timeout also ends the loop, because the shared deadline has passed and later addresses
        // would get no time.
        if (reply == Reply::Received || reply == Reply::Timeout) break;
    }
    // Raised only when no address produced a socket; the reason is then the errno text of the last
    // socket() failure.
    if (!anySocket) throw socketError(lastSocketError);
    const int elapsed = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count());

    std::string text;
    switch (reply) {
    case Reply::Received:
        // Only a connection is made and no data is sent, so the byte count given is 0.
        text = formatMessage(tr(Msg::strrstrPingBytesReceived), 0, std::string(address), elapsed);
        break;
    case Reply::Timeout:
        text = formatMessage(tr(Msg::strrstrPingTimeout), host);
        break;
    case Reply::Unreachable:
        text = formatMessage(tr(Msg::strrstrPingHostUnreachable), host);
        break;
    case Reply::Unspecified:
        text = formatMessage(tr(Msg::strrstrPingUnspecifiedError), host);
        break;
    }
    // A failure is logged wrapped in the ping-error message, then thrown as EKTCHostPing with the
    // unwrapped text.
    if (reply != Reply::Received) {
        say(formatMessage(tr(Msg::strrstrPingError), text));
        throw EKTCHostPing(text);
    }
    say(text);
    say(formatMessage(tr(Msg::strrstrPingSuccessful), elapsed));
    return elapsed;
}

} // namespace kivo
