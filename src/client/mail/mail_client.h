#pragma once

#include "client/plugins/plugin_api.h"

#include <string>
#include <vector>

namespace kivo {

// The connector to the mail system: forwards to the mail-client plug-in, and does nothing (answers false,
// nothing, or the name "unkown") while none is registered.
class MailClient {
public:
    void setPlugin(plugin::IMailClientPlugIn* plugin) { plugin_ = plugin; }
    bool hasPlugin() const { return plugin_ != nullptr; }

    std::string name();
    // Plug-in errors while connecting leave the client disconnected (and are traced).
    void connect();
    void disconnect();
    bool isConnected();
    std::vector<std::string> listFolder(int kind);
    plugin::MailItemData getMail(std::uint32_t number, const std::string& aux);
    // Errors of the mail system reach the caller as plugin::MailError.
    void send(const plugin::MailItemData& mail);
    void store(const plugin::MailItemData& mail, int kind);
    bool saveAttachment(std::uint32_t number, const std::string& aux, const std::string& targetPath,
                        const std::string& attachmentName);
    std::vector<std::string> addressBook(const std::string& filter);
    void selectFolder(const std::string& entryId, const std::string& storeId);

    // Whether an import may make new records (not in the catalogue list).
    bool allowNew = true;
    // The folders the import window offers to detach attachments to.
    std::vector<std::string> detachFolders;

private:
    plugin::IMailClientPlugIn* plugin_ = nullptr;
};

} // namespace kivo
