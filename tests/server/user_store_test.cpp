/*
 * Tests the user store on a SQLite file: password hashes and checks, user names that ignore case,
 * refused duplicates, and rights per catalogue. Each test gets a new database file in the
 * temporary folder with its own schema. TearDown closes the store before it removes the file and
 * its -wal and -shm companions.
 */
#include "server/storage/user_store.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace kivo {
namespace {

class Users : public ::testing::Test {
protected:
    // The process id in the name keeps test processes that run at the same time from sharing one
    // database file.
    std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("kivo-users-" + std::to_string(::getpid()) + ".db");
    std::unique_ptr<SqliteStore> store;
    void SetUp() override {
        store = std::make_unique<SqliteStore>(file.string());
        store->createSchema();
    }
    void TearDown() override {
        // The store is closed first, so its files are no longer open when they are removed.
        store.reset();
        for (const char* suffix : {"", "-wal", "-shm"})
            std::filesystem::remove(file.string() + suffix);
    }
};

TEST_F(Users, PasswordsAreKeptAsHashesAndChecked) {
    UserStore users(*store);
    const auto anna = users.addUser("anna", "Anna Berger", "geheim-1");
    EXPECT_EQ(anna.id, 1);
    EXPECT_EQ(users.addUser("bob", "Bob Keller", "x").id, 2);
    // A name is found whatever its case, so "ANNA" matches the user added as "anna".
    EXPECT_TRUE(users.checkPassword("ANNA", "geheim-1")); // names without regard to case
    EXPECT_FALSE(users.checkPassword("anna", "geheim-2"));
    EXPECT_FALSE(users.checkPassword("nobody", "geheim-1"));
    // "Anna" differs from "anna" only in case, so it counts as a duplicate and is refused.
    EXPECT_THROW(users.addUser("Anna", "Other", "y"), StorageError);

    users.setPassword(anna.id, "neu");
    EXPECT_FALSE(users.checkPassword("anna", "geheim-1"));
    EXPECT_TRUE(users.checkPassword("anna", "neu"));

    const std::string hash = hashPassword("geheim-1");
    EXPECT_EQ(hash.find("geheim-1"), std::string::npos);
    EXPECT_EQ(hash.rfind("$argon2id$", 0), 0u);
    EXPECT_TRUE(verifyPassword(hash, "geheim-1"));
}

TEST_F(Users, RightsAreSetPerCatalogueWithinTheirRange) {
    UserStore users(*store);
    const auto anna = users.addUser("anna", "Anna Berger", "pw");
    users.setRights(anna.id, 3, 2);
    users.setRights(anna.id, 0, 4);
    users.setRights(anna.id, 3, 3); // changes the earlier value
    // The rights come back ordered by catalogue, and catalogue 3 holds the value 3 it was set to
    // last, not the earlier 2.
    EXPECT_EQ(users.rightsOf(anna.id), (std::vector<std::pair<int, int>>{{0, 4}, {3, 3}}));
    // 5 is refused as a rights value and 512 as a catalogue number.
    EXPECT_THROW(users.setRights(anna.id, 3, 5), StorageError);
    EXPECT_THROW(users.setRights(anna.id, 512, 1), StorageError);
}

} // namespace
} // namespace kivo
