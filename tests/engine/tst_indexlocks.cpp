// The library index shared by several processes: the lock beside it, whatever is found at the
// lock's path, and writers that never keep the file to themselves while pictures decode.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "libraryindex.h"

#include <csignal>
#include <sys/file.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <thread>

namespace {

// True while some process holds the lock of the file at path.
bool lockIsHeld(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return held;
}

// A process of its own group holding the lock at path until it is killed.
class LockHolder
{
public:
    bool start(const QString &path)
    {
        const QString flock = QStandardPaths::findExecutable(QStringLiteral("flock"));
        if (flock.isEmpty())
            return false;
        process.setChildProcessModifier([] { ::setsid(); });
        process.start(flock, {path, QStringLiteral("sleep"), QStringLiteral("300")});
        if (!process.waitForStarted(30000))
            return false;
        // Until it holds it, or ends.
        return QTest::qWaitFor([&] { return lockIsHeld(path) || process.state() != QProcess::Running; }, 60000)
               && process.state() == QProcess::Running;
    }
    void kill()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        ::kill(-pid_t(process.processId()), SIGKILL);
        process.waitForFinished(30000);
    }
    ~LockHolder() { kill(); }

private:
    QProcess process;
};

QImage pattern(int w, int h, int seed)
{
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb((x * 7 + seed * 40) & 255, (y * 5 + seed * 13) & 255, (x + y + seed * 71) & 255));
    return img;
}

TileRecord recordOf(int seed)
{
    TileRecord record;
    record.tile = QSize(12, 12);
    record.scaled = encodeScaledPicture(pattern(12, 12, seed), {QStringLiteral("/pictures/%1.png").arg(seed), {seed, 0}, record.tile});
    return record;
}

} // namespace

