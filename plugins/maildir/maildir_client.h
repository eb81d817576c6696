#pragma once

#include "client/plugins/plugin_api.h"
#include "maildir_settings.h"
#include "maildir_store.h"
#include "mime_message.h"

#include <functional>
#include <optional>

namespace kivo::maildir {

// The mail client of a local Maildir++ store: the inbox (with the mails of an mbox file, read-only), the
// sent and drafts folders; mails go out over SMTP, the address book is a folder of vCards.
class MaildirMailClient final : public plugin::IupfPlugin, public plugin::IMailClientPlugIn {
public:
    using SettingsReader = std::function<MaildirSettings()>;
    using SecretReader = std::function<std::string()>;

    // The settings are read at every connect(), the SMTP password only when a mail is sent.
    MaildirMailClient(SettingsReader settings, SecretReader smtpPassword);
    explicit MaildirMailClient(MaildirSettings settings);

    void* queryInterface(std::string_view id) override;

    std::string name() override;
    void connect() override;
    void disconnect() override;
    bool isConnected() override;
    std::vector<std::string> listFolder(int kind) override;
    plugin::MailItemData getMail(std::uint32_t number, const std::string& aux) override;
    void send(const plugin::MailItemData& mail) override;
    void store(const plugin::MailItemData& mail, int kind) override;
    bool saveAttachment(std::uint32_t number, const std::string& aux, const std::string& targetPath,
                        const std::string& attachmentName) override;
    std::vector<std::string> addressBook(const std::string& filter) override;
    // selectFolder(path, "maildir") reads the mails of another Maildir folder (mails dropped on the
    // program) instead of the inbox, until selectFolder("", "") goes back; sent copies and drafts stay in
    // the store of the settings.
    static constexpr const char* selectedMaildirKind = "maildir";
    void selectFolder(const std::string& entryId, const std::string& storeId) override;

private:
    SettingsReader readSettings_;
    SecretReader readPassword_;
    MaildirSettings settings_;
    std::optional<MaildirStore> store_;
    std::optional<MaildirStore> selected_;

    MaildirStore& openStore();
    // Where mails are read: the selected folder, or the store of the settings.
    MaildirStore& readStore();
    MessagePtr openMail(const std::string& aux);
    void listMbox(std::vector<std::string>& lines);
    std::string storeMail(GMimeMessage* message, int kind);
};

} // namespace kivo::maildir
