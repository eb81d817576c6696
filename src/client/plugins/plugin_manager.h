#pragma once

#include "client/plugins/plugin_api.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kivo {

class PluginManager;

// The application services object every services class derives from: registers plug-in objects and
// passes their commands to the manager.
class StandardApplicationServices : public plugin::IupfApplicationServices {
public:
    explicit StandardApplicationServices(PluginManager& owner) : owner_(owner) {}
    void* queryInterface(std::string_view id) override;
    void registerPlugin(plugin::Interface* instance) override;
    void registerCommand(plugin::IupfPlugin* plugin, plugin::IupfCommand* command) override;

protected:
    PluginManager& owner() { return owner_; }

private:
    PluginManager& owner_;
};

// Loads plug-in packages (shared libraries) from its folders and calls the registration procedure of
// each unit a package lists. Packages stay loaded for the rest of the run.
class PluginManager {
public:
    using ServicesFactory = std::function<std::unique_ptr<StandardApplicationServices>(PluginManager&)>;
    static constexpr const char* version = "6.0";
    static constexpr const char* standardServicesClass = "StandardApplicationServices";

    PluginManager();
    virtual ~PluginManager();
    PluginManager(const PluginManager&) = delete;
    PluginManager& operator=(const PluginManager&) = delete;

    // Services classes by name; the standard one is always there.
    static void registerServicesClass(const std::string& name, ServicesFactory factory);

    // Folders searched for packages, in order (see plugin_trust::folders).
    std::vector<std::string> pluginFolders;
    bool withConfirm = false;
    std::string extension = "so";
    std::string appServicesClass = standardServicesClass;

    std::function<void(const std::string& path, bool& allowLoad)> onBeforePackageLoaded;
    std::function<void(const std::string& path)> onAfterPackageLoaded;
    std::function<void(const std::string& fileName)> onPackageUnloaded;
    std::function<void(plugin::IupfPlugin*)> onPluginRegistered;
    std::function<void(plugin::IupfPlugin*)> onPluginUnRegistered;
    std::function<void(plugin::IupfPlugin*, plugin::IupfCommand*)> onNewCommand;
    // A package that could not be loaded (a message box captioned "Error"); the scan goes on.
    std::function<void(const std::string& message)> onLoadError;
    // With withConfirm: whether to load the file.
    std::function<bool(const std::string& path)> confirmLoad;

    // Makes the services object of appServicesClass; throws std::runtime_error when there is none.
    void makeServices();
    StandardApplicationServices* appServices() { return services_.get(); }

    // Loads every package of every folder (files "*.<extension>", in name order).
    void loadPlugins();
    // Loads one package; false (with onLoadError) when it is refused or cannot be loaded.
    bool loadPackage(const std::string& path);

    struct Module {
        std::string fileName;
        void* handle;
    };
    const std::vector<Module>& modules() const { return modules_; }
    const std::vector<plugin::IupfPlugin*>& plugins() const { return plugins_; }
    void addPlugin(plugin::IupfPlugin* plugin);

private:
    static std::map<std::string, ServicesFactory>& servicesClasses();
    std::unique_ptr<StandardApplicationServices> services_;
    std::vector<Module> modules_;
    std::vector<plugin::IupfPlugin*> plugins_;
};

} // namespace kivo
