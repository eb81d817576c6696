#pragma once

#include <optional>
#include <stdexcept>
#include <string>

namespace kivo {

// A secret store that cannot be reached or refused the secret.
class SecretStoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where secrets such as the proxy password are kept: the desktop's keyring, never the settings file.
class SecretStore {
public:
    virtual ~SecretStore() = default;
    virtual void store(const std::string& name, const std::string& secret) = 0;
    virtual std::optional<std::string> load(const std::string& name) const = 0; // nothing when not stored
    virtual void erase(const std::string& name) = 0;
};

} // namespace kivo
