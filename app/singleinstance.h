#ifndef TESRA_SINGLEINSTANCE_H
#define TESRA_SINGLEINSTANCE_H

#include <QList>
#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

// One window per settings folder. Two windows on one settings.ini would each write their own
// state at close and lose what the other did, so a second start hands its file arguments to the
// window already running on that folder and ends.
//
// The first start takes a lock file named after the user and the settings folder and listens on a
// local socket of the same name; a later start finds the lock taken, connects, sends its paths and
// ends. A lock left by a process that died is taken over (the lock file names its process).
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    // settingsFolder as given with --settings-dir or --user-settings; empty: the current directory.
    explicit SingleInstance(const QString &settingsFolder, QObject *parent = nullptr);
    ~SingleInstance() override;

    enum class Role {
        First,      // this process serves the folder: build the window
        HandedOver, // another one does and has the paths: end now
        Alone,      // another one holds the lock but cannot be reached: start as if first
    };
    Role start(const QStringList &paths);

    // The name of the socket (and of the lock file) for a settings folder.
    static QString serverName(const QString &settingsFolder);

    // Later starts are kept until the window is there to take them (its construction runs event
    // loops of its own, in which they may already come): call once it is connected.
    void ready();

signals:
    // From a later start on the same folder; its paths may be empty (it was started without any).
    void pathsReceived(const QStringList &paths);

private:
    void readConnection(QLocalSocket *socket);
    void received(const QStringList &paths);

    bool delivering = false;
    QList<QStringList> kept;

    QString name;
    std::unique_ptr<QLockFile> lock;
    QLocalServer server;
};

#endif
