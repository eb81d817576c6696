/*
 * Supplies the objects that the test plug-in packages register. KindPlugin implements the mail
 * client, navigator and record extension interfaces at once, but hands out only the ones named in
 * its kinds, and it serves canned mail data. TestCommand reports its clicks through the main
 * services. registerWithCommand registers a plug-in with the application services, also with the
 * module registry when one answers, and ties a command to it.
 */
#pragma once

// Plug-in objects the test packages register: a mail client over mails held in memory, and commands.

#include "client/plugins/plugin_sdk.h"

#include <string>
#include <vector>

namespace test_plugins {

using namespace kivo::plugin;

// Answers the kinds it is made with.
class KindPlugin : public IupfPlugin,
                   public IMailClientPlugIn,
                   public INavigatorPlugIn,
                   public IRecordExtensionPlugIn {
public:
    // kinds_ keeps views, so the strings passed in must outlive the object.
    KindPlugin(std::string name, std::vector<std::string_view> kinds)
        : name_(std::move(name)), kinds_(std::move(kinds)) {}

    // iid::plugin is always answered, and any other id only when it is listed in the kinds. Each
    // cast gives the address of that base, and the bases' addresses differ. Empty kinds answer
    // iid::plugin alone, and an unlisted id gives nullptr.
    void* queryInterface(std::string_view id) override {
        if (id == iid::plugin) return static_cast<IupfPlugin*>(this);
        for (std::string_view kind : kinds_) {
            if (kind != id) continue;
            if (id == iid::mailClient) return static_cast<IMailClientPlugIn*>(this);
            if (id == iid::navigator) return static_cast<INavigatorPlugIn*>(this);
            if (id == iid::recordExtension) return static_cast<IRecordExtensionPlugIn*>(this);
            return static_cast<IupfPlugin*>(this); // a marker kind (main window, attachment viewer)
        }
        return nullptr;
    }

    std::string name() override { return name_; }
    void connect() override { connected_ = true; }
    void disconnect() override { connected_ = false; }
    bool isConnected() override { return connected_; }
    std::vector<std::string> listFolder(int) override {
        // Gives one list line whatever the folder: number, date and time, sender, recipients,
        // subject, attachment count and auxiliary text, split by bars.
        return {"1|2026-12-01 10:00:00|a@x|b@y|from " + name_ + "|0|m1"};
    }
    // Echoes the number and ignores the auxiliary text.
    MailItemData getMail(std::uint32_t number, const std::string&) override {
        MailItemData mail;
        mail.mailNumber = number;
        mail.subject = "from " + name_;
        mail.body = {"body of " + name_};
        return mail;
    }
    void send(const MailItemData&) override {}
    void store(const MailItemData&, int) override {}
    bool saveAttachment(std::uint32_t, const std::string&, const std::string&, const std::string&) override {
        return false;
    }
    std::vector<std::string> addressBook(const std::string&) override { return {}; }
    void selectFolder(const std::string&, const std::string&) override {}

    // The record extension adds a field and shows it in the grid.
    void start(kivo::Dataset*) override {
        // Does nothing when no record services answer.
        if (auto* records = query<IRecordServices>(applicationServices(), iid::recordServices)) {
            records->addFieldsToCdsRecord({{"EXT_SCORE", FieldDefinition::Type::Integer, 0, "Score"}});
            records->addColumnsToDbgRecord({{"EXT_SCORE", FieldDefinition::Type::Integer, 0, "Score"}}, 1);
        }
    }

private:
    std::string name_;
    std::vector<std::string_view> kinds_;
    bool connected_ = false;
};

class TestCommand : public IupfCommand {
public:
    explicit TestCommand(std::string caption) : caption_(std::move(caption)) {}
    void* queryInterface(std::string_view) override { return nullptr; }
    std::string bitmap() override { return {}; }
    std::string caption() override { return caption_; }
    std::string hint() override { return caption_ + " hint"; }
    // Stays silent when no main services answer.
    void click(void*) override {
        if (auto* main = query<IMainServices>(applicationServices(), iid::mainServices))
            main->reportMessage(caption_ + " clicked in " + main->catalogueName(), 0);
    }
    void addItem(const std::string& objectName) override { items.push_back(objectName); }
    std::vector<std::string> items;

private:
    std::string caption_;
};

// Registers the object as a plug-in and a module, and a command for it.
inline void registerWithCommand(KindPlugin& plugin, TestCommand& command, const char* moduleName) {
    // Uses an explicit IupfPlugin pointer, as the object has several bases.
    IupfPlugin* asPlugin = &plugin;
    applicationServices()->registerPlugin(asPlugin);
    if (auto* registry = query<IModuleRegistry>(applicationServices(), iid::moduleRegistry))
        registry->registerModule(moduleName, asPlugin);
    applicationServices()->registerCommand(&plugin, &command);
}

} // namespace test_plugins
