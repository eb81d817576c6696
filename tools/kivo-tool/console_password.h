#pragma once

#include "client/offline/password_prompt.h"

#include <string>

namespace kivo::tool {

// Asks for the password of a protected private file: typed on the terminal without echo (three tries),
// or one line read from standard input. The typed text is wiped once the lock has checked it and is
// never written anywhere.
class ConsolePasswordPrompt : public PasswordPrompt {
public:
    ConsolePasswordPrompt(std::string fileName, bool fromStandardInput);
    bool askPassword(const KivoLock& lock) override;
    // Why no password could be asked for (no terminal); empty when one was asked for.
    const std::string& problem() const { return problem_; }

private:
    std::string fileName_;
    bool fromStandardInput_;
    std::string problem_;
};

} // namespace kivo::tool
