/*
 * Stores, reads and erases secrets through QtKeychain jobs under service_ and the given name. Each
 * job runs to completion in a local event loop, so every call returns with the answer. Keyring
 * errors become SecretStoreError. A missing entry gives nothing on load and is not an error on
 * erase.
 */
#include "client/app/qt/keychain_secret_store.h"

#include <QEventLoop>
#include <qt6keychain/keychain.h>

namespace kivo {

namespace {
// The keyring answers asynchronously; the callers need the answer now.
void runToEnd(QKeychain::Job& job) {
    // The jobs live on the caller's stack, so auto-deletion is switched off. With the insecure
    // fallback off, nothing is written outside the keyring.
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    QEventLoop loop;
    // Connected before start so the finished signal cannot be missed. exec processes other pending
    // events while it waits.
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec();
}
} // namespace

void KeychainSecretStore::store(const std::string& name, const std::string& secret) {
    QKeychain::WritePasswordJob job(QString::fromStdString(service_));
    job.setKey(QString::fromStdString(name));
    // The secret is kept as binary data, so its bytes, zero bytes included, are stored unchanged.
    job.setBinaryData(QByteArray::fromStdString(secret));
    runToEnd(job);
    if (job.error() != QKeychain::NoError)
        throw SecretStoreError("The desktop keyring did not keep the secret: " +
                               job.errorString().toStdString());
}

std::optional<std::string> KeychainSecretStore::load(const std::string& name) const {
    QKeychain::ReadPasswordJob job(QString::fromStdString(service_));
    job.setKey(QString::fromStdString(name));
    runToEnd(job);
    // A missing entry is an ordinary answer; every other error throws.
    if (job.error() == QKeychain::EntryNotFound) return std::nullopt;
    if (job.error() != QKeychain::NoError)
        throw SecretStoreError("The desktop keyring cannot be read: " + job.errorString().toStdString());
    return job.binaryData().toStdString();
}

void KeychainSecretStore::erase(const std::string& name) {
    QKeychain::DeletePasswordJob job(QString::fromStdString(service_));
    job.setKey(QString::fromStdString(name));
    runToEnd(job);
    // Erasing a name that was never stored succeeds without an error.
    if (job.error() != QKeychain::NoError && job.error() != QKeychain::EntryNotFound)
        throw SecretStoreError("The desktop keyring did not remove the secret: " +
                               job.errorString().toStdString());
}

} // namespace kivo
