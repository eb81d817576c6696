/*
 * Starts libgsf once for the program and sends its log messages, and those of its XML domain, to
 * the trace, counting warnings per thread so that a reader can tell whether its own work logged
 * any.
 */
#include "client/attachments/gsf_library.h"

#include "client/app/exception_monitor.h"

#include <gsf/gsf-utils.h>
#include <mutex>
#include <string>

namespace kivo::gsf_library {
namespace {

// Per thread, so reads running on other threads cannot change the count a reader compares.
thread_local unsigned complaintCount = 0;

void forwardLibraryMessage(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
    if (level & (G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) ++complaintCount;
    trace(std::string(domain ? domain : "libgsf") + ": " + (message ? message : ""));
}

} // namespace

void start() {
    static std::once_flag once;
    std::call_once(once, [] {
        gsf_init();
        // Every level but G_LOG_LEVEL_ERROR is routed here; error messages keep GLib's default
        // handling.
        const auto levels = static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK & ~G_LOG_LEVEL_ERROR);
        for (const char* domain : {"libgsf", "libgsf:msole", "libgsf:zip", "XML"})
            g_log_set_handler(domain, levels, forwardLibraryMessage, nullptr);
    });
}

unsigned complaints() {
    return complaintCount;
}

} // namespace kivo::gsf_library
