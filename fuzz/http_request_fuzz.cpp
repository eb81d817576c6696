// libFuzzer target for the HTTP channel's request reader: any bytes, arriving in two pieces, give whole
// requests within the limits or an HttpError with an error status; nothing else.
#include "server/net/http_request_parser.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t limit = 1 << 16;
    if (size == 0) return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::size_t cut = bytes.empty() ? 0 : data[0] % (bytes.size() + 1);
    kivo::HttpRequestParser parser(limit);
    try {
        for (const auto piece : {bytes.substr(0, cut), bytes.substr(cut)}) {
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
