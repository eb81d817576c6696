/*
 * Wraps an optional mail-client plug-in pointer so callers need not check it: each method answers
 * an empty value when no plug-in is set. connect, getMail and saveAttachment also catch
 * std::exception from the plug-in, trace it, and return that empty value. The other calls let the
 * plug-in's exceptions reach the caller.
 */
#include "client/mail/mail_client.h"

#include "client/app/exception_monitor.h"

#include <exception>

namespace kivo {

std::string MailClient::name() {
    return plugin_ ? plugin_->name() : "unkown";
}

void MailClient::connect() {
    if (!plugin_) return;
    try {
        plugin_->connect();
    } catch (const std::exception& error) {
        trace(std::string("Mail client: ") + error.what());
    }
}

void MailClient::disconnect() {
    if (plugin_) plugin_->disconnect();
}

bool MailClient::isConnected() {
    return plugin_ && plugin_->isConnected();
}

std::vector<std::string> MailClient::listFolder(int kind) {
    return plugin_ ? plugin_->listFolder(kind) : std::vector<std::string>{};
}

// A failed read gives a default-built MailItemData, the same as having no plug-in.
plugin::MailItemData MailClient::getMail(std::uint32_t number, const std::string& aux) {
    if (!plugin_) return {};
    try {
        return plugin_->getMail(number, aux);
    } catch (const std::exception& error) {
        trace(std::string("Mail client: ") + error.what());
        return {};
    }
}

void MailClient::send(const plugin::MailItemData& mail) {
    if (plugin_) plugin_->send(mail);
}

void MailClient::store(const plugin::MailItemData& mail, int kind) {
    if (plugin_) plugin_->store(mail, kind);
}

// false both without a plug-in and when the plug-in throws.
bool MailClient::saveAttachment(std::uint32_t number, const std::string& aux, const std::string& targetPath,
                                const std::string& attachmentName) {
    if (!plugin_) return false;
    try {
        return plugin_->saveAttachment(number, aux, targetPath, attachmentName);
    } catch (const std::exception& error) {
        trace(std::string("Mail client: ") + error.what());
        return false;
    }
}

// Exceptions from the plug-in are not caught here; AddressBook::load catches them.
std::vector<std::string> MailClient::addressBook(const std::string& filter) {
    return plugin_ ? plugin_->addressBook(filter) : std::vector<std::string>{};
}

void MailClient::selectFolder(const std::string& entryId, const std::string& storeId) {
    if (plugin_) plugin_->selectFolder(entryId, storeId);
}

} // namespace kivo