class TestIndexLocks : public QObject
{
    Q_OBJECT

private slots:
    // Whatever is at the lock's path, the index is opened at once or given up at once, with the
    // real cause: only a living process holding the lock is waited for.
    void inTheWayOfTheLock_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("usable");
        QTest::addColumn<QString>("cause");
        QTest::newRow("a file of someone else's") << "foreign" << true << "";
        QTest::newRow("a lock file left by a process that is gone") << "left" << true << "";
        QTest::newRow("the lock of a process killed while holding it") << "killed" << true << "";
        QTest::newRow("a folder") << "folder" << false << "a folder is in the way";
        QTest::newRow("a link to a file that is not there") << "link" << false << "symbolic link";
        QTest::newRow("a full disk") << "full" << false << "No space left on device";
    }

    void inTheWayOfTheLock()
    {
        QFETCH(QString, kind);
        QFETCH(bool, usable);
        QFETCH(QString, cause);
        QTemporaryDir cache;
        QString file = cache.filePath(QStringLiteral("index.sqlite"));
        QString lock = file + QStringLiteral(".lock");
        QString mounted;
        const QByteArray foreign("not a lock, and to be left as it is\n");
        LockHolder holder;
        if (kind == QLatin1String("foreign")) {
            QFile f(lock);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(foreign) == foreign.size());
        } else if (kind == QLatin1String("left")) {
            // What the toolkit's lock files hold: a process number, a program and a host.
            QFile f(lock);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("2147483000\ntesra-render\n" + QSysInfo::machineHostName().toUtf8() + "\n");
        } else if (kind == QLatin1String("killed")) {
            if (!holder.start(lock))
                QSKIP("needs the flock command");
            holder.kill();
        } else if (kind == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(lock));
        } else if (kind == QLatin1String("link")) {
            QVERIFY(QFile::link(cache.filePath(QStringLiteral("elsewhere")), lock));
        } else {
            // No inode left for the lock file.
            mounted = cache.filePath(QStringLiteral("full"));
            QVERIFY(QDir().mkpath(mounted));
            if (::geteuid() != 0
                || QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                                               QStringLiteral("size=64k,nr_inodes=1"), QStringLiteral("tmpfs"), mounted})
                       != 0)
                QSKIP("needs the superuser's right to mount a small tmpfs");
            file = mounted + QStringLiteral("/index.sqlite");
            lock = file + QStringLiteral(".lock");
        }
        QStringList warnings;
        bool active = false;
        {
            LibraryIndex index(file);
            index.setWarningHandler([&](const QString &text) { warnings.append(text); });
            IndexSession session(&index);
            active = session.active();
        }
        if (!mounted.isEmpty())
            QProcess::execute(QStringLiteral("umount"), {mounted});
        QCOMPARE(active, usable);
        if (usable) {
            QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
        } else {
            QCOMPARE(warnings.size(), 1);
            QVERIFY2(warnings.at(0).contains(cause), qPrintable(warnings.at(0)));
            QVERIFY2(!warnings.at(0).contains(QLatin1String("another process")), qPrintable(warnings.at(0)));
        }
        if (kind == QLatin1String("foreign")) {
            QFile f(lock);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), foreign);
        }
        if (kind == QLatin1String("link"))
            QVERIFY(!QFileInfo::exists(cache.filePath(QStringLiteral("elsewhere"))));
    }

    // A process that holds the lock is waited for, and its end lets the index open with no
    // warning, whenever it comes.
    void lockHeldByALivingProcess()
    {
        QTemporaryDir cache;
        const QString file = cache.filePath(QStringLiteral("index.sqlite"));
        LockHolder holder;
        if (!holder.start(file + QStringLiteral(".lock")))
            QSKIP("needs the flock command");
        QStringList warnings;
        LibraryIndex index(file);
        index.setWarningHandler([&](const QString &text) { warnings.append(text); });
        QTimer::singleShot(0, [&] { holder.kill(); });
        bool active = false;
        std::thread opener([&] { active = IndexSession(&index).active(); });
        QTRY_VERIFY_WITH_TIMEOUT(!lockIsHeld(file + QStringLiteral(".lock")), 60000);
        opener.join();
        QVERIFY(active);
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
    }

    // A writer keeps what it learns in memory between its short transactions: another writer is
    // never made to wait for the first one's decoding, however many pictures that one has
    // stored without committing.
    void writersTakeTurns_data()
    {
        QTest::addColumn<int>("firstStores");
        QTest::newRow("one picture") << 1;
        QTest::newRow("many pictures, one batch") << 150;
        QTest::newRow("more than one batch") << 450;
    }

    void writersTakeTurns()
    {
        QFETCH(int, firstStores);
        QTemporaryDir cache;
        const QString file = cache.filePath(QStringLiteral("index.sqlite"));
        QStringList warnings;
        LibraryIndex first(file);
        LibraryIndex second(file);
        for (LibraryIndex *index : {&first, &second})
            index->setWarningHandler([&](const QString &text) { warnings.append(text); });
        IndexSession a(&first);
        IndexSession b(&second);
        QVERIFY(a.active() && b.active());
        for (int i = 0; i < firstStores; ++i)
            a.storePicture(QStringLiteral("/pictures/a/%1.png").arg(i), {100 + i, 5}, PictureStatus::Decoded, {recordOf(i)});
        // The first writer is now "decoding" its next picture; the second one writes meanwhile.
        b.storePicture(QStringLiteral("/pictures/b/0.png"), {7, 7}, PictureStatus::Decoded, {recordOf(99)});
        b.commit();
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
        a.commit();
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
        QCOMPARE(b.picturesIn(QStringLiteral("/pictures/a"), false, {}).size(), firstStores);
        QCOMPARE(a.picturesIn(QStringLiteral("/pictures/b"), false, {}).size(), 1);
        QCOMPARE(b.scaledData(QStringLiteral("/pictures/a/0.png"), {100, 5}, QSize(12, 12)), recordOf(0).scaled);
    }

    // What a session stored and has not yet written is what it reads back.
    void readsSeeWhatWasStored()
    {
        QTemporaryDir cache;
        LibraryIndex index(cache.filePath(QStringLiteral("index.sqlite")));
        IndexSession session(&index);
        QVERIFY(session.active());
        session.storePicture(QStringLiteral("/p/x.png"), {3, 4}, PictureStatus::Decoded, {recordOf(1)});
        QCOMPARE(session.scaledData(QStringLiteral("/p/x.png"), {3, 4}, QSize(12, 12)), recordOf(1).scaled);
        session.storePicture(QStringLiteral("/p/y.png"), {5, 6}, PictureStatus::Failed, {});
        const auto known = session.picturesIn(QStringLiteral("/p"), false, {QSize(12, 12)});
        QCOMPARE(known.size(), 2);
        QCOMPARE(known.value(QStringLiteral("/p/y.png")).status, PictureStatus::Failed);
        QCOMPARE(known.value(QStringLiteral("/p/x.png")).tiles, 1u);
    }
};

QTEST_GUILESS_MAIN(TestIndexLocks)
#include "tst_indexlocks.moc"
