#pragma once

#include <memory>
#include <string>

namespace httplib {
class Server;
}

namespace kivo {

class KvtService;
class ServerTls;

// The HTTP channel: each request frame is the body of a POST to "/bin", the response frame the answer's
// body. HTTPS when TLS is given.
class HttpListener {
public:
    // Throws std::runtime_error when the TLS context cannot be made.
    HttpListener(KvtService& service, const ServerTls* tls);
    ~HttpListener();
    HttpListener(const HttpListener&) = delete;
    HttpListener& operator=(const HttpListener&) = delete;

    // The port now listened on (port 0: any free one), or -1 when the address or port cannot be used.
    int bind(const std::string& address, int port);
    // Serves until stop(); returns at once when not bound.
    void run();
    // Ends run() once it is serving; safe from any thread.
    void stop();

private:
    KvtService& service_;
    std::unique_ptr<httplib::Server> server_;
};

} // namespace kivo
