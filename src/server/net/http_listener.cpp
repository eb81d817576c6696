/*
 * Serves the HTTP channel. ConnectionListener hands each connection to serve(), which feeds the
 * bytes it reads into an HttpRequestParser, answers every complete request through answer(), and
 * enforces three waits. The request's headers must arrive within the header time-out counted from
 * their first byte, the body must keep to the minimum rate, and an idle kept-alive connection
 * waits keepAliveSeconds for its next request. A request the parser refuses gets its status and
 * the connection closes.
 */
#include "server/net/http_listener.h"

#include "server/net/http_request_parser.h"
#include "server/net/server_connection.h"
#include "server/net/transfer_deadline.h"
#include "server/service/security_log.h"

#include <chrono>
#include <optional>

namespace kivo {

namespace {
using Clock = std::chrono::steady_clock;
// The parser's body limit is maxBodySize plus this, because the HTTP body is a whole frame, header
// included; with the defaults that is 256 MiB + 15 bytes.
constexpr std::size_t frameHeaderSize = 15;

} // namespace

HttpListener::HttpListener(KvtService& service, const ServerTls* tls, HttpLimits limits)
    : service_(service), limits_(limits),
      listener_(
          "http", tls, {limits.maxConnections, limits.maxPerSource, limits.headerTimeoutSeconds * 1000},
          [this](ServerConnection& connection, const std::string& source) { serve(connection, source); }) {}

std::string HttpListener::answer(const HttpRequest& request, const std::string& source) {
    const bool close = !request.keepAlive;
    // The target is checked before the method, so GET /x gets 404 and GET /bin gets 405.
    if (request.target != "/bin") return httpResponse(404, "text/plain", "Not found\n", close);
    if (request.method != "POST") return httpResponse(405, "text/plain", "Only POST is served\n", close);
    return httpResponse(200, "application/binary",
                        answerFrame(service_, request.body, source, limits_.maxBodySize), close);
}

void HttpListener::serve(ServerConnection& connection, const std::string& source) {
    HttpRequestParser parser(limits_.maxBodySize + frameHeaderSize);
    const int writeTimeoutMs = limits_.writeTimeoutSeconds * 1000;
    std::string buffer(std::size_t{16} << 10, '\0');
    // A request must come whole within its deadlines, however its bytes trickle in.
    std::optional<Clock::time_point> deadline;
    TransferDeadline body(std::chrono::seconds(limits_.headerTimeoutSeconds), limits_.minBodyBytesPerSecond);
    while (!listener_.stopping()) {
        try {
            // Answers every complete pipelined request already buffered before reading again.
            while (auto request = parser.next()) {
                deadline.reset();
                body.reset();
                if (!connection.writeAll(answer(*request, source), writeTimeoutMs) || !request->keepAlive)
                    return;
            }
        } catch (const HttpError& e) {
            SecurityLog::server().write("malformed",
                                        {{"channel", "http"}, {"source", source}, {"why", e.what()}});
            // Its result is ignored, because the connection ends either way.
            connection.writeAll(httpResponse(e.status(), "text/plain", std::string(e.what()) + "\n", true),
                                writeTimeoutMs);
            return;
        }
        // Once the head is complete, the body's deadline replaces the header deadline.
        if (parser.headComplete()) {
            // The body keeps its deadline only while it comes at the minimum rate: the bytes received so
            // far buy time, the size announced does not.
            body.start();
            deadline = body.deadline();
        }
        // Example: with no deadline and keepAliveSeconds 5, the read waits 5000 ms. A deadline
        // that has passed gives 0, so nothing is read.
        const int timeoutMs =
            deadline ? TransferDeadline::millisecondsUntil(*deadline) : limits_.keepAliveSeconds * 1000;
        const std::size_t n =
            timeoutMs > 0 ? connection.readSome(buffer.data(), buffer.size(), timeoutMs) : 0;
        // Covers a closed peer, an error, a time-out and stop() alike. Only a request deadline
        // that has passed gets the 408; an idle keep-alive connection closes silently.
        if (n == 0) {
            if (deadline && Clock::now() >= *deadline) {
                SecurityLog::server().write(
                    "limit", {{"channel", "http"}, {"what", "slow-request"}, {"source", source}});
                connection.writeAll(httpResponse(408, "text/plain", "The request came too slowly\n", true),
                                    writeTimeoutMs);
            }
            return;
        }
        // Counts the bytes only while the body clock runs, so they add time to the body's
        // deadline.
        if (body.running()) body.moved(n);
        // Any byte starts the next request's clock, also bytes the reader drops (blank lines).
        if (!deadline) deadline = Clock::now() + std::chrono::seconds(limits_.headerTimeoutSeconds);
        parser.append(std::string_view(buffer.data(), n));
    }
}

} // namespace kivo
