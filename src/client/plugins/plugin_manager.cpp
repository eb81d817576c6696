/*
 * Loads plug-in packages (shared libraries) and connects them to one application services object.
 * loadPlugins walks the folders and hands each matching file to loadPackage. loadPackage runs its
 * checks (the hook, the confirmation, the trust check, the duplicate name), makes the services
 * object on first need, opens the library, resolves its four C entry points and checks the ABI. It
 * then attaches the services object and calls each unit's registration procedure. Those procedures
 * call back into registerPlugin and registerCommand, which forward to addPlugin and onNewCommand.
 * Services classes come from a static name-to-factory map with the standard class already in it.
 */
#include "client/plugins/plugin_manager.h"

#include "client/app/exception_monitor.h"
#include "client/app/format.h"
#include "client/app/language.h"
#include "client/plugins/plugin_sdk.h"
#include "client/plugins/plugin_trust.h"

#include <algorithm>
#include <dlfcn.h>
#include <filesystem>
#include <stdexcept>

namespace kivo {

void* StandardApplicationServices::queryInterface(std::string_view id) {
    // Both identifiers return the same object, so a package asking by either one gets the same
    // services.
    if (id == plugin::iid::applicationServices || id == plugin::iid::applicationServicesAlias)
        return static_cast<plugin::IupfApplicationServices*>(this);
    return nullptr;
}

void StandardApplicationServices::registerPlugin(plugin::Interface* instance) {
    // query also gives nullptr for a null instance, so registering nullptr throws the same error.
    auto* asPlugin = plugin::query<plugin::IupfPlugin>(instance, plugin::iid::plugin);
    if (!asPlugin) throw std::runtime_error(tr(Msg::strrstrNotAPlugin));
    owner_.addPlugin(asPlugin);
}

void StandardApplicationServices::registerCommand(plugin::IupfPlugin* plugin, plugin::IupfCommand* command) {
    // A null command is dropped, and without an onNewCommand handler every command is ignored.
    if (command && owner_.onNewCommand) owner_.onNewCommand(plugin, command);
}

std::map<std::string, PluginManager::ServicesFactory>& PluginManager::servicesClasses() {
    // A function-local static is built on first use, so a registerServicesClass call from another
    // file's static initializer still finds the map ready.
    static std::map<std::string, ServicesFactory> classes{
        {standardServicesClass,
         [](PluginManager& owner) { return std::make_unique<StandardApplicationServices>(owner); }}};
    return classes;
}

void PluginManager::registerServicesClass(const std::string& name, ServicesFactory factory) {
    // A name already present is replaced, including the standard class.
    servicesClasses()[name] = std::move(factory);
}

PluginManager::PluginManager() = default;

// Packages are never unloaded: objects and commands they registered may be in use until the end.
PluginManager::~PluginManager() = default;

void PluginManager::makeServices() {
    const auto found = servicesClasses().find(appServicesClass);
    if (found == servicesClasses().end()) throw std::runtime_error(tr(Msg::strrstrServicesClassNotFound));
    auto services = found->second(*this);
    // services_ is only set once both checks pass; on a throw any earlier services object stays.
    if (!services || !services->queryInterface(plugin::iid::applicationServices))
        throw std::runtime_error(tr(Msg::strrstrServicesNotApplicationServices));
    services_ = std::move(services);
}

void PluginManager::addPlugin(plugin::IupfPlugin* plugin) {
    // No duplicate check: a plug-in registered twice appears twice and is announced twice.
    plugins_.push_back(plugin);
    if (onPluginRegistered) onPluginRegistered(plugin);
}

void PluginManager::loadPlugins() {
    for (const std::string& folder : pluginFolders) {
        std::error_code error;
        std::vector<std::string> files;
        // The error_code form makes a folder that cannot be opened give no entries instead of
        // throwing.
        for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
            std::error_code typeError;
            // extension() takes only the last suffix: with "so", "mail.so" is taken but
            // "mail.so.1" (extension ".1") is not.
            if (entry.is_regular_file(typeError) && entry.path().extension() == "." + extension)
                files.push_back(entry.path().string());
        }
        std::sort(files.begin(), files.end());
        for (const std::string& file : files)
            loadPackage(file);
    }
}

bool PluginManager::loadPackage(const std::string& path) {
    const std::string fileName = std::filesystem::path(path).filename().string();
    auto fail = [&](const std::string& reason) {
        if (onLoadError) onLoadError(formatMessage(tr(Msg::strrstrPluginNotLoaded), fileName, reason));
        return false;
    };
    bool allow = true;
    // The hook can veto silently, without onLoadError.
    if (onBeforePackageLoaded) onBeforePackageLoaded(path, allow);
    if (!allow) return false;
    // Confirmation is asked only when withConfirm is set and a confirmLoad handler exists.
    if (withConfirm && confirmLoad && !confirmLoad(path)) return false;
    // The trust check comes before dlopen, because dlopen already runs the library's initialisers.
    if (const std::string reason = plugin_trust::refusal(path); !reason.empty()) return fail(reason);
    // The first folder's package of a name wins: a user's copy of a packaged plug-in is not loaded twice.
    if (std::any_of(modules_.begin(), modules_.end(),
                    [&](const Module& m) { return m.fileName == fileName; })) {
        trace(formatMessage(tr(Msg::strrstrPluginNotLoaded), fileName, tr(Msg::strrstrPluginAlreadyLoaded)));
        return false;
    }
    // The services object is made lazily by the first package that passes the checks; makeServices
    // may throw out of here.
    if (!services_) makeServices();

    // RTLD_NOW resolves every symbol now, so a package with unresolved symbols fails here and not
    // later in a call.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        return fail(why ? why : tr(Msg::strrstrNotAKivoPlugin));
    }
    const auto abi = reinterpret_cast<KivoPackageAbiFn>(::dlsym(handle, "kivo_package_abi"));
    const auto units = reinterpret_cast<KivoPackageUnitsFn>(::dlsym(handle, "kivo_package_units"));
    const auto lookup = reinterpret_cast<KivoPackageExportFn>(::dlsym(handle, "kivo_package_export"));
    const auto attach = reinterpret_cast<KivoPackageAttachFn>(::dlsym(handle, "kivo_package_attach"));
    // All four entry points are required; a library lacking any is closed again.
    if (!abi || !units || !lookup || !attach) {
        ::dlclose(handle);
        return fail(tr(Msg::strrstrNotAKivoPlugin));
    }
    if (abi() != plugin::packageAbi) {
        ::dlclose(handle);
        return fail(tr(Msg::strrstrPluginWrongVersion));
    }
    // Attach comes first, so registration procedures find the services through
    // plugin::applicationServices().
    attach(services_.get());
    // The unit list ends with a null pointer; a null list means no units.
    for (const char* const* unit = units(); unit && *unit; ++unit) {
        const auto procedure =
            reinterpret_cast<plugin::RegisterProcedure>(lookup(plugin::registerProcedureName(*unit).c_str()));
        if (!procedure) continue;
        try {
            procedure();
        } catch (...) {
            // A failing registration procedure is ignored: the package counts as loaded.
        }
    }
    // Recorded only here, so a refused or failed file can be tried again under the same name.
    modules_.push_back({fileName, handle});
    if (onAfterPackageLoaded) onAfterPackageLoaded(path);
    return true;
}

} // namespace kivo
