// libFuzzer target for the HTTP channel's request reader: any bytes, arriving in two pieces, give whole
// requests within the limits or an HttpError with an error status; nothing else.
#include "server/net/http_request_parser.h"
#include "two_pieces.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t limit = 1 << 16;
    const auto [first, second] = twoPieces(data, size);
    kivo::HttpRequestParser parser(limit);
    try {
        for (const auto piece : {first, second}) {
            parser.append(piece);
            while (const auto request = parser.next()) {
                if (request->body.size() > limit || request->method.empty() || request->target.empty())
                    std::abort();
                if (request->target.find(' ') != std::string::npos) std::abort();
            }
        }
    } catch (const kivo::HttpError& e) {
        if (e.status() < 400 || e.status() > 599) std::abort();
    }
    return 0;
}
