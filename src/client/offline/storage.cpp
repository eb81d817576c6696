/*
 * Default stream operations of the storage interface, built only from the stream's virtual read,
 * write, seek, size, setSize and flush calls, so a back end gets them without writing its own.
 */
#include "client/offline/storage.h"

namespace kivo {

std::uint64_t Storage::streamSize(const std::string& name) {
    // Opens read-only with exclusive share (mode value 0 + 1 * 16 = 16); the stream is closed when
    // the temporary is destroyed after size() returns.
    return openStream(name, StorageMode{StorageAccess::Read, StorageShare::Exclusive, false, false})->size();
}

std::string StorageStream::readAll() {
    seek(0, Origin::Begin);
    std::string bytes(static_cast<std::size_t>(size()), '\0');
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::size_t n = read(bytes.data() + at, bytes.size() - at);
        // A stream that ends early yields fewer bytes, and the resize below trims the buffer to
        // what was read.
        if (n == 0) break;
        at += n;
    }
    bytes.resize(at);
    return bytes;
}

void StorageStream::writeAll(std::string_view bytes) {
    seek(0, Origin::Begin);
    // Truncating first keeps old bytes beyond the new length from remaining.
    setSize(0);
    if (!bytes.empty() && write(bytes.data(), bytes.size()) != bytes.size())
        throw ECDStreamError(std::string(storage_text::streamCreateFailed) + ": the stream " + name() +
                             " took only part of its bytes");
    flush();
}

} // namespace kivo
