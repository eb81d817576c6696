/*
 * Test plug-in package with one unit, which registers a plug-in "MailA" answering the mail client
 * and main window kinds, with one command.
 */
#include "test_plugin_objects.h"

namespace {
void registerMailA() {
    static test_plugins::KindPlugin plugin("MailA",
                                           {kivo::plugin::iid::mailClient, kivo::plugin::iid::mainWindow});
    static test_plugins::TestCommand command("Mail A command");
    test_plugins::registerWithCommand(plugin, command, "MailA");
}
} // namespace

KIVO_PLUGIN_PACKAGE(KIVO_PLUGIN_UNIT(maila, registerMailA))
