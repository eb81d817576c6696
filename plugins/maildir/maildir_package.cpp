/*
 * Registers one process-wide Maildir mail client with the host when the package unit runs. The
 * client fetches its settings and SMTP password through the host's settings service on each use,
 * so a host without that service yields the default settings and an empty password.
 */
#include "client/plugins/plugin_sdk.h"
#include "maildir_client.h"

namespace {

using namespace kivo;

plugin::ISettingsServices* settingsServices() {
    return plugin::query<plugin::ISettingsServices>(plugin::applicationServices(),
                                                    plugin::iid::settingsServices);
}

void registerMaildir() {
    static maildir::MaildirMailClient client(
        [] {
            plugin::ISettingsServices* settings = settingsServices();
            return settings ? maildir::readMaildirSettings(*settings) : maildir::defaultMaildirSettings();
        },
        [] {
            plugin::ISettingsServices* settings = settingsServices();
            return settings ? settings->readSecret(std::string(maildir::smtpSecretName)) : std::string();
        });
    plugin::IupfApplicationServices* services = plugin::applicationServices();
    // Without application services nothing is registered and GMime is not initialised, although
    // the static client has already been constructed.
    if (!services) return;
    maildir::initMime();
    services->registerPlugin(static_cast<plugin::IupfPlugin*>(&client));
    if (auto* modules = plugin::query<plugin::IModuleRegistry>(services, plugin::iid::moduleRegistry))
        modules->registerModule("Maildir", static_cast<plugin::IupfPlugin*>(&client));
}

} // namespace

KIVO_PLUGIN_PACKAGE(KIVO_PLUGIN_UNIT(maildir, registerMaildir))
