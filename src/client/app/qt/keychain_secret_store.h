#pragma once

#include "client/app/secret_store.h"

#include <string>

namespace kivo {

// Secrets in the desktop's keyring (Secret Service or KWallet), under the service name "KIVO". Without a
// keyring nothing is kept anywhere else: storing fails with SecretStoreError and loading finds nothing.
class KeychainSecretStore : public SecretStore {
public:
    explicit KeychainSecretStore(std::string service = "KIVO") : service_(std::move(service)) {}
    void store(const std::string& name, const std::string& secret) override;
    std::optional<std::string> load(const std::string& name) const override;
    void erase(const std::string& name) override;

private:
    std::string service_;
};

} // namespace kivo
