#pragma once

#include <string>

namespace kivo::test {

struct CertificateFiles {
    std::string cert; // PEM
    std::string key;  // PEM, not encrypted
};

// A new self-signed certificate (P-256 key) for the addresses 127.0.0.1 and ::1, valid from an hour ago
// for a day, written as <folder>/<name>.crt and <folder>/<name>.key.
CertificateFiles makeSelfSignedCertificate(const std::string& folder, const std::string& name);

} // namespace kivo::test
