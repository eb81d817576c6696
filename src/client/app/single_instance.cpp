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
}

SingleInstanceGuard::SingleInstanceGuard(std::string name, std::string folder)
    : name_(std::move(name)), folder_(std::move(folder)) {
    if (folder_.empty()) {
        QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        if (runtime.isEmpty()) runtime = QDir::tempPath();
        folder_ = runtime.toStdString();
    }
}

SingleInstanceGuard::~SingleInstanceGuard() = default;

bool SingleInstanceGuard::alreadyRunning() {
    // One marker per user: the desktop of another user may run its own copy.
    const QString base = QString::fromStdString(name_) + "-" + QString::number(getuid());
    const QString socketName = QDir(QString::fromStdString(folder_)).filePath(base + ".socket");
    lock_ = std::make_unique<QLockFile>(QDir(QString::fromStdString(folder_)).filePath(base + ".lock"));
    lock_->setStaleLockTime(0); // only a dead owner makes the lock stale
    if (lock_->tryLock(0)) {
        QLocalServer::removeServer(socketName);
        server_ = std::make_unique<QLocalServer>();
        server_->setSocketOptions(QLocalServer::UserAccessOption);
        server_->listen(socketName);
        QObject::connect(server_.get(), &QLocalServer::newConnection, [this] {
            while (QLocalSocket* peer = server_->nextPendingConnection()) {
                QObject::connect(peer, &QLocalSocket::readyRead, peer, [this, peer] {
                    if (peer->readAll().startsWith("raise") && onRaiseRequest) onRaiseRequest();
                    peer->disconnectFromServer();
                });
                QObject::connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            }
        });
        return false;
    }
    lock_.reset();
    QLocalSocket socket;
    socket.connectToServer(socketName);
    if (socket.waitForConnected(2000)) {
        socket.write(raiseRequest);
        socket.waitForBytesWritten(2000);
        socket.disconnectFromServer();
    }
    return true;
}

} // namespace kivo
