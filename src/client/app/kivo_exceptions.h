#pragma once

#include <stdexcept>
#include <string>

namespace kivo {

// The program's own errors. Warnings are shown in the status line with a beep; errors end an operation
// and are shown in a box.
class EKivoException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Recoverable misuse.
class EKivoWarning : public EKivoException {
public:
    using EKivoException::EKivoException;
};

// A warning about a field or a node.
class EFieldWarning : public EKivoWarning {
public:
    using EKivoWarning::EKivoWarning;
};

class EKivoError : public EKivoException {
public:
    using EKivoException::EKivoException;
};

// Server connection errors.
class EKTCException : public EKivoException {
public:
    using EKivoException::EKivoException;
};

class EKTCError : public EKTCException {
public:
    using EKTCException::EKTCException;
};

// The server could not be reached or the connection broke (not an error the server answered with).
class EKTCSocketError : public EKTCError {
public:
    using EKTCError::EKTCError;
};

// A login that failed.
class EKTCConnect : public EKTCException {
public:
    using EKTCException::EKTCException;
};

// The server host did not answer the ping.
class EKTCHostPing : public EKTCException {
public:
    using EKTCException::EKTCException;
};

} // namespace kivo
