#pragma once

namespace kivo {

class KivoLock;

// Asks the user for the password of a protected private file.
class PasswordPrompt {
public:
    virtual ~PasswordPrompt() = default;
    // Asks until the lock takes the typed password (true) or the user gives up (false).
    virtual bool askPassword(const KivoLock& lock) = 0;
};

} // namespace kivo
