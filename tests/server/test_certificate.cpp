/*
 * Makes a P-256 key and a self-signed X.509 v3 certificate with OpenSSL and writes both as PEM
 * files for tests. Free lets unique_ptr release each OpenSSL object and close files on every path,
 * and check turns any failed step into a runtime_error naming that step. The steps run in order:
 * key, certificate fields, extensions, signature, and last the two files. That order is needed
 * because the signature covers everything set before it.
 */
#include "test_certificate.h"

#include <cstdio>
#include <memory>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <stdexcept>

namespace kivo::test {
namespace {

// One deleter for all four kinds, chosen by overload, so each unique_ptr below frees its object
// even when check throws.
struct Free {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
    void operator()(X509* x) const { X509_free(x); }
    void operator()(X509_EXTENSION* e) const { X509_EXTENSION_free(e); }
    void operator()(std::FILE* f) const { std::fclose(f); }
};

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

void addExtension(X509* cert, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The certificate is both issuer and subject here, so the extension context describes a
    // self-signed certificate and the "hash" key identifier is computed from its own key.
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    std::unique_ptr<X509_EXTENSION, Free> ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
    check(ext && X509_add_ext(cert, ext.get(), -1) == 1, value);
}

// The FILE is returned in a unique_ptr, so a temporary made at a call site is closed at the end of
// that full expression, after the PEM write returns.
std::unique_ptr<std::FILE, Free> create(const std::string& path) {
    std::unique_ptr<std::FILE, Free> f(std::fopen(path.c_str(), "w"));
    check(f != nullptr, "cannot write a file");
    return f;
}

} // namespace

CertificateFiles makeSelfSignedCertificate(const std::string& folder, const std::string& name) {
    std::unique_ptr<EVP_PKEY, Free> key(EVP_EC_gen("P-256"));
    check(key != nullptr, "no key");
    std::unique_ptr<X509, Free> cert(X509_new());
    // The value 2 means X.509 version 3, because the field counts from zero; extensions need
    // version 3.
    check(cert && X509_set_version(cert.get(), 2) == 1, "no certificate");
    // The serial is kept across calls, so each certificate made in one test process gets a
    // different serial.
    static long serial = 1;
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++);
    // The certificate is valid from 3600 seconds (one hour) before now until 86400 seconds (one
    // day) after now.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* subject = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(name.c_str()), -1, -1, 0);
    // The issuer is the subject itself, which makes the certificate self-signed.
    X509_set_issuer_name(cert.get(), subject);
    addExtension(cert.get(), NID_basic_constraints, "critical,CA:TRUE");
    addExtension(cert.get(), NID_subject_key_identifier, "hash");
    // Both loopback addresses are listed, so a TLS client that connects to either of them can
    // match the certificate.
    addExtension(cert.get(), NID_subject_alt_name, "IP:127.0.0.1,IP:::1");
    check(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "not signed");

    CertificateFiles files{folder + "/" + name + ".crt", folder + "/" + name + ".key"};
    check(PEM_write_X509(create(files.cert).get(), cert.get()) == 1, "certificate not written");
    check(PEM_write_PrivateKey(create(files.key).get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) ==
              1,
          "key not written");
    return files;
}

} // namespace kivo::test
