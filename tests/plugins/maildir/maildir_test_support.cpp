#include "maildir_test_support.h"

#include "maildir/maildir_client.h"

namespace kivo::testing {

std::unique_ptr<plugin::IMailClientPlugIn> maildirClientFor(const std::filesystem::path& store) {
    maildir::MaildirSettings settings;
    settings.maildirPath = store.string();
    return std::make_unique<maildir::MaildirMailClient>(settings);
}

} // namespace kivo::testing
