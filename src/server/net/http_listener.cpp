#include "server/net/http_listener.h"

#include "server/net/frame_handler.h"
#include "server/net/server_tls.h"

#include <httplib.h>
#include <stdexcept>

namespace kivo {

HttpListener::HttpListener(KvtService& service, const ServerTls* tls) : service_(service) {
    if (tls) {
        auto secure =
            std::make_unique<httplib::SSLServer>([tls](SSL_CTX& ctx) { return tls->configure(ctx); });
        if (!secure->is_valid()) throw std::runtime_error("HTTPS cannot be set up: " + openSslError());
        server_ = std::move(secure);
    } else {
        server_ = std::make_unique<httplib::Server>();
    }
    // The frame's 15-byte header on top of the body; the inflated size is checked when the frame is read.
    server_->set_payload_max_length(maxRequestBodySize + 15);
    // Answers go out at once (no waiting for the client's acknowledgement), and a stopping server lets go of
    // idle kept-alive connections within a second.
    server_->set_tcp_nodelay(true);
    server_->set_keep_alive_timeout(1);
    // A kept-alive connection holds a thread while it waits for its next call: enough threads for a team.
    server_->new_task_queue = [] { return new httplib::ThreadPool(256); };
    server_->Post("/bin", [this](const httplib::Request& request, httplib::Response& response) {
        response.set_content(answerFrame(service_, request.body), "application/binary");
    });
}

HttpListener::~HttpListener() = default;

int HttpListener::bind(const std::string& address, int port) {
    if (port == 0) return server_->bind_to_any_port(address);
    return server_->bind_to_port(address, port) ? port : -1;
}

void HttpListener::run() {
    server_->listen_after_bind();
}

void HttpListener::stop() {
    server_->stop();
}

} // namespace kivo
