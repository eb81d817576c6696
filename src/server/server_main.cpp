// kivo-server: the application server on SQLite, on HTTP and optionally TCP, both optionally over TLS.
#include "server/net/http_listener.h"
#include "server/net/server_tls.h"
#include "server/net/tcp_listener.h"
#include "server/service/kvt_service.h"
#include "server/storage/sqlite_store.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <pthread.h>
#include <string>
#include <sys/resource.h>
#include <thread>

namespace {

// Printed to stdout for --help, and to stderr after an unknown option or a missing value.
constexpr const char* usage =
    "usage: kivo-server --db FILE [--port N] [--bind ADDRESS] [--tcp-port N]\n"
    "                   [--tls-cert FILE --tls-key FILE] [limits]\n"
    "  --db FILE        the database (make it with kivo-admin init)\n"
    "  --port N         the HTTP port, 0: any free port (default 8099)\n"
    "  --bind ADDRESS   the address both channels listen on (default 127.0.0.1)\n"
    "  --tcp-port N     also serve the TCP channel on this port, 0: any free port\n"
    "  --tls-cert FILE  the certificate (PEM, with its chain) for TLS on both channels\n"
    "  --tls-key FILE   the private key (PEM) of that certificate\n"
    "limits (see docs/server.md):\n"
    "  --http-connections N  HTTP connections served at once, one thread each (default 1024)\n"
    "  --tcp-connections N   TCP connections served at once, one thread each (default 64)\n"
    "  --per-source N        connections of one peer address on each channel (default 256)\n"
    "  --header-timeout S    seconds for an HTTP request's headers; its body must then come at\n"
    "                        64 KiB/s or faster (default 5)\n"
    "  --keep-alive S        seconds an idle HTTP connection is kept open (default 5)\n";

// The defaults match the usage text; perSource is copied into both channels' limits once parsing
// ends.
struct Options {
    std::string database;
    std::string bind = "127.0.0.1";
    int port = 8099;
    std::optional<int> tcpPort;
    std::string tlsCert, tlsKey;
    kivo::HttpLimits http;
    kivo::TcpLimits tcp;
    int perSource = 256;
};

// The numeric limits: each at least 1, at most 1000000.
const std::map<std::string, int Options::*> numberOptions = {
    {"--per-source", &Options::perSource},
};
// Options that set an HttpLimits member; --tcp-connections sets TcpLimits and is handled by name
// in parse.
const std::map<std::string, int kivo::HttpLimits::*> httpOptions = {
    {"--http-connections", &kivo::HttpLimits::maxConnections},
    {"--header-timeout", &kivo::HttpLimits::headerTimeoutSeconds},
    {"--keep-alive", &kivo::HttpLimits::keepAliveSeconds},
};

// At most seven digits keeps stoi within int, and leading zeros pass: "0064" gives 64, while "0"
// and "1000001" are refused.
std::optional<int> limitNumber(const std::string& text) {
    if (text.empty() || text.size() > 7 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const int n = std::stoi(text);
    return n >= 1 && n <= 1000000 ? std::optional<int>(n) : std::nullopt;
}

// Taken as given, unchecked; a repeated option overwrites the earlier value.
const std::map<std::string, std::string Options::*> textOptions = {
    {"--db", &Options::database},
    {"--bind", &Options::bind},
    {"--tls-cert", &Options::tlsCert},
    {"--tls-key", &Options::tlsKey},
};

// 0 passes (any free port); "65536" and "-1" are refused.
std::optional<int> portNumber(const std::string& text) {
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const int n = std::stoi(text);
    return n <= 65535 ? std::optional<int>(n) : std::nullopt;
}

// The options, or nothing after the usage or an error was printed (exitCode says which).
std::optional<Options> parse(int argc, char** argv, int& exitCode) {
    Options o;
    // Stays 1 unless --help is seen: every other early return is an error.
    exitCode = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help") {
            std::fputs(usage, stdout);
            exitCode = 0;
            return std::nullopt;
        }
        const auto text = textOptions.find(a);
        // Any option that takes a number from 1 to 1000000.
        const bool limit = numberOptions.count(a) || httpOptions.count(a) || a == "--tcp-connections";
        const bool known = text != textOptions.end() || limit || a == "--port" || a == "--tcp-port";
        // The next argument is taken as the value whatever it looks like: "--db --port" names a
        // database file "--port".
        if (!known || i + 1 >= argc) {
            std::fprintf(stderr, "kivo-server: %s '%s'\n%s",
                         known ? "a value is needed after" : "unknown option", a.c_str(), usage);
            return std::nullopt;
        }
        const std::string v = argv[++i];
        if (text != textOptions.end()) {
            o.*(text->second) = v;
            continue;
        }
        if (limit) {
            const auto n = limitNumber(v);
            if (!n) {
                std::fprintf(stderr, "kivo-server: %s needs a number from 1 to 1000000, not '%s'\n",
                             a.c_str(), v.c_str());
                return std::nullopt;
            }
            // The two tables share no name, so each limit sets exactly one field.
            if (numberOptions.count(a)) o.*(numberOptions.at(a)) = *n;
            if (httpOptions.count(a)) o.http.*(httpOptions.at(a)) = *n;
            if (a == "--tcp-connections") o.tcp.maxConnections = *n;
            continue;
        }
        // Only --port and --tcp-port get here.
        const auto port = portNumber(v);
        if (!port) {
            std::fprintf(stderr, "kivo-server: '%s' is not a port number\n", v.c_str());
            return std::nullopt;
        }
        if (a == "--port") {
            o.port = *port;
        } else {
            // --tcp-port: its presence alone turns on the TCP channel.
            o.tcpPort = *port;
        }
    }
    // Checked after the loop, so the options may come in any order.
    if (o.database.empty()) {
        std::fputs("kivo-server: --db FILE is needed (make it with kivo-admin init)\n", stderr);
        return std::nullopt;
    }
    // Both or neither: TLS needs the certificate and its key.
    if (o.tlsCert.empty() != o.tlsKey.empty()) {
        std::fputs("kivo-server: --tls-cert and --tls-key go together\n", stderr);
        return std::nullopt;
    }
    o.http.maxPerSource = o.perSource;
    o.tcp.maxPerSource = o.perSource;
    return o;
}

} // namespace

