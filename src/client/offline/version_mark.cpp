/*
 * Writes and reads the version mark stream of a private file and decides which recorded versions
 * the program accepts. write lays out the record fields in a fixed order with the version first,
 * and read decodes only that leading number.
 */
#include "client/offline/version_mark.h"

#include "client/offline/installation.h"
#include "client/offline/record_bytes.h"
#include "client/offline/storage.h"
#include "common/catalogue_schema.h"
#include "common/value.h"

namespace kivo::version_mark {
namespace {

StorageMode writing() {
    StorageMode mode;
    // Write access with create gives mode value 1 + 16 + 0x1000, so an existing mark is replaced.
    mode.access = StorageAccess::Write;
    mode.create = true;
    return mode;
}

StorageMode reading() {
    StorageMode mode;
    mode.access = StorageAccess::Read;
    // Readers deny others writing while they read, giving mode value 0 + 2 * 16 = 32.
    mode.share = StorageShare::DenyWrite;
    return mode;
}

} // namespace

double timeNow() {
    // Day 0 of the mark's calendar is 30 December 1899.
    static const auto daysBefore1970 = static_cast<double>(-datetime::daysFromCivil(1899, 12, 30));
    // Milliseconds become fractional days, so an instant half a day past midnight adds 0.5 to the
    // whole day count.
    return static_cast<double>(datetime::now()) / static_cast<double>(datetime::msPerDay) + daysBefore1970;
}

void write(Storage& root) {
    write(root, catalogue::productVersionOfThisProgram());
}

void write(Storage& root, std::int64_t version) {
    RecordWriter w;
    w.u64(static_cast<std::uint64_t>(version));
    w.f64(timeNow());
    w.text(installationName());
    // The zero and the empty text complete the layout; read decodes only the leading u64.
    w.u32(0);
    w.text("");
    root.openStream(streamName, writing())->writeAll(w.take());
}

std::int64_t read(Storage& root) {
    std::string bytes;
    try {
        if (!root.hasStream(streamName)) return none;
        bytes = root.openStream(streamName, reading())->readAll();
    } catch (const ECompDocError&) {
        return none;
    }
    const auto version = RecordReader(bytes).u64();
    // Fewer bytes than one u64 give no value, and so none.
    return version ? static_cast<std::int64_t>(*version) : none;
}

bool accepted(std::int64_t version) {
    // Example: 0x0000000100020033 has high half 1 (minor 1), release 2 and build 0x33 = 51, so
    // build > 50 accepts it; none (-1) has high half -1 and is refused.
    const auto high = static_cast<std::int32_t>(static_cast<std::uint64_t>(version) >> 32);
    if (high < 0) return false;
    const auto low = static_cast<std::uint32_t>(version);
    const int minor = high & 0xFF;
    const int release = static_cast<int>((low >> 16) & 0xFF);
    const int build = static_cast<int>(low & 0xFF);
    if (minor == 1) return release > 2 || build > 50;
    if (minor == 2) return release > 0 || build > 49;
    return false;
}

} // namespace kivo::version_mark
