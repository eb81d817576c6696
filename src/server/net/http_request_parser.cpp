/*
 * Parses HTTP/1.x requests incrementally. append() adds bytes to buffer_, and next() looks for the
 * CRLFCRLF that ends the head and checks it with parseHead(). It then keeps that head in head_
 * until bodySize bytes after bodyStart are buffered, and returns the request. start_ marks the
 * first byte not yet consumed and bodyStart is an index into buffer_, so whichever step erases
 * from the buffer must shift both. httpResponse() builds the answers, including the error answers
 * for HttpError statuses.
 */
#include "server/net/http_request_parser.h"

#include "common/text.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace kivo {

namespace {

// True only for a non-empty string made of letters, digits and the HTTP token symbols; it is used
// for methods and header names.
bool isToken(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) {
        return std::isalnum(c) ||
               std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
    });
}

// Compares each trimmed, case-folded element of a comma list with token, so token must be passed
// already folded, as "close" and "keep-alive" are. Example: "Keep-Alive, Upgrade" matches
// "keep-alive".
bool hasToken(std::string_view list, std::string_view token) {
    const std::string l = text::fold(list);
    std::size_t at = 0;
    while (at <= l.size()) {
        // With no further comma the element runs to the end, and at becomes size + 1, which ends
        // the loop; a trailing empty element is still compared.
        const std::size_t comma = std::min(l.find(',', at), l.size());
        if (text::trim(std::string_view(l).substr(at, comma - at)) == token) return true;
        at = comma + 1;
    }
    return false;
}

// A status missing from this switch gets the reason "Error".
const char* reason(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 411:
        return "Length Required";
    case 413:
        return "Content Too Large";
    case 417:
        return "Expectation Failed";
    case 431:
        return "Request Header Fields Too Large";
    case 503:
        return "Service Unavailable";
    case 505:
        return "HTTP Version Not Supported";
    default:
        return "Error";
    }
}

} // namespace

void HttpRequestParser::append(std::string_view bytes) {
    // Compacts only once the consumed part is at least half the buffer, so the cost of erasing is
    // spread out. Example: buffer 100 bytes, start_ 60, bodyStart 80: after the erase, bodyStart
    // is 20.
    if (start_ > 0 && start_ >= buffer_.size() / 2) { // drop what was served before it piles up
        buffer_.erase(0, start_);
        if (head_) head_->bodyStart -= start_;
        start_ = 0;
    }
    buffer_.append(bytes);
}

