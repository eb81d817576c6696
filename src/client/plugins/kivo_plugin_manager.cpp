/*
 * Sets up the program's plug-ins and routes what they offer. The constructor registers a factory
 * for the services object and hooks command notifications. setupPlugIns configures and loads the
 * plug-ins. registerModule keeps the first module of each kind, and newCommand places each plug-in
 * command according to the kind of plug-in it came from.
 */
#include "client/plugins/kivo_plugin_manager.h"

#include "client/app/exception_monitor.h"
#include "client/app/format.h"
#include "client/app/language.h"
#include "client/app/settings_store.h"
#include "client/mail/mail_client.h"
#include "client/plugins/kivo_app_service.h"
#include "client/plugins/plugin_trust.h"

namespace kivo {

KivoPluginManager::KivoPluginManager(MailClient& mailClient, PluginHost& host, SettingsStore* settings,
                                     SecretStore* secrets)
    : mailClient_(mailClient), host_(host), settings_(settings), secrets_(secrets) {
    // The factory yields null unless the owner is this manager type, since the services need its
    // host, settings and secrets.
    registerServicesClass(servicesClass,
                          [](PluginManager& owner) -> std::unique_ptr<StandardApplicationServices> {
                              auto* kivo = dynamic_cast<KivoPluginManager*>(&owner);
                              if (!kivo) return nullptr;
                              return std::make_unique<KivoAppService>(*kivo);
                          });
    // Command notifications from the base manager are routed to newCommand.
    onNewCommand = [this](plugin::IupfPlugin* plugin, plugin::IupfCommand* command) {
        newCommand(plugin, command);
    };
}

std::vector<std::string> KivoPluginManager::defaultFolders(const std::string& programFolder,
                                                           const std::string& userDataFolder,
                                                           const SettingsStore* settings) {
    // Without a settings store the folder setting reads as empty.
    const std::string setting = settings ? settings->readText(settingsSection, pluginFolderKey, "") : "";
    // An empty user data folder passes an empty folder rather than "/plugins", which would name a
    // folder at the file system root.
    return plugin_trust::folders(programFolder, userDataFolder.empty() ? "" : userDataFolder + "/plugins",
                                 setting);
}

bool KivoPluginManager::setupPlugIns(const std::vector<std::string>& folders) {
    try {
        // The class name must be set before makeServices so that the factory registered in the
        // constructor builds the services; the fields below must be set before loadPlugins runs.
        appServicesClass = servicesClass;
        makeServices();
        extension = "so";
        pluginFolders = folders;
        withConfirm = false;
        loadPlugins();
        return true;
    } catch (const std::exception& error) {
        // The error text goes to the trace, and the caller gets false instead of the exception.
        trace(error.what());
        return false;
    }
}

void KivoPluginManager::registerModule(const std::string& name, plugin::Interface* object) {
    trace(formatMessage(std::string("Register Module: \"%s\""), name));
    // Only accepted objects reach registered_, so the list holds the taken modules alone.
    auto take = [&](const char* line) {
        registered_.emplace_back(name, object);
        trace(line);
    };
    // Kinds are tried in this order, and only the first free, matching kind takes the object: an
    // object that is both navigator and attachment viewer becomes the navigator unless one is
    // already held. object must not be null. The record-extension query runs in the last
    // condition's initialiser, before the taken check, whenever the earlier kinds did not match.
    if (!navigator_ && object->queryInterface(plugin::iid::navigator)) {
        navigator_ = object;
        take("Navigator PlugIn added.");
    } else if (!attachmentViewer_ && object->queryInterface(plugin::iid::attachmentViewer)) {
        attachmentViewer_ = object;
        take("AttachmentViewerPlugIn added.");
    } else if (!mailClient_.hasPlugin() && object->queryInterface(plugin::iid::mailClient)) {
        mailClient_.setPlugin(plugin::query<plugin::IMailClientPlugIn>(object, plugin::iid::mailClient));
        take("MailClient PlugIn added.");
    } else if (auto* recordExtension =
                   plugin::query<plugin::IRecordExtensionPlugIn>(object, plugin::iid::recordExtension);
               !recordExtension_ && recordExtension) {
        recordExtension_ = recordExtension;
        take("RecordExtension PlugIn added.");
    }
}

void KivoPluginManager::newCommand(plugin::IupfPlugin* plugin, plugin::IupfCommand* command) {
    // Calls with a null plug-in or a null command are ignored.
    if (!plugin || !command) return;
    // A main-window plug-in's command gets a main toolbar button, a navigator's gets a tree
    // toolbar button and an attachment viewer's only the menu entry; a command from any other kind
    // is not added.
    if (plugin->queryInterface(plugin::iid::mainWindow)) {
        statusInfo(tr(Msg::strrstrCommandFromMainPlugin));
        host_.addPluginCommand(*command, PluginHost::CommandButton::MainToolbar);
    } else if (plugin->queryInterface(plugin::iid::navigator)) {
        statusInfo(tr(Msg::strrstrCommandFromNavigatorPlugin));
        host_.addPluginCommand(*command, PluginHost::CommandButton::TreeToolbar);
    } else if (plugin->queryInterface(plugin::iid::attachmentViewer)) {
        statusInfo(tr(Msg::strrstrCommandFromAttmViewerPlugin));
        host_.addPluginCommand(*command, PluginHost::CommandButton::None);
    }
}

} // namespace kivo
