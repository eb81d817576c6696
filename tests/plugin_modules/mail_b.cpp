/*
 * Test plug-in package with one unit, which registers "MailB" as a mail client only, with one
 * command.
 */
#include "test_plugin_objects.h"

namespace {
void registerMailB() {
    static test_plugins::KindPlugin plugin("MailB", {kivo::plugin::iid::mailClient});
    static test_plugins::TestCommand command("Mail B command");
    test_plugins::registerWithCommand(plugin, command, "MailB");
}
} // namespace

KIVO_PLUGIN_PACKAGE(KIVO_PLUGIN_UNIT(mailb, registerMailB))
