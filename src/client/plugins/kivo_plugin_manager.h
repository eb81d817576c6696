#pragma once

#include "client/plugins/plugin_manager.h"

#include <string>
#include <utility>
#include <vector>

namespace kivo {

class DmBaseKivo;
class MailClient;
class SecretStore;
class SettingsStore;

// What the plug-in services need of the main window.
class PluginHost {
public:
    virtual ~PluginHost() = default;
    virtual DmBaseKivo* data() = 0;
    virtual std::string catalogueName() = 0;
    // The record grid shows columns for the fields, from the position on.
    virtual void addRecordGridColumns(const std::vector<plugin::FieldDefinition>& fields, int position) = 0;
    virtual void* itemTree() = 0;
    virtual int selectedNodeIndex() = 0;
    virtual void selectNode(int absoluteIndex) = 0;
    // A plug-in command becomes a menu entry of "PlugIns" and, for some kinds, a toolbar button.
    enum class CommandButton { None, MainToolbar, TreeToolbar };
    virtual void addPluginCommand(plugin::IupfCommand& command, CommandButton button) = 0;
};

// The plug-in manager of the program: keeps the first plug-in of each kind, places commands by their
// plug-in's kind and hands the mail-client plug-in to the mail client.
class KivoPluginManager : public PluginManager {
public:
    static constexpr const char* servicesClass = "KivoAppService";
    static constexpr const char* pluginFolderKey = "PluginFolder";
    static constexpr const char* settingsSection = "PlugIns";

    KivoPluginManager(MailClient& mailClient, PluginHost& host, SettingsStore* settings,
                      SecretStore* secrets);

    // Makes the services object, sets the folders and loads every plug-in. Errors end the set-up with
    // false; the program goes on without (further) plug-ins.
    bool setupPlugIns(const std::vector<std::string>& folders);
    // The folders plug-ins are loaded from: the program's plug-in folder, "plugins" in the user's data
    // folder and the "PluginFolder" setting (section "PlugIns").
    static std::vector<std::string> defaultFolders(const std::string& programFolder,
                                                   const std::string& userDataFolder,
                                                   const SettingsStore* settings);

    plugin::Interface* navigator() const { return navigator_; }
    plugin::Interface* attachmentViewer() const { return attachmentViewer_; }
    plugin::IRecordExtensionPlugIn* recordExtension() const { return recordExtension_; }
    const std::vector<std::pair<std::string, plugin::Interface*>>& registeredModules() const {
        return registered_;
    }

    // Takes the object as the first plug-in of its kind (navigator, attachment viewer, mail client,
    // record extension); ignored when it fits none or its kind is taken.
    void registerModule(const std::string& name, plugin::Interface* object);
    void newCommand(plugin::IupfPlugin* plugin, plugin::IupfCommand* command);

    MailClient& mailClient() { return mailClient_; }
    PluginHost& host() { return host_; }
    SettingsStore* settings() { return settings_; }
    SecretStore* secrets() { return secrets_; }

private:
    MailClient& mailClient_;
    PluginHost& host_;
    SettingsStore* settings_;
    SecretStore* secrets_;
    plugin::Interface* navigator_ = nullptr;
    plugin::Interface* attachmentViewer_ = nullptr;
    plugin::IRecordExtensionPlugIn* recordExtension_ = nullptr;
    std::vector<std::pair<std::string, plugin::Interface*>> registered_;
};

} // namespace kivo
