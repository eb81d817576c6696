#include "client/app/single_instance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <unistd.h>

namespace kivo {
namespace {
constexpr char raiseRequest[] = "raise\n";
constexpr char raiseAnswer[] = "ok\n";
constexpr int attempts = 5;
} // namespace

SingleInstanceGuard::SingleInstanceGuard(std::string name, std::string folder)
    : name_(std::move(name)), folder_(std::move(folder)) {
    if (folder_.empty()) {
        QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        if (runtime.isEmpty()) runtime = QDir::tempPath();
        folder_ = runtime.toStdString();
    }
}

SingleInstanceGuard::~SingleInstanceGuard() {
    release();
}

void SingleInstanceGuard::release() {
    if (server_) server_->close();
    server_.reset();
    if (lock_) lock_->unlock();
    lock_.reset();
}

bool SingleInstanceGuard::alreadyRunning() {
    // One marker per user: the desktop of another user may run its own copy.
    const QDir folder(QString::fromStdString(folder_));
    const QString base = QString::fromStdString(name_) + "-" + QString::number(getuid());
    const QString socketName = folder.filePath(base + ".socket");
    lock_ = std::make_unique<QLockFile>(folder.filePath(base + ".lock"));
    lock_->setStaleLockTime(0); // only a dead owner makes the lock stale

    // The first instance may be starting (locked, not yet listening) or ending (still locked, no longer
    // answering): ask a few times, and take the lock over when it is given up meanwhile.
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (lock_->tryLock(attempt == 0 ? 0 : 300)) {
            QLocalServer::removeServer(socketName);
            server_ = std::make_unique<QLocalServer>();
            server_->setSocketOptions(QLocalServer::UserAccessOption);
            server_->listen(socketName);
            QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(), [this] {
                while (QLocalSocket* peer = server_->nextPendingConnection()) {
                    QObject::connect(peer, &QLocalSocket::readyRead, peer, [this, peer] {
                        if (!peer->readAll().startsWith("raise")) return;
                        peer->write(raiseAnswer);
                        peer->flush();
                        if (onRaiseRequest) onRaiseRequest();
                    });
                    QObject::connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
                }
            });
            return false;
        }
        if (lock_->error() != QLockFile::LockFailedError) {
            // The marker cannot be made at all (no such folder, no rights): run without the guard.
            lock_.reset();
            return false;
        }
        QLocalSocket socket;
        socket.connectToServer(socketName);
        if (!socket.waitForConnected(1000)) continue;
        socket.write(raiseRequest);
        socket.waitForBytesWritten(1000);
        if (socket.waitForReadyRead(2000) && socket.readAll().startsWith("ok")) {
            lock_.reset();
            return true;
        }
    }
    // A holder that neither answers nor lets go: leave it be and end quietly rather than start twice.
    lock_.reset();
    return true;
}

} // namespace kivo
