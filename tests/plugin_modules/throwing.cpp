#include "test_plugin_objects.h"

#include <stdexcept>

// Two units: the first one's registration fails, the second registers a record extension, and a plain
// object that is no plug-in is refused.
namespace {
void registerBroken() {
    throw std::runtime_error("broken unit");
}

void registerExtension() {
    static test_plugins::KindPlugin plugin("Extension", {kivo::plugin::iid::recordExtension});
    static test_plugins::TestCommand command("Kindless command");
    static test_plugins::TestCommand notAPlugin("not a plug-in");
    try {
        kivo::plugin::applicationServices()->registerPlugin(&notAPlugin);
    } catch (const std::runtime_error& error) {
        if (auto* main = kivo::plugin::query<kivo::plugin::IMainServices>(kivo::plugin::applicationServices(),
                                                                          kivo::plugin::iid::mainServices))
            main->reportMessage(error.what(), 1);
    }
    test_plugins::registerWithCommand(plugin, command, "Extension");
}
} // namespace

KIVO_PLUGIN_PACKAGE(KIVO_PLUGIN_UNIT(broken, registerBroken), KIVO_PLUGIN_UNIT(extension, registerExtension))
