/*
 * Carries request frames over a TCP connection, with TLS when the settings ask for it, and keeps
 * that connection open between calls. roundTrip reuses the socket while it is idle and open, and
 * otherwise opens a new one. It then writes the frame and reads one response frame under a single
 * set of time limits. readFrame reads the fixed header first, lets frameSize turn it into the
 * whole frame's length, and then reads the rest. A failure anywhere in the exchange drops the
 * socket, so the next call starts on a new connection.
 */
#include "client/team/tcp_transport.h"

#include "client/app/kivo_exceptions.h"
#include "client/team/client_socket.h"
#include "client/team/client_tls.h"
#include "common/wire_message.h"

#include <algorithm>
#include <openssl/ssl.h>

namespace kivo {
namespace {

// Until the header is complete, reads ask for no more than these bytes, so the frame's length is
// known before any body byte is read.
constexpr std::size_t headerSize = 15;
// 64 KiB: the read buffer's size and the most that one readSome call is asked for.
constexpr std::size_t chunkSize = std::size_t{64} << 10;

// Brackets are removed only when both are there: "[::1]" becomes "::1", while "[::1" stays as it
// is.
std::string withoutBrackets(const std::string& host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
    return host;
}

} // namespace

TcpTransport::TcpTransport(TcpSettings settings)
    : settings_(std::move(settings)), host_(withoutBrackets(settings_.host)) {
    // The context is made once and shared by every connection this transport opens; the destructor
    // frees it, and it stays null without TLS.
    if (settings_.tls) tls_ = makeClientTlsContext(settings_.caFile, settings_.verifyPeer);
}

TcpTransport::~TcpTransport() {
    socket_.reset();
    SSL_CTX_free(tls_);
}

void TcpTransport::disconnect() {
    socket_.reset();
}

std::string TcpTransport::roundTrip(const std::string& requestFrame) {
    // A kept socket that is no longer idle and open, for example one the server closed, is
    // replaced before anything is written.
    if (socket_ && !socket_->idleAndOpen()) socket_.reset();
    if (!socket_) {
        socket_ = ClientSocket::open(host_, settings_.port, settings_.connectTimeoutMs, tls_);
        ++opened_;
    }
    // stallMs is converted from seconds, so 30 s gives 30000 ms. The end point is set only for a
    // positive readTimeoutMs and covers the write and the read together.
    ExchangeLimits limits;
    limits.stallMs = settings_.stallTimeoutSeconds * 1000;
    limits.totalMs = settings_.readTimeoutMs;
    if (settings_.readTimeoutMs > 0)
        limits.end = std::chrono::steady_clock::now() + std::chrono::milliseconds(settings_.readTimeoutMs);
    try {
        socket_->writeAll(requestFrame, limits);
        return readFrame(limits);
    } catch (...) {
        // The connection is out of step now: whatever comes on it belongs to this request.
        socket_.reset();
        throw;
    }
}

std::string TcpTransport::readFrame(const ExchangeLimits& limits) {
    std::string frame;
    std::size_t size = headerSize; // the whole frame's once the header is there
    bool sized = false;
    std::string buffer(chunkSize, '\0');
    // Each read is capped at what the frame still lacks, so bytes of a following frame are never
    // taken. With a 200000-byte frame, the reads return at most 15 bytes, then at most 65536 bytes
    // at a time.
    while (frame.size() < size) {
        const std::size_t n =
            socket_->readSome(buffer.data(), std::min(buffer.size(), size - frame.size()), limits);
        frame.append(buffer.data(), n);
        // Because reads stop at headerSize until the size is known, the frame's length lands on
        // exactly 15 once, and this branch runs only then.
        if (!sized && frame.size() == headerSize) {
            try {
                size = *frameSize(frame, settings_.maxResponseSize);
            } catch (const WireError& e) {
                socket_->fail(std::string("the answer cannot be read: ") + e.what());
            }
            sized = true;
            // A large answer grows as it comes: a header alone does not get memory reserved.
            frame.reserve(std::min(size, chunkSize * 16));
        }
    }
    return frame;
}

} // namespace kivo
