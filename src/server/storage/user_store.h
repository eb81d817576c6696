#pragma once

#include "server/storage/sqlite_store.h"

#include <optional>
#include <string>
#include <vector>

namespace kivo {

struct ServerUser {
    int id = 0;
    std::string userName;
    std::string fullName;
};

// The users the server knows, their passwords (kept as Argon2id hashes, never as text) and their rights
// per catalogue.
class UserStore {
public:
    explicit UserStore(SqliteStore& store);

    // Adds a user with the next free number (1..255, the numbers a composite ID can hold).
    ServerUser addUser(const std::string& userName, const std::string& fullName, const std::string& password);
    void setPassword(int userId, const std::string& password);
    std::optional<ServerUser> findUser(const std::string& userName); // without regard to case
    // The user and the stored password hash, for checking a password without holding the store.
    std::optional<std::pair<ServerUser, std::string>> credentials(const std::string& userName);
    // Removes the user, the password and the rights; the rows the user made stay.
    void removeUser(int userId);
    // The user when the password is right; nothing for an unknown user or a wrong password.
    std::optional<ServerUser> checkPassword(const std::string& userName, const std::string& password);
    void setRights(int userId, int kdb, int rights); // -1..4
    // The user's rights per catalogue, ordered by catalogue.
    std::vector<std::pair<int, int>> rightsOf(int userId);

private:
    SqliteStore& store_;
};

// An Argon2id hash of the password in the standard text form; verify answers whether a password fits.
std::string hashPassword(const std::string& password);
bool verifyPassword(const std::string& hash, const std::string& password);
// A hash to check passwords against for unknown users, so that the time taken does not tell which names
// exist.
const std::string& unknownUserHash();

} // namespace kivo