int main(int argc, char** argv) {
    int exitCode = 0;
    // exitCode stays 0 only when --help printed the usage.
    const auto options = parse(argc, argv, exitCode);
    if (!options) return exitCode;

    // SIGTERM and SIGINT are taken by one thread that stops the channels; every other thread blocks them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    // Blocked before any thread starts, so every thread made later inherits the mask, and the
    // signals wait pending for sigwait.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN); // a peer that went away is noticed where the write fails
    // Every connection is a descriptor: take as many as the system lets this process have.
    rlimit files{};
    // Raises the soft limit to the hard one; a failure leaves the limit as it was and is not
    // reported.
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }

    // A store, certificate or bind failure ends here with its message and exit code 1.
    try {
        kivo::SqliteStore store(options->database);
        store.createSchema();
        kivo::KvtService service(store);
        // Null for plain connections; declared before the listeners, so the context outlives them.
        std::unique_ptr<kivo::ServerTls> tls;
        if (!options->tlsCert.empty())
            tls = std::make_unique<kivo::ServerTls>(options->tlsCert, options->tlsKey);

        kivo::HttpListener http(service, tls.get(), options->http);
        // The port actually bound, which differs from the requested one when that was 0.
        const int httpPort = http.bind(options->bind, options->port);
        std::unique_ptr<kivo::TcpListener> tcp;
        int tcpPort = 0;
        if (options->tcpPort) {
            tcp = std::make_unique<kivo::TcpListener>(service, tls.get(), options->tcp);
            tcpPort = tcp->bind(options->bind, *options->tcpPort);
        }
        std::printf("kivo-server listening on %s:%d\n", options->bind.c_str(), httpPort);
        if (tcp) std::printf("kivo-server tcp on %s:%d\n", options->bind.c_str(), tcpPort);
        // stdout is fully buffered when it is not a terminal; flushing lets a process reading it
        // learn the ports at once.
        std::fflush(stdout);

        std::thread tcpThread;
        // The TCP channel runs on its own thread, HTTP on this one.
        if (tcp) tcpThread = std::thread([&] { tcp->run(); });
        std::atomic<bool> httpDone{false};
        std::thread signalThread([&] {
            int signal = 0;
            // Returns once SIGTERM or SIGINT arrives, including the SIGTERM sent below when HTTP
            // ended first.
            sigwait(&stopSignals, &signal);
            if (tcp) tcp->stop();
            // A stop that comes before the HTTP server is serving does nothing: repeat until it ends.
            while (!httpDone) {
                http.stop();
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
        http.run();
        // Set before the signal is sent, so the woken thread stops TCP and leaves its loop without
        // calling http.stop.
        httpDone = true;
        pthread_kill(signalThread.native_handle(), SIGTERM); // when the server ended by itself
        signalThread.join();
        // Joinable only when TCP was started; its run ends after the signal thread's tcp->stop.
        if (tcpThread.joinable()) tcpThread.join();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kivo-server: %s\n", e.what());
        return 1;
    }
    return 0;
}
