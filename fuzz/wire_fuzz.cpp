// libFuzzer target for the message reader: any bytes either decode or are refused with WireError; what
// decodes encodes back to a frame that decodes to the same message.
#include "common/wire_message.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    constexpr std::size_t limit = 1 << 20;
    try {
        (void)kivo::frameSize(bytes, limit);
    } catch (const kivo::WireError&) {
    }
    try {
        const auto request = kivo::decodeRequest(bytes, limit);
        if (!(kivo::decodeRequest(kivo::encodeRequest(request), limit) == request)) std::abort();
    } catch (const kivo::WireError&) {
    }
    try {
        const auto response = kivo::decodeResponse(bytes, limit);
        if (!(kivo::decodeResponse(kivo::encodeResponse(response), limit) == response)) std::abort();
    } catch (const kivo::WireError&) {
    }
    return 0;
}
