/*
 * Sends one request frame per call as an HTTP POST through a libcurl easy handle and returns the
 * response body. The constructor makes the handle and each call reuses it, resetting its options
 * first. libcurl's global setup runs once per process through a function-local static object, and
 * its cleanup runs when static objects are destroyed at exit. The answer is collected through a
 * size-capped sink. Transport errors, answers that are too large and any status other than 200 all
 * raise EKTCError.
 */
#include "client/team/http_transport.h"

#include "client/app/kivo_exceptions.h"

#include <curl/curl.h>

namespace kivo {
namespace {

struct Sink {
    std::string body;
    // The maximum number of body bytes taken from the settings. tooLarge tells an abort from this
    // sink apart from other transfer failures.
    std::size_t limit;
    bool tooLarge = false;
};

std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const std::size_t n = size * count;
    // Checked before appending, so the body never passes the limit. With a limit of 100 and 90
    // bytes stored, a 20-byte chunk is refused. Returning a count other than n makes libcurl abort
    // the transfer.
    if (sink->body.size() + n > sink->limit) {
        sink->tooLarge = true;
        return 0; // ends the transfer
    }
    try {
        sink->body.append(data, n);
    } catch (...) { // nothing may unwind through libcurl
        sink->tooLarge = true;
        return 0;
    }
    return n;
}

struct GlobalInit {
    GlobalInit() { curl_global_init(CURL_GLOBAL_DEFAULT); }
    ~GlobalInit() { curl_global_cleanup(); }
};

} // namespace

HttpTransport::HttpTransport(HttpSettings settings) : settings_(std::move(settings)) {
    // Set up on the first construction only. C++ makes this initialisation run once even when
    // threads race.
    static GlobalInit init;
    curl_ = curl_easy_init();
    if (!curl_) throw EKTCError("The HTTP channel cannot be made");
}

HttpTransport::~HttpTransport() {
    curl_easy_cleanup(static_cast<CURL*>(curl_));
}

std::string HttpTransport::roundTrip(const std::string& requestFrame) {
    CURL* c = static_cast<CURL*>(curl_);
    // Clears the options of the previous call, including pointers into that call's stack.
    curl_easy_reset(c);
    Sink sink{{}, settings_.maxResponseSize};
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, "Content-Type: application/binary");
    headers = curl_slist_append(headers, "Accept: text/html, */*");
    // An empty Expect header stops libcurl from waiting for a 100-continue answer before sending a
    // large body.
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(c, CURLOPT_URL, settings_.url.c_str());
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    // libcurl does not copy the body here, so requestFrame must outlive curl_easy_perform, which
    // it does as the argument. The explicit size lets the frame hold zero bytes.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, requestFrame.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(requestFrame.size()));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(c, CURLOPT_USERAGENT, "KIVO! Teamclient");
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, settings_.connectTimeoutMs);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, settings_.readTimeoutMs);
    // Large answers may take long, but a transfer that stalls is given up.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // A transfer slower than 1 byte per second for this many seconds is aborted.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, settings_.stallTimeoutSeconds);
    // Keeps libcurl from using signals for its timeouts.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_SSLVERSION, CURL_SSLVERSION_TLSv1_2);
    if (!settings_.caFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, settings_.caFile.c_str());
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, settings_.verifyPeer ? 1L : 0L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, settings_.verifyPeer ? 2L : 0L);
    char detail[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, detail);
    if (settings_.proxy) {
        curl_easy_setopt(c, CURLOPT_PROXY, settings_.proxyServer.c_str());
        curl_easy_setopt(c, CURLOPT_PROXYPORT, static_cast<long>(settings_.proxyPort));
        if (!settings_.proxyUser.empty()) {
            curl_easy_setopt(c, CURLOPT_PROXYUSERNAME, settings_.proxyUser.c_str());
            curl_easy_setopt(c, CURLOPT_PROXYPASSWORD, settings_.proxyPassword.c_str());
        }
    } else {
        curl_easy_setopt(c, CURLOPT_PROXY, ""); // no proxy, whatever the environment says
    }
    const CURLcode rc = curl_easy_perform(c);
    // The error buffer lives on this call's stack, so libcurl must drop the pointer before the
    // call returns.
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr); // the buffer is this call's
    curl_slist_free_all(headers);
    // Checked before rc, because the sink's abort also makes curl_easy_perform return an error.
    if (sink.tooLarge) throw EKTCError("The server's answer is too large");
    if (rc != CURLE_OK) {
        std::string message = std::string("Server unavailable: ") + curl_easy_strerror(rc);
        if (detail[0] != '\0') message += std::string(" (") + detail + ")";
        throw EKTCError(message);
    }
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    // Redirects are not followed, so they fail here like any other status that is not 200.
    if (status != 200) throw EKTCError("The server answered HTTP " + std::to_string(status));
    return std::move(sink.body);
}

} // namespace kivo
