/*
 * Sends one finished MIME text over SMTP with libcurl. The address is checked through smtpEndpoint
 * before anything else, and the recipients become a curl_slist. While curl_easy_perform runs,
 * readChunk feeds the message from an Upload cursor. The easy handle and the list are freed by
 * their holders whether sendMail returns or throws, and every failure becomes a MailError.
 */
#include "smtp_sender.h"

#include "client/plugins/plugin_api.h"
#include "smtp_endpoint.h"

#include <algorithm>
#include <cstring>
#include <curl/curl.h>
#include <memory>
#include <mutex>

namespace kivo::maildir {
namespace {

struct EasyFree {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct ListFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

struct Upload {
    const std::string* data;
    std::size_t sent = 0;
};

std::size_t readChunk(char* buffer, std::size_t size, std::size_t count, void* user) {
    auto* upload = static_cast<Upload*>(user);
    // Each call copies at most the buffer's size from where the last call stopped; once all bytes
    // are sent it returns 0, which ends the upload.
    const std::size_t n = std::min(size * count, upload->data->size() - upload->sent);
    std::memcpy(buffer, upload->data->data() + upload->sent, n);
    upload->sent += n;
    return n;
}

long sslMode(SmtpTls tls) {
    // Only the loopback case allows plain text; CURLUSESSL_ALL makes curl fail rather than send
    // without TLS.
    return tls == SmtpTls::None ? static_cast<long>(CURLUSESSL_NONE) : static_cast<long>(CURLUSESSL_ALL);
}

} // namespace

void sendMail(const SmtpAccount& account, const std::string& from, const std::vector<std::string>& recipients,
              const std::string& message) {
    const SmtpEndpoint endpoint = smtpEndpoint(account.url);
    if (recipients.empty()) throw plugin::MailError("The mail has no recipients.");
    static std::once_flag once;
    // curl_global_init runs once per process, before the first easy handle is made.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    std::unique_ptr<CURL, EasyFree> curl(curl_easy_init());
    if (!curl) throw plugin::MailError("The mail transfer cannot be started.");
    std::unique_ptr<curl_slist, ListFree> rcpt;
    for (const std::string& r : recipients) {
        // The head of the list stays the same once it exists.
        curl_slist* head = curl_slist_append(rcpt.get(), ("<" + r + ">").c_str());
        if (!head) throw plugin::MailError("The mail transfer cannot be started.");
        // Only the first append's pointer is taken into the holder; if a later append fails, the
        // throw lets the holder free the list built so far.
        if (!rcpt) rcpt.reset(head);
    }
    const std::string mailFrom = "<" + from + ">";
    Upload upload{&message};
    char error[CURL_ERROR_SIZE] = {};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, account.url.c_str());
    // Restricting protocols keeps curl from following the URL to any scheme other than SMTP.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    curl_easy_setopt(c, CURLOPT_USE_SSL, sslMode(endpoint.tls));
    if (!account.user.empty()) {
        curl_easy_setopt(c, CURLOPT_USERNAME, account.user.c_str());
        curl_easy_setopt(c, CURLOPT_PASSWORD, account.password.c_str());
    }
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, mailFrom.c_str());
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt.get());
    curl_easy_setopt(c, CURLOPT_READFUNCTION, &readChunk);
    curl_easy_setopt(c, CURLOPT_READDATA, &upload);
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(message.size()));
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 20L);
    // A server that stops answering ends the transfer instead of holding the program.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    const CURLcode result = curl_easy_perform(c);
    // curl's own error text is preferred when it wrote one, else the generic text for the result
    // code.
    if (result != CURLE_OK)
        throw plugin::MailError("Sending the mail failed: " +
                                std::string(error[0] ? error : curl_easy_strerror(result)));
}

} // namespace kivo::maildir
