// kivo-server: the application server on SQLite.
#include "common/wire_message.h"
#include "server/service/kvt_service.h"
#include "server/storage/sqlite_store.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <httplib.h>
#include <string>

namespace {
httplib::Server* running = nullptr;
void stop(int) {
    if (running) running->stop();
}
} // namespace

int main(int argc, char** argv) {
    std::string database, bind = "127.0.0.1";
    int port = 8099;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if ((a == "--db" || a == "--port" || a == "--bind") && i + 1 < argc) {
            const std::string v = argv[++i];
            if (a == "--db") database = v;
            if (a == "--port") port = std::stoi(v);
            if (a == "--bind") bind = v;
        } else {
            std::puts("usage: kivo-server --db FILE [--port N (0: any free port)] [--bind ADDRESS]");
            return a == "--help" ? 0 : 1;
        }
    }
    if (database.empty()) {
        std::fputs("kivo-server: --db FILE is needed (make it with kivo-admin init)\n", stderr);
        return 1;
    }
    try {
        kivo::SqliteStore store(database);
        store.createSchema();
        kivo::KvtService service(store);
        httplib::Server server;
        constexpr std::size_t maxBody = std::size_t{256} << 20;
        server.set_payload_max_length(maxBody);
        server.Post("/bin", [&](const httplib::Request& req, httplib::Response& res) {
            kivo::WireOptions options;
            try {
                const auto request = kivo::decodeRequest(req.body, maxBody);
                options.compress = req.body.size() > 6 && (static_cast<unsigned char>(req.body[6]) & 1);
                res.set_content(kivo::encodeResponse(service.handle(request), options), "application/binary");
            } catch (const std::exception& e) {
                kivo::WireResponse failed;
                failed.ok = false;
                failed.errorCode = -1;
                failed.errorClass = "EKTCError";
                failed.errorMessage = e.what();
                res.set_content(kivo::encodeResponse(failed, options), "application/binary");
            }
        });
        running = &server;
        std::signal(SIGTERM, stop);
        std::signal(SIGINT, stop);
        if (port == 0) {
            port = server.bind_to_any_port(bind.c_str());
        } else if (!server.bind_to_port(bind.c_str(), port)) {
            port = -1;
        }
        if (port < 0) {
            std::fprintf(stderr, "kivo-server: cannot listen on %s\n", bind.c_str());
            return 1;
        }
        std::printf("kivo-server listening on %s:%d\n", bind.c_str(), port);
        std::fflush(stdout);
        server.listen_after_bind();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kivo-server: %s\n", e.what());
        return 1;
    }
    return 0;
}
