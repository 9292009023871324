#include "singleinstance.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QThread>

#include <utility>

namespace {

// Marks the message of this program's later starts; anything else on the socket is dropped.
constexpr quint32 kMagic = 0x54657372; // "Tesr"
constexpr int kConnectAttempts = 10;
constexpr int kConnectWaitMs = 500;

QString userName()
{
    const QString user = qEnvironmentVariable("USER");
    return user.isEmpty() ? qEnvironmentVariable("USERNAME") : user;
}

} // namespace

SingleInstance::SingleInstance(const QString &settingsFolder, QObject *parent)
    : QObject(parent)
    , name(serverName(settingsFolder))
{
    // Only the user's own processes may hand paths over.
    server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = server.nextPendingConnection())
            readConnection(socket);
    });
}

SingleInstance::~SingleInstance()
{
    server.close();
}

QString SingleInstance::serverName(const QString &settingsFolder)
{
    const QString folder = settingsFolder.isEmpty() ? QDir::currentPath() : settingsFolder;
    const QFileInfo info(folder);
    const QString canonical = info.canonicalFilePath().isEmpty() ? QDir::cleanPath(info.absoluteFilePath())
                                                                 : info.canonicalFilePath();
    const QByteArray hash =
        QCryptographicHash::hash((userName() + QLatin1Char('\n') + canonical).toUtf8(), QCryptographicHash::Sha256);
    return QStringLiteral("tesra-") + QString::fromLatin1(hash.toHex().left(24));
}

SingleInstance::Role SingleInstance::start(const QStringList &paths)
{
    lock = std::make_unique<QLockFile>(QDir::temp().filePath(name + QStringLiteral(".lock")));
    // Only a dead holder makes a lock stale, never its age: a window stays open for days.
    lock->setStaleLockTime(0);
    if (lock->tryLock(0)) {
        // A socket file left by a process that died would make listen() fail.
        QLocalServer::removeServer(name);
        if (!server.listen(name))
            qWarning("Tesra: later starts cannot reach this window: %s", qPrintable(server.errorString()));
        return Role::First;
    }

    QByteArray message;
    {
        QDataStream out(&message, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_0);
        out << kMagic << paths;
    }
    // The first start listens just after it takes the lock: a moment's wait covers that gap.
    for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
        QLocalSocket socket;
        socket.connectToServer(name);
        if (socket.waitForConnected(kConnectWaitMs)) {
            socket.write(message);
            if (socket.waitForBytesWritten(5000)) {
                socket.disconnectFromServer();
                if (socket.state() != QLocalSocket::UnconnectedState)
                    socket.waitForDisconnected(5000);
                return Role::HandedOver;
            }
        }
        QThread::msleep(100);
    }
    return Role::Alone;
}

void SingleInstance::readConnection(QLocalSocket *socket)
{
    socket->setParent(this);
    auto buffer = std::make_shared<QByteArray>();
    auto finish = [this, socket, buffer] {
        buffer->append(socket->readAll());
        socket->deleteLater();
        QDataStream in(*buffer);
        in.setVersion(QDataStream::Qt_6_0);
        quint32 magic = 0;
        QStringList paths;
        in >> magic >> paths;
        if (in.status() == QDataStream::Ok && magic == kMagic)
            received(paths);
    };
    connect(socket, &QLocalSocket::readyRead, socket, [socket, buffer] { buffer->append(socket->readAll()); });
    connect(socket, &QLocalSocket::disconnected, this, finish);
    // Everything may have come, and gone, before the connection was taken.
    if (socket->state() != QLocalSocket::ConnectedState)
        finish();
}

void SingleInstance::received(const QStringList &paths)
{
    if (delivering)
        emit pathsReceived(paths);
    else
        kept.append(paths);
}

void SingleInstance::ready()
{
    delivering = true;
    for (const QStringList &paths : std::exchange(kept, {}))
        emit pathsReceived(paths);
}
