/*
 * Test plug-in package with one unit, which registers "NavMail" answering both the navigator and
 * mail client kinds, with one command.
 */
#include "test_plugin_objects.h"

namespace {
void registerNavigator() {
    static test_plugins::KindPlugin plugin("NavMail",
                                           {kivo::plugin::iid::navigator, kivo::plugin::iid::mailClient});
    static test_plugins::TestCommand command("Navigator command");
    test_plugins::registerWithCommand(plugin, command, "NavMail");
}
} // namespace

KIVO_PLUGIN_PACKAGE(KIVO_PLUGIN_UNIT(navmail, registerNavigator))
