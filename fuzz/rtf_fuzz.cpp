// libFuzzer target for the memo RTF reader and writer: any bytes either read or are refused with RtfError;
// a document read writes to RTF that reads back to the same document and writes to the same RTF again.
#include "client/memo/memo_codec.h"
#include "client/memo/plain_text.h"
#include "client/memo/rtf_reader.h"
#include "client/memo/rtf_writer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kivo::memo;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    (void)decode(bytes);
    Document once;
    try {
        once = readRtf(bytes);
    } catch (const RtfError&) {
        return 0;
    }
    const std::string written = writeRtf(once);
    const Document again = readRtf(written);
    if (!(again == once)) std::abort();
    if (writeRtf(again) != written) std::abort();
    (void)plainText(once);
    return 0;
}
