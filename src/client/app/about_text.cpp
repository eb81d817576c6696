/*
 * Builds the version line and the HTML of the About text. The client version, build kind, compile
 * date and library versions come from macros and sqlite3_libversion. The server's version string
 * is escaped before it goes into the markup. A fixed table lists each linked library with its
 * licence as rows of an HTML table.
 */
#include "client/app/about_text.h"

#include "version.h"

#include <QtGlobal>
#include <sqlite3.h>

namespace kivo {

namespace {

struct Library {
    const char* name;
    const char* licence;
};
// What the client links or ships, with the licence it comes under.
constexpr Library libraries[] = {
    {"Qt 6 (Core, Gui, Widgets, Network)", "GNU LGPL 3"},
    {"QtKeychain", "BSD 3-Clause"},
    {"SQLite", "public domain"},
    {"libcurl", "curl licence (MIT-style)"},
    {"OpenSSL 3", "Apache 2.0"},
    {"libsodium", "ISC"},
    {"libgsf", "GNU LGPL 2.1"},
    {"zlib", "zlib licence"},
    {"xxHash", "BSD 2-Clause"},
    {"Breeze icons", "GNU LGPL 3"},
};

// NDEBUG alone decides the kind, so a build with assertions enabled reports "debug".
const char* buildKind() {
#ifdef NDEBUG
    return "release";
#else
    return "debug";
#endif
}

// Replaces '<', '>' and '&' with entities so the server string shows as text inside the paragraph.
std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '&')
            out += "&amp;";
        else
            out += c;
    }
    return out;
}

} // namespace

std::string versionLine() {
    return std::string("kivo ") + KIVO_VERSION_STRING + " (" + buildKind() + " build, Qt " + QT_VERSION_STR +
           ")";
}

std::string aboutHtml(Language language, const std::string& serverVersion) {
    const bool german = language == Language::German;
    std::string html = "<h3>KIVO! Team Client</h3>";
    html += std::string("<p>") + (german ? "Version " : "Version ") + KIVO_VERSION_STRING + "<br>" +
            (german ? "Build: " : "Build: ") + buildKind() + ", " + __DATE__ + ", Qt " + QT_VERSION_STR +
            ", SQLite " + sqlite3_libversion() + "<br>";
    html += german ? "Server: " : "Server: ";
    // An empty server version is shown as not connected, in the chosen language.
    html += serverVersion.empty() ? (german ? "nicht verbunden" : "not connected")
                                  : "KIVO! Server " + escaped(serverVersion);
    html += "</p>";
    html += german ? "<p>Gebaut mit diesen Bibliotheken:</p>" : "<p>Built with these libraries:</p>";
    html += "<table>";
    for (const Library& library : libraries)
        html +=
            std::string("<tr><td>") + library.name + "</td><td>&nbsp;&nbsp;" + library.licence + "</td></tr>";
    html += "</table>";
    return html;
}

} // namespace kivo
