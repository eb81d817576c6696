#include "client/app/qt/keychain_secret_store.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

namespace kivo {
namespace {

// Needs a desktop keyring (Secret Service or KWallet); without one, storing fails and the test is skipped.
TEST(KeychainSecretStore, KeepsFindsAndRemovesASecret) {
    int argc = 1;
    char name[] = "kivo_tests";
    char* argv[] = {name, nullptr};
    std::unique_ptr<QCoreApplication> app;
    if (!QCoreApplication::instance()) app = std::make_unique<QCoreApplication>(argc, argv);
    KeychainSecretStore store("KIVO tests");
    try {
        store.store("proxy", "pa55word");
    } catch (const SecretStoreError& e) {
        GTEST_SKIP() << e.what();
    }
    EXPECT_EQ(store.load("proxy"), "pa55word");
    store.erase("proxy");
    EXPECT_FALSE(store.load("proxy").has_value());
    store.erase("proxy"); // gone already: fine
}

} // namespace
} // namespace kivo
