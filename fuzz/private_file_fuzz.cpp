// libFuzzer target for reading private catalogue files: the input, written as a file, is loaded into the
// private tables; the password of a protected file is never given. Loading answers with its errors
// (EKivoError, or false after an error box) and never crashes; what loads saves to a file that loads again
// to the same rows.
#include "client/app/kivo_exceptions.h"
#include "client/offline/kivo_lock.h"
#include "client/offline/password_prompt.h"
#include "client/offline/private_file.h"
#include "client/offline/private_tables.h"
#include "common/packet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

struct CancellingPrompt : kivo::PasswordPrompt {
    bool askPassword(const kivo::KivoLock&) override { return false; }
};

std::string contentOf(const kivo::PrivateTables& t) {
    kivo::PacketOptions options;
    options.includeChangeLog = false;
    options.includeClientOnly = false;
    std::string all;
    for (const kivo::Dataset* ds : {t.cdsRecordP.get(), t.cdsTreeP.get(), t.cdsAttachmentP.get(),
                                    t.cdsAttachP.get(), t.cdsStatusP.get()})
        all += kivo::writePacket(*ds, options);
    return all;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::filesystem::path dir = [] {
        auto d = std::filesystem::temp_directory_path() / ("kivo-private-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(d);
        return d;
    }();
    const std::string input = (dir / "input.KDB").string();
    std::ofstream(input, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

    CancellingPrompt prompt;
    kivo::PrivateTables tables;
    bool loaded = false;
    try {
        loaded = kivo::PrivateCatalogueFile(tables, prompt).loadPrivateFile(input);
    } catch (const kivo::EKivoError&) {
    }
    if (!loaded) return 0;

    const std::string saved = (dir / "saved.KDB").string();
    kivo::PrivateCatalogueFile(tables, prompt).savePrivateFile(saved);
    kivo::PrivateTables again;
    if (!kivo::PrivateCatalogueFile(again, prompt).loadPrivateFile(saved)) std::abort();
    if (contentOf(again) != contentOf(tables)) std::abort();
    return 0;
}
