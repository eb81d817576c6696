#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace kivo {

class Storage;

enum class LockMode : std::uint8_t {
    None = 0,
    Password = 1,
    Password2 = 2, // an older protection; treated as Password
    Corrupt = 3,   // the last record read was damaged; never written
};

// The lock record "KIVOLOCK" of a private file (little-endian): the owner's name (32-bit length and
// bytes), the mode (1 byte), a key number K (4 bytes), the password field (32-bit length and bytes) and a
// checksum (4 bytes, the 32-bit sum of the password field's bytes before scrambling). The field's bytes
// are scrambled with the key byte (lowest byte of K plus its second byte, modulo 256). The field never
// holds a password: it holds the password's salted Argon2id hash (libsodium's string form).
//
// One lock serves the run: reading a file takes over the file's owner, mode and hash, and writing writes
// what the lock holds, with this run's own random key. So a file exported after a protected one was
// opened is protected with the same password.
class KivoLock {
public:
    static constexpr const char* streamName = "KIVOLOCK";

    // The run's lock, made on first use.
    static KivoLock& instance();
    // Drops the run's lock; the next instance() makes a fresh one (for tests).
    static void resetInstance();

    KivoLock(); // unprotected, owned by this installation, with a random key

    const std::string& owner() const { return state_.owner; }
    LockMode mode() const { return corrupt_ ? LockMode::Corrupt : state_.mode; }
    bool isProtected() const { return mode() != LockMode::None; }
    std::uint32_t key() const { return key_; }
    const std::string& passwordHash() const { return state_.passwordHash; }

    // Takes over the record of the file; a file without one leaves the lock unprotected. A damaged record
    // (short, checksum mismatch, unknown mode, a password field that is no hash of ours) sets the mode to
    // Corrupt and keeps what the lock held before for writing, so that a damaged file never spreads.
    void read(Storage& root);
    // Writes the record (replacing it). Writes the state before a damaged reading, never Corrupt.
    void write(Storage& root) const;

    // Unprotected: any text. Protected: only the password whose hash the lock holds. Corrupt: nothing.
    bool checkPassword(std::string_view typed) const;
    // Protects with this password (mode Password). Throws EKivoError when the hash cannot be made.
    void setPassword(std::string_view password);

    // What write() writes: kept aside while a file is being opened, and put back when it is not.
    struct State {
        std::string owner;
        LockMode mode = LockMode::None;
        std::string passwordHash;
    };
    State state() const { return state_; }
    void restore(State state);

    static std::uint8_t keyByte(std::uint32_t key);
    // Scrambles or unscrambles (the same operation).
    static std::string scramble(std::string_view bytes, std::uint32_t key);
    static std::uint32_t checksum(std::string_view bytes);

private:
    State state_;
    bool corrupt_ = false;
    std::uint32_t key_;
};

} // namespace kivo
