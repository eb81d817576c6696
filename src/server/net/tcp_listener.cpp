/*
 * Serves the TCP channel: the constructor gives a ConnectionListener a callback that runs serve
 * for each accepted connection. serve answers every complete frame the FrameSplitter holds, then
 * reads more. Between frames it waits the idle time-out; inside a frame a TransferDeadline grows
 * with the bytes received. A malformed frame, a failed write, a read of 0 bytes or a stop closes
 * the connection.
 */
#include "server/net/tcp_listener.h"

#include "common/wire_message.h"
#include "server/net/frame_splitter.h"
#include "server/net/server_connection.h"
#include "server/net/transfer_deadline.h"
#include "server/service/security_log.h"

#include <chrono>

namespace kivo {

TcpListener::TcpListener(KvtService& service, const ServerTls* tls, TcpLimits limits)
    : service_(service), limits_(limits),
      listener_(
          "tcp", tls, {limits.maxConnections, limits.maxPerSource, limits.readTimeoutSeconds * 1000},
          [this](ServerConnection& connection, const std::string& source) { serve(connection, source); }) {}

void TcpListener::serve(ServerConnection& connection, const std::string& source) {
    const int readTimeoutMs = limits_.readTimeoutSeconds * 1000;
    FrameSplitter splitter(limits_.maxBodySize);
    std::string buffer(std::size_t{64} << 10, '\0');
    // A frame must keep coming at the minimum rate after the read time-out's grace, however it trickles.
    TransferDeadline partialFrame(std::chrono::milliseconds(readTimeoutMs),
                                  ServerConnection::minimumBytesPerSecond);
    while (!listener_.stopping()) {
        try {
            // Frames that arrived together are all answered, in order, before the next read; a
            // failed write ends the connection.
            while (auto frame = splitter.next())
                if (!connection.writeAll(answerFrame(service_, *frame, source, limits_.maxBodySize),
                                         readTimeoutMs))
                    return;
        } catch (const WireError& e) {
            // Where the next frame would start is unknown: answer once and close.
            SecurityLog::server().write("malformed",
                                        {{"channel", "tcp"}, {"source", source}, {"why", e.what()}});
            connection.writeAll(failureFrame(e.what()), readTimeoutMs);
            return;
        }
        int timeoutMs = limits_.idleTimeoutSeconds * 1000;
        if (splitter.partial()) {
            // Only the first pass with a partial frame starts the clock, and the bytes already
            // counted add to the allowance. With a 60 s time-out and 131072 bytes moved, the
            // deadline is start + 60000 + 131073*1000/65536 = 62000 ms.
            partialFrame.start();
            timeoutMs = TransferDeadline::millisecondsUntil(partialFrame.deadline());
            if (timeoutMs == 0) {
                SecurityLog::server().write(
                    "limit", {{"channel", "tcp"}, {"what", "slow-request"}, {"source", source}});
                return;
            }
        } else {
            // Back at a frame boundary: the next frame gets a fresh grace and a fresh count.
            partialFrame.reset();
        }
        const std::size_t n = connection.readSome(buffer.data(), buffer.size(), timeoutMs);
        if (n == 0) return;
        partialFrame.moved(n);
        splitter.append(std::string_view(buffer.data(), n));
    }
}

} // namespace kivo
