#include "platform/instance_lock.h"

#include <QCryptographicHash>
#include <QLocalSocket>

namespace {

constexpr int kAskMs = 1000;

QString server_name(const std::filesystem::path& folder) {
    const QByteArray key = QByteArray::fromStdString(folder.lexically_normal().string());
    return QStringLiteral("pellio-%1")
        .arg(QString::fromLatin1(
            QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(24)));
}

} // namespace

InstanceLock::InstanceLock(QObject* parent) : QObject(parent) {
    connect(&server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = server_.nextPendingConnection()) {
            // Any caller is a program of this user: being asked is the message.
            peer->disconnectFromServer();
            peer->deleteLater();
            emit raise_requested();
        }
    });
}

InstanceLock::~InstanceLock() = default;

bool InstanceLock::claim(const std::filesystem::path& folder) {
    if (lock_ && folder_ == folder) {
        return true;
    }
    auto lock =
        std::make_unique<QLockFile>(QString::fromStdString((folder / "pellio.lock").string()));
    lock->setStaleLockTime(0); // stale only when its program is gone
    if (!lock->tryLock(0)) {
        if (lock->error() != QLockFile::LockFailedError) {
            return true; // no folder to lock in: nothing to share either
        }
        QLocalSocket ask;
        ask.connectToServer(server_name(folder));
        ask.waitForConnected(kAskMs);
        return false;
    }
    server_.close();
    lock_ = std::move(lock);
    folder_ = folder;
    const QString name = server_name(folder);
    QLocalServer::removeServer(name); // left by a program that died
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    server_.listen(name);
    return true;
}
