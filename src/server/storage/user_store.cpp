/*
 * Keeps users, their Argon2id password hashes and their rights per catalogue in the store's USERS,
 * USER_SECRETS and RIGHTS tables. Each method prepares its own short-lived Statement on the
 * store's handle, binds values as parameters and steps it, and any failure surfaces as a
 * StorageError. Hashing and checking go through libsodium, which ensureSodium starts once before
 * its first use. addUser and removeUser group their several writes in one StorageTransaction,
 * while the single-statement methods write directly.
 */
#include "server/storage/user_store.h"

#include "common/composite_id.h"
#include "common/privilege.h"

#include <sodium.h>
#include <sqlite3.h>

namespace kivo {
namespace {

// Wraps one prepared statement for a single use: the destructor finalizes it, and a prepare or
// step error becomes a StorageError carrying SQLite's message.
struct Statement {
    sqlite3_stmt* s = nullptr;
    sqlite3* db;
    Statement(sqlite3* d, const char* sql) : db(d) {
        if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK)
            throw StorageError(std::string("Storage statement failed: ") + sqlite3_errmsg(db));
    }
    ~Statement() { sqlite3_finalize(s); }
    void text(int i, const std::string& v) {
        // SQLITE_TRANSIENT makes SQLite copy the text, so the bound string need not outlive the
        // call; the explicit size also lets embedded NUL bytes through.
        sqlite3_bind_text(s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    }
    void number(int i, long long v) { sqlite3_bind_int64(s, i, v); }
    // True while a result row is ready, false once the statement is done; a statement without
    // results, such as an INSERT, runs fully in one call.
    bool row() {
        const int rc = sqlite3_step(s);
        if (rc == SQLITE_ROW) return true;
        if (rc != SQLITE_DONE)
            throw StorageError(std::string("Storage statement failed: ") + sqlite3_errmsg(db));
        return false;
    }
    std::string columnText(int i) {
        const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
        // A NULL column comes back as an empty string.
        return t ? t : "";
    }
};

void ensureSodium() {
    // The static is initialised once, so sodium_init runs a single time; its result is remembered,
    // and after a failure every later call throws.
    static const bool ready = sodium_init() >= 0;
    if (!ready) throw StorageError("The password library cannot start");
}

} // namespace

std::string hashPassword(const std::string& password) {
    ensureSodium();
    // crypto_pwhash_str writes a NUL-terminated text hash, with the algorithm and limits inside
    // it, into this buffer, which the return turns into a std::string.
    char hash[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(hash, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        throw StorageError("The password cannot be hashed (out of memory)");
    return hash;
}

const std::string& unknownUserHash() {
    // Hashed on the first call only; later calls return the same string.
    static const std::string hash = hashPassword("no such user");
    return hash;
}

bool verifyPassword(const std::string& hash, const std::string& password) {
    ensureSodium();
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

UserStore::UserStore(SqliteStore& store) : store_(store) {}

ServerUser UserStore::addUser(const std::string& userName, const std::string& fullName,
                              const std::string& password) {
    // Lengths are measured by size(), which counts bytes.
    if (userName.empty() || userName.size() > 40 || fullName.empty() || fullName.size() > 40)
        throw StorageError("User name and full name take 1 to 40 characters");
    if (findUser(userName)) throw StorageError("The user '" + userName + "' exists already");
    // The slow hash is computed before the transaction opens, so it runs without the transaction
    // held.
    const std::string hash = hashPassword(password);
    StorageTransaction transaction(store_);
    // One above the highest number in use, or 1 for an empty table; with users 1, 2 and 7 the next
    // is 8, so gaps are not filled.
    Statement next(store_.handle(), "SELECT COALESCE(MAX(ID), 0) + 1 FROM USERS");
    next.row();
    const int id = sqlite3_column_int(next.s, 0);
    // Throwing here leaves the transaction uncommitted, so nothing is written.
    if (id > 255) throw StorageError("No user number is left (1..255)");
    Statement add(store_.handle(), "INSERT INTO USERS (ID, USERNAME, NAME) VALUES (?, ?, ?)");
    add.number(1, id);
    add.text(2, userName);
    add.text(3, fullName);
    add.row();
    Statement secret(store_.handle(), "INSERT INTO USER_SECRETS (USER_ID, PASSWORD_HASH) VALUES (?, ?)");
    secret.number(1, id);
    secret.text(2, hash);
    secret.row();
    transaction.commit();
    return {id, userName, fullName};
}

void UserStore::setPassword(int userId, const std::string& password) {
    // Adds the secret row when the user has none, otherwise replaces the hash in place.
    Statement st(store_.handle(),
                 "INSERT INTO USER_SECRETS (USER_ID, PASSWORD_HASH) VALUES (?, ?) "
                 "ON CONFLICT (USER_ID) DO UPDATE SET PASSWORD_HASH = excluded.PASSWORD_HASH");
    st.number(1, userId);
    st.text(2, hashPassword(password));
    st.row();
}

std::optional<ServerUser> UserStore::findUser(const std::string& userName) {
    // NOCASE folds only ASCII letters; only the first matching row is read.
    Statement st(store_.handle(), "SELECT ID, USERNAME, NAME FROM USERS WHERE USERNAME = ? COLLATE NOCASE");
    st.text(1, userName);
    if (!st.row()) return std::nullopt;
    return ServerUser{sqlite3_column_int(st.s, 0), st.columnText(1), st.columnText(2)};
}

std::optional<std::pair<ServerUser, std::string>> UserStore::credentials(const std::string& userName) {
    const auto user = findUser(userName);
    if (!user) return std::nullopt;
    Statement st(store_.handle(), "SELECT PASSWORD_HASH FROM USER_SECRETS WHERE USER_ID = ?");
    st.number(1, user->id);
    // A user without a stored hash is treated like an unknown name.
    if (!st.row()) return std::nullopt;
    return std::pair{*user, st.columnText(0)};
}

void UserStore::removeUser(int userId) {
    StorageTransaction transaction(store_);
    // Drawn before any deletion, as the store requires of code that deletes rows, so these
    // deletions are remembered under this transaction's change number.
    store_.changeNumber();
    for (const char* sql : {"DELETE FROM RIGHTS WHERE USER_ID = ?",
                            "DELETE FROM USER_SECRETS WHERE USER_ID = ?", "DELETE FROM USERS WHERE ID = ?"}) {
        Statement st(store_.handle(), sql);
        st.number(1, userId);
        st.row();
    }
    transaction.commit();
}

std::optional<ServerUser> UserStore::checkPassword(const std::string& userName, const std::string& password) {
    const auto found = credentials(userName);
    if (!found) {
        // The same work as for a known user, so that the answer's time does not tell which names exist.
        verifyPassword(unknownUserHash(), password);
        return std::nullopt;
    }
    if (!verifyPassword(found->second, password)) return std::nullopt;
    return found->first;
}

void UserStore::setRights(int userId, int kdb, int rights) {
    if (rights < privilege::notConnected || rights > privilege::readWriteStructure)
        throw StorageError("Rights are -1 to 4");
    if (kdb < 0 || kdb > maxKdb) throw StorageError("Catalogue numbers are 0 to 511");
    // One row per user and catalogue; setting the rights again replaces the earlier value.
    Statement st(store_.handle(), "INSERT INTO RIGHTS (USER_ID, KDB_ID, RIGHTS) VALUES (?, ?, ?) "
                                  "ON CONFLICT (USER_ID, KDB_ID) DO UPDATE SET RIGHTS = excluded.RIGHTS");
    st.number(1, userId);
    st.number(2, kdb);
    st.number(3, rights);
    st.row();
}

std::vector<std::pair<int, int>> UserStore::rightsOf(int userId) {
    Statement st(store_.handle(), "SELECT KDB_ID, RIGHTS FROM RIGHTS WHERE USER_ID = ? ORDER BY KDB_ID");
    st.number(1, userId);
    std::vector<std::pair<int, int>> out;
    while (st.row())
        out.emplace_back(sqlite3_column_int(st.s, 0), sqlite3_column_int(st.s, 1));
    return out;
}

} // namespace kivo
