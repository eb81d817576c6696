#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kivo {

// A request the HTTP channel cannot serve, with the status that says why; the connection closes after
// that answer, as where the next request would start is unknown.
class HttpError : public std::runtime_error {
public:
    HttpError(int status, const std::string& why) : std::runtime_error(why), status_(status) {}
    int status() const { return status_; }

private:
    int status_;
};

struct HttpRequest {
    std::string method;
    std::string target;
    bool keepAlive = true; // HTTP/1.1 unless "Connection: close"; HTTP/1.0 only with "keep-alive"
    std::string body;
};

// Cuts the bytes of an HTTP/1.x connection into requests as they arrive. Only what the channel needs:
// a body delimited by Content-Length (chunked bodies are refused with 411), headers of at most 16 KiB,
// no "Expect: 100-continue" (417).
class HttpRequestParser {
public:
    static constexpr std::size_t maxHeaderBytes = 16 << 10;

    explicit HttpRequestParser(std::size_t maxBodySize) : maxBodySize_(maxBodySize) {}

    void append(std::string_view bytes);
    // The next complete request, or nothing while it is incomplete; throws HttpError for one that cannot
    // be served.
    std::optional<HttpRequest> next();
    // Whether some bytes of the next request are here, and whether all of its headers are.
    bool partial() const { return start_ < buffer_.size(); }
    bool headComplete() const { return head_.has_value(); }
    // The announced size of the body of the request whose headers are complete.
    std::size_t pendingBodySize() const { return head_ ? head_->bodySize : 0; }

private:
    struct Head {
        HttpRequest request;
        std::size_t bodyStart = 0;
        std::size_t bodySize = 0;
    };
    Head parseHead(std::string_view head) const;

    std::size_t maxBodySize_;
    std::string buffer_;
    std::size_t start_ = 0; // where the next request begins in buffer_
    std::optional<Head> head_;
};

// An HTTP/1.1 answer with the body; `close` adds "Connection: close".
std::string httpResponse(int status, std::string_view contentType, std::string_view body, bool close);

} // namespace kivo
