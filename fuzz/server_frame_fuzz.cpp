// libFuzzer target for the server's TCP reading: any bytes, arriving in two pieces, are cut into frames and
// each frame is answered through the service; every answer is a response frame that reads back, and
// bytes that cannot start a frame end the stream with WireError.
#include "common/wire_message.h"
#include "server/net/frame_handler.h"
#include "server/net/frame_splitter.h"
#include "server/service/kvt_service.h"
#include "server/storage/sqlite_store.h"
#include "two_pieces.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

kivo::KvtService& service() {
    static kivo::SqliteStore store(":memory:");
    static const bool made = (store.createSchema(), true);
    // Refused logins are not slowed down here: the fuzzer would spend its time waiting.
    static kivo::ServiceSettings settings = [] {
        kivo::ServiceSettings s;
        s.failedLoginDelay = std::chrono::milliseconds(0);
        return s;
    }();
    static kivo::KvtService s(store, settings);
    (void)made;
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t limit = 1 << 20;
    const auto [first, second] = twoPieces(data, size);
    kivo::FrameSplitter splitter(limit);
    // A login costs a password hash: a few frames per input keep each run well inside the time limit.
    int frames = 0;
    try {
        for (const auto piece : {first, second}) {
            splitter.append(piece);
            while (const auto frame = splitter.next()) {
                if (++frames > 8) return 0;
                const std::string answer = kivo::answerFrame(service(), *frame, "fuzz", limit);
                try {
                    (void)kivo::decodeResponse(answer);
                } catch (const kivo::WireError&) {
                    std::abort(); // the server sent something its clients cannot read
                }
            }
        }
    } catch (const kivo::WireError&) {
    }
    return 0;
}
