// The HTTP channel's request reader: what it serves, and what it refuses with which status.
#include "server/net/http_request_parser.h"

#include <gtest/gtest.h>

namespace kivo {
namespace {

// Builds a POST to /bin whose Content-Length is the body's size. Extra headers must carry their
// own \r\n, because the blank line follows them directly.
std::string post(std::string_view body, std::string_view extraHeaders = "") {
    return "POST /bin HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
           std::string(extraHeaders) + "\r\n" + std::string(body);
}

TEST(HttpRequests, ArriveInPiecesAndBackToBack) {
    HttpRequestParser parser(1024);
    // The \r\n between the two requests is an empty line that the parser must skip before the
    // second request line.
    const std::string two = post("first") + "\r\n" + post("second", "Connection: close\r\n");
    // Byte by byte: nothing comes out before a request is whole.
    std::vector<HttpRequest> got;
    for (char c : two) {
        parser.append(std::string_view(&c, 1));
        // Draining after every single byte checks that next() gives nothing until both the head
        // and the full Content-Length body are in.
        while (auto r = parser.next())
            got.push_back(*r);
    }
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].method, "POST");
    EXPECT_EQ(got[0].target, "/bin");
    EXPECT_EQ(got[0].body, "first");
    // HTTP/1.1 keeps the connection by default; the second request asks for close.
    EXPECT_TRUE(got[0].keepAlive);
    EXPECT_EQ(got[1].body, "second");
    EXPECT_FALSE(got[1].keepAlive);
    EXPECT_FALSE(parser.partial());
}

TEST(HttpRequests, KeepAliveFollowsTheVersionAndTheConnectionHeader) {
    const struct {
        const char* head;
        bool keepAlive;
    } cases[] = {
        {"GET / HTTP/1.1\r\n\r\n", true},
        {"GET / HTTP/1.1\r\nConnection: Close\r\n\r\n", false},
        {"GET / HTTP/1.0\r\n\r\n", false},
        {"GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", true},
        {"GET / HTTP/1.1\r\nConnection: TE, close\r\n\r\n", false},
    };
    // "Close" and "TE, close" both end keep-alive, so the Connection value is matched without
    // regard to case and token by token. HTTP/1.0 keeps the connection only when asked. A GET
    // without Content-Length is served, while a POST without one gets 411 below.
    for (const auto& c : cases) {
        HttpRequestParser parser(1024);
        parser.append(c.head);
        const auto r = parser.next();
        ASSERT_TRUE(r) << c.head;
        EXPECT_EQ(r->keepAlive, c.keepAlive) << c.head;
    }
}

TEST(HttpRequests, WhatCannotBeServedIsRefusedWithItsStatus) {
    const struct {
        std::string bytes;
        int status;
    } cases[] = {
        {"POST /bin\r\n\r\n", 400},
        {"POST  HTTP/1.1\r\n\r\n", 400},
        {"PO(ST /bin HTTP/1.1\r\nContent-Length: 0\r\n\r\n", 400},
        {"POST /bin HTTP/2.0\r\nContent-Length: 0\r\n\r\n", 505},
        {"POST /bin HTTP/1.1\r\nContent-Length: 12x\r\n\r\n", 400},
        {"POST /bin HTTP/1.1\r\nContent-Length: -1\r\n\r\n", 400},
        {"POST /bin HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n", 400},
        {"POST /bin HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcd", 400},
        {"POST /bin HTTP/1.1\r\nno colon here\r\n\r\n", 400},
        {"POST /bin HTTP/1.1\r\n\r\n", 411},
        {"POST /bin HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 411},
        {"POST /bin HTTP/1.1\r\nContent-Length: 1025\r\n\r\n", 413},
        {"POST /bin HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 4\r\n\r\n", 417},
        {"POST /bin HTTP/1.1\r\nX: " + std::string(HttpRequestParser::maxHeaderBytes, 'a'), 431},
    };
    // Statuses by case: 400 for a malformed request line, a bad, negative, overflowing or repeated
    // Content-Length, or a header without a colon. 505 for HTTP/2.0, 411 for no length or chunked,
    // 413 for 1025 against the 1024 limit, 417 for Expect, and 431 for a header line longer than
    // maxHeaderBytes.
    for (const auto& c : cases) {
        HttpRequestParser parser(1024);
        parser.append(c.bytes);
        try {
            // next() must throw HttpError. Returning anything fails the case, even an empty result
            // that would mean waiting for more bytes.
            parser.next();
            ADD_FAILURE() << "served: " << c.bytes.substr(0, 60);
        } catch (const HttpError& e) {
            // substr(0, 60) keeps the long 431 case short in the failure message.
            EXPECT_EQ(e.status(), c.status) << c.bytes.substr(0, 60) << ": " << e.what();
        }
    }
}

TEST(HttpRequests, AnswersCarryTheirLengthAndCloseWhenAsked) {
    EXPECT_EQ(httpResponse(200, "application/binary", "abc", false),
              "HTTP/1.1 200 OK\r\nContent-Type: application/binary\r\nContent-Length: 3\r\n\r\nabc");
    // Passing true adds Connection: close, and status 405 adds Allow: POST.
    const std::string refused = httpResponse(405, "text/plain", "", true);
    EXPECT_NE(refused.find("Allow: POST\r\n"), std::string::npos);
    EXPECT_NE(refused.find("Connection: close\r\n"), std::string::npos);
}

} // namespace
} // namespace kivo
