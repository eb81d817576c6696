/*
 * A run-wide KivoLock, made on first use, holds the owner, mode and Argon2id hash of private
 * files. It takes them over from a file's record, checks typed passwords against the hash with
 * libsodium, and writes them back with this run's own random key. A record is taken only when it
 * is complete, its mode is known, its checksum matches and a protected record's hash carries
 * exactly this program's cost parameters. A rejected record keeps the earlier state and only marks
 * the lock Corrupt.
 */
#include "client/offline/kivo_lock.h"

#include "client/app/kivo_exceptions.h"
#include "client/offline/installation.h"
#include "client/offline/record_bytes.h"
#include "client/offline/storage.h"

#include <optional>
#include <sodium.h>

namespace kivo {
namespace {

std::unique_ptr<KivoLock>& runLock() {
    static std::unique_ptr<KivoLock> lock;
    return lock;
}

// Only hashes this program makes are taken: their cost is known, so that a crafted file cannot make the
// password check run for hours or take gigabytes.
bool isOurHash(const std::string& hash) {
    static constexpr std::string_view prefix = "$argon2id$";
    // The size limit leaves room for the terminating NUL, and the NUL check stops c_str() from
    // cutting the text short; crypto_pwhash_str_needs_rehash answers 0 only for a well-formed hash
    // made with exactly the interactive limits.
    return hash.size() < crypto_pwhash_STRBYTES && hash.find('\0') == std::string::npos &&
           hash.starts_with(prefix) &&
           crypto_pwhash_str_needs_rehash(hash.c_str(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                          crypto_pwhash_MEMLIMIT_INTERACTIVE) == 0;
}

std::optional<KivoLock::State> parseRecord(std::string_view bytes) {
    RecordReader r(bytes);
    auto owner = r.text();
    const auto mode = r.u8();
    const auto key = r.u32();
    const auto field = r.text();
    const auto sum = r.u32();
    if (!sum) return std::nullopt; // a read past the end empties every later one
    // Modes above Password2, Corrupt (3) among them, are never taken from a file.
    if (*mode > static_cast<std::uint8_t>(LockMode::Password2)) return std::nullopt;
    std::string hash = KivoLock::scramble(*field, *key);
    // The sum goes over the unscrambled bytes, as write() stores it: a field "ab" sums to 97 + 98
    // = 195.
    if (KivoLock::checksum(hash) != *sum) return std::nullopt;
    const auto lockMode = static_cast<LockMode>(*mode);
    if (lockMode != LockMode::None && !isOurHash(hash)) return std::nullopt;
    return KivoLock::State{std::move(*owner), lockMode, std::move(hash)};
}

void startSodium() {
    // sodium_init answers 1 when the library has already started, so only a negative result is a
    // failure and calling it again does no harm.
    if (sodium_init() < 0) throw EKivoError("The password library cannot start");
}

} // namespace

KivoLock& KivoLock::instance() {
    auto& lock = runLock();
    if (!lock) lock = std::make_unique<KivoLock>();
    return *lock;
}

void KivoLock::resetInstance() {
    runLock().reset();
}

// A rejected key, for example: 0x0000FF01 gives 0x01 + 0xFF = 0x100, which is 0 as a byte.
KivoLock::KivoLock() {
    startSodium();
    // A key whose key byte is 0 would leave the password field as it is.
    do
        key_ = randombytes_random();
    while (keyByte(key_) == 0);
    state_.owner = installationName();
}

void KivoLock::read(Storage& root) {
    StorageMode mode;
    mode.access = StorageAccess::Read;
    mode.share = StorageShare::DenyWrite;
    std::optional<State> found;
    try {
        // A file without the stream is an unprotected file, not a damaged one.
        if (!root.hasStream(streamName)) {
            state_.mode = LockMode::None;
            state_.passwordHash.clear();
            corrupt_ = false;
            return;
        }
        found = parseRecord(root.openStream(streamName, mode)->readAll());
    } catch (const ECompDocError&) {
        found.reset();
    }
    // On a damaged record state_ keeps its earlier owner, mode and hash; only corrupt_ makes
    // mode() answer Corrupt.
    corrupt_ = !found;
    if (found) state_ = std::move(*found);
}

void KivoLock::write(Storage& root) const {
    RecordWriter w;
    w.text(state_.owner);
    w.u8(static_cast<std::uint8_t>(state_.mode));
    w.u32(key_);
    // The record carries its key, so read() can unscramble it whichever run wrote it.
    w.text(scramble(state_.passwordHash, key_));
    w.u32(checksum(state_.passwordHash));
    StorageMode mode;
    mode.access = StorageAccess::Write;
    mode.create = true;
    root.openStream(streamName, mode)->writeAll(w.take());
}

bool KivoLock::checkPassword(std::string_view typed) const {
    switch (mode()) {
    case LockMode::None:
        return true;
    case LockMode::Password:
    case LockMode::Password2:
        // The hash is checked again because restore() can install one that never went through
        // parseRecord; crypto_pwhash_str_verify answers 0 only on a match.
        return isOurHash(state_.passwordHash) &&
               crypto_pwhash_str_verify(state_.passwordHash.c_str(), typed.data(), typed.size()) == 0;
    case LockMode::Corrupt:
        break;
    }
    return false;
}

void KivoLock::setPassword(std::string_view password) {
    char hash[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(hash, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        throw EKivoError("The password cannot be protected: not enough memory");
    state_.passwordHash = hash;
    state_.mode = LockMode::Password;
    corrupt_ = false;
}

void KivoLock::restore(State state) {
    // Corrupt is never kept as a state, so write() cannot store it.
    if (state.mode == LockMode::Corrupt) state.mode = LockMode::None;
    state_ = std::move(state);
    corrupt_ = false;
}

std::uint8_t KivoLock::keyByte(std::uint32_t key) {
    // The two low bytes are added modulo 256: 0x0201 gives 0x01 + 0x02 = 3.
    return static_cast<std::uint8_t>((key & 0xFF) + ((key >> 8) & 0xFF));
}

std::string KivoLock::scramble(std::string_view bytes, std::uint32_t key) {
    const std::uint8_t k = keyByte(key);
    std::string out(bytes);
    for (auto& c : out)
        c = static_cast<char>(static_cast<std::uint8_t>(c) ^ k);
    return out;
}

std::uint32_t KivoLock::checksum(std::string_view bytes) {
    std::uint32_t sum = 0;
    for (const char c : bytes)
        sum += static_cast<std::uint8_t>(c);
    return sum;
}

} // namespace kivo