// head excludes the closing CRLFCRLF. The request line is split at its first and last space: "POST
// /bin HTTP/1.1" gives method "POST", target "/bin" and version "HTTP/1.1".
HttpRequestParser::Head HttpRequestParser::parseHead(std::string_view head) const {
    Head h;
    std::size_t lineEnd = head.find("\r\n");
    const std::string_view requestLine = head.substr(0, lineEnd);
    const std::size_t firstSpace = requestLine.find(' ');
    const std::size_t lastSpace = requestLine.rfind(' ');
    // With one space, or none, there is no target between two spaces.
    if (firstSpace == std::string_view::npos || lastSpace == firstSpace)
        throw HttpError(400, "The request line is malformed");
    h.request.method = std::string(requestLine.substr(0, firstSpace));
    h.request.target = std::string(requestLine.substr(firstSpace + 1, lastSpace - firstSpace - 1));
    const std::string_view version = requestLine.substr(lastSpace + 1);
    if (!isToken(h.request.method) || h.request.target.empty() ||
        h.request.target.find(' ') != std::string::npos)
        throw HttpError(400, "The request line is malformed");
    if (version != "HTTP/1.1" && version != "HTTP/1.0") throw HttpError(505, "Only HTTP/1.x is served");
    // Sets the version's default, which a Connection header may change below.
    h.request.keepAlive = version == "HTTP/1.1";

    std::optional<std::size_t> length;
    // The last header line has no CRLF of its own, because the head was cut before the terminator,
    // so find gives npos and the line runs to the end.
    while (lineEnd != std::string_view::npos && lineEnd + 2 < head.size()) {
        const std::size_t from = lineEnd + 2;
        lineEnd = head.find("\r\n", from);
        const std::string_view line =
            head.substr(from, lineEnd == std::string_view::npos ? head.npos : lineEnd - from);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || !isToken(line.substr(0, colon)))
            throw HttpError(400, "A header is malformed");
        const std::string name = text::fold(line.substr(0, colon));
        const std::string_view value = text::trim(line.substr(colon + 1));
        if (name == "content-length") {
            std::size_t n = 0;
            // from_chars accepts digits only. Example: "12a" leaves end short of the value, and a
            // number that overflows sets ec; both get 400.
            const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
            if (ec != std::errc() || end != value.data() + value.size() || value.empty())
                throw HttpError(400, "Content-Length is not a number");
            // A repeated Content-Length is accepted only with the same value.
            if (length && *length != n) throw HttpError(400, "Content-Length is given twice");
            length = n;
        } else if (name == "transfer-encoding") {
            // Any Transfer-Encoding is refused, so Content-Length is the only thing that can frame
            // a body.
            throw HttpError(411, "Only bodies of a given Content-Length are read");
        } else if (name == "expect") {
            throw HttpError(417, "Expectations are not served");
        } else if (name == "connection") {
            // When both tokens are present, keep-alive wins, because it is checked last.
            if (hasToken(value, "close")) h.request.keepAlive = false;
            if (hasToken(value, "keep-alive")) h.request.keepAlive = true;
        }
    }
    // Checked on the headers, so an oversized body is refused before its bytes arrive.
    if (length && *length > maxBodySize_) throw HttpError(413, "The request is too large");
    // A request other than POST that gives no length has an empty body.
    if (!length && h.request.method == "POST") throw HttpError(411, "A POST needs a Content-Length");
    h.bodySize = length.value_or(0);
    return h;
}

std::optional<HttpRequest> HttpRequestParser::next() {
    if (!head_) {
        const std::string_view rest = std::string_view(buffer_).substr(start_);
        // Blank lines before a request are allowed (a client's stray CRLF after a body), and dropped.
        std::size_t skip = 0;
        // Skips CRLF pairs, then runs again on the rest with them consumed.
        while (rest.substr(skip, 2) == "\r\n")
            skip += 2;
        if (skip > 0) {
            start_ += skip;
            return next();
        }
        const std::size_t end = rest.find("\r\n\r\n", skip);
        if (end == std::string_view::npos) {
            // Without the terminator, more than 16 KiB of pending head is refused, so headers
            // cannot grow the buffer without end.
            if (rest.size() - skip > maxHeaderBytes)
                throw HttpError(431, "The request's headers are too large");
            return std::nullopt;
        }
        if (end - skip > maxHeaderBytes) throw HttpError(431, "The request's headers are too large");
        head_ = parseHead(rest.substr(skip, end - skip));
        // An index into buffer_ just past CRLFCRLF. Example: start_ 0 and end 40 give bodyStart
        // 44.
        head_->bodyStart = start_ + end + 4;
    }
    if (buffer_.size() - head_->bodyStart < head_->bodySize) return std::nullopt;
    HttpRequest request = std::move(head_->request);
    request.body = buffer_.substr(head_->bodyStart, head_->bodySize);
    start_ = head_->bodyStart + head_->bodySize;
    head_.reset();
    // Only once every byte is consumed and the capacity is above 1 MiB; swapping with an empty
    // string frees that capacity.
    if (start_ == buffer_.size() && buffer_.capacity() > (std::size_t{1} << 20)) {
        // A large request's memory is not kept for the small ones after it on this connection.
        std::string().swap(buffer_);
        start_ = 0;
    }
    return request;
}

std::string httpResponse(int status, std::string_view contentType, std::string_view body, bool close) {
    std::string r = "HTTP/1.1 " + std::to_string(status) + " " + reason(status) + "\r\n";
    r += "Content-Type: " + std::string(contentType) + "\r\n";
    r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    // A 405 answer names the one method that is served.
    if (status == 405) r += "Allow: POST\r\n";
    if (close) r += "Connection: close\r\n";
    r += "\r\n";
    r.append(body);
    return r;
}

} // namespace kivo
