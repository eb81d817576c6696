// libFuzzer target for the table packet reader: any bytes either load or are refused with PacketError;
// what loads writes back to bytes that load again to the same bytes.
#include "common/catalogue_schema.h"
#include "common/dataset.h"
#include "common/packet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        kivo::inspectPacket(bytes);
    } catch (const kivo::PacketError&) {
    }

    // Into an empty table, which takes the packet's columns.
    kivo::Dataset loose("fuzz");
    try {
        kivo::readPacket(loose, bytes);
    } catch (const kivo::EngineError&) {
        return 0;
    }
    const std::string once = kivo::writePacket(loose);
    kivo::Dataset again("fuzz");
    kivo::readPacket(again, once);
    if (kivo::writePacket(again) != once) std::abort();

    // Into a catalogue table with its own columns, indexes and rules.
    auto records = kivo::catalogue::createDataset(kivo::catalogue::recordTable());
    try {
        kivo::readPacket(*records, bytes);
        for (records->first(); !records->eof(); records->next())
            (void)records->value("StatusText");
    } catch (const kivo::EngineError&) {
    }
    return 0;
}
