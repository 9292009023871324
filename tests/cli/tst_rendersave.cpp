// tesra-render stopped while it writes its files, by a signal it handles or by SIGKILL: the earlier
// mosaic and page stay as they were, and whatever a killed run leaves beside them is cleaned by
// the next run. The run is stopped (SIGSTOP) the moment the new mosaic's working file appears
// (inotify); only while that file is still there, so that the save is known to be under way, is the
// signal sent and the run let go on.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "../testfiles.h"

using namespace testfiles;

namespace {

QImage pattern(int w, int h, int seed)
{
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb((x * 5 + seed * 50) & 255, (y * 3 + seed * 20) & 255, ((x + y) + seed * 90) & 255));
    return img;
}

// The name of the working file of the mosaic in out, or an empty string.
QString workingMosaic(const QString &out)
{
    for (const QString &name : entries(out))
        if (name.startsWith(QLatin1String("ref_Mosaic.jpg.part-")))
            return name;
    return QString();
}

// Stops the run and tells whether its save is still under way.
bool stoppedWhileSaving(QProcess &process, const QString &out)
{
    ::kill(pid_t(process.processId()), SIGSTOP);
    return !workingMosaic(out).isEmpty();
}

// Waits (at most a minute) for a file whose name starts with prefix to be made in the folder fd
// watches. False when none came.
bool waitForCreation(int fd, const QByteArray &prefix)
{
    alignas(inotify_event) char buffer[8192];
    for (int waited = 0; waited < 600; ++waited) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        for (ssize_t at = 0; at < got;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            if (event->len > 0 && QByteArray(event->name).startsWith(prefix))
                return true;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    return false;
}

} // namespace

class TestRenderSave : public QObject
{
    Q_OBJECT

    QTemporaryDir tmp;
    QString tiles;
    QString reference;

    QStringList arguments(const QString &out) const
    {
        // 100 x 75 tiles of 40 pixels: a mosaic of 4000 x 3000, whose drawing and writing take
        // far longer than a signal takes to arrive.
        return {reference, tiles, "--web", "-o", out, "--block-size", "4", "--tile-size", "40", "--border", "0",
                "--threads", "2", "--no-index", "--quiet"};
    }

    void start(QProcess &process, const QString &out)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("en_GB.UTF-8"));
        process.setProcessEnvironment(environment);
        process.setChildProcessModifier([] { ::setsid(); });
        process.start(QStringLiteral(TESRA_RENDER), arguments(out));
    }

    // Waits for the end; a run that blocks goes with its whole group.
    static bool finish(QProcess &process)
    {
        if (process.waitForFinished(120000))
            return true;
        ::kill(-pid_t(process.processId()), SIGKILL);
        process.waitForFinished();
        return false;
    }

    QString earlierFiles()
    {
        const QString out = tmp.filePath(QStringLiteral("out-%1").arg(QTest::currentDataTag()));
        QDir().mkpath(out);
        writeFile(out + QStringLiteral("/ref_Mosaic.jpg"), "earlier mosaic");
        writeFile(out + QStringLiteral("/ref_Mosaic.html"), "earlier page");
        return out;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(tmp.isValid());
        tiles = tmp.filePath(QStringLiteral("tiles"));
        QVERIFY(QDir().mkpath(tiles));
        for (int i = 0; i < 6; ++i)
            QVERIFY(pattern(80 + 10 * i, 60 + 5 * i, i).save(tiles + QStringLiteral("/t%1.png").arg(i)));
        reference = tmp.filePath(QStringLiteral("ref.png"));
        QVERIFY(pattern(400, 300, 9).save(reference));
    }

    // SIGINT or SIGTERM during the save: the run ends as cancelled, the earlier files are those of
    // before, nothing else stays.
    void signalDuringTheSaveKeepsTheEarlierFiles_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGTERM") << int(SIGTERM);
    }
    void signalDuringTheSaveKeepsTheEarlierFiles()
    {
        QFETCH(int, signal);
        const QString out = earlierFiles();
        const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        QVERIFY(watch >= 0);
        QVERIFY(::inotify_add_watch(watch, QFile::encodeName(out).constData(), IN_CREATE) >= 0);
        QProcess process;
        start(process, out);
        QVERIFY(process.waitForStarted());
        const bool began = waitForCreation(watch, "ref_Mosaic.jpg.part-");
        const bool saving = began && stoppedWhileSaving(process, out);
        if (began) {
            if (saving)
                ::kill(pid_t(process.processId()), signal);
            ::kill(pid_t(process.processId()), SIGCONT);
        }
        ::close(watch);
        QVERIFY(finish(process));
        QVERIFY2(began, "the save never began");
        if (!saving)
            QSKIP("the save ended before the run could be stopped");
        QCOMPARE(process.exitCode(), 130);
        QCOMPARE(QString::fromLocal8Bit(process.readAllStandardError()), QStringLiteral("tesra-render: Render cancelled\n"));
        QCOMPARE(process.readAllStandardOutput(), QByteArray());
        QCOMPARE(entries(out), QStringList({"ref_Mosaic.html", "ref_Mosaic.jpg"}));
        QCOMPARE(readAll(out + QStringLiteral("/ref_Mosaic.jpg")), QByteArray("earlier mosaic"));
        QCOMPARE(readAll(out + QStringLiteral("/ref_Mosaic.html")), QByteArray("earlier page"));
    }

    // SIGKILL during the save leaves the run's working files; the next run leaves only its two
    // files.
    void killedSaveIsCleanedByTheNextRun()
    {
        const QString out = earlierFiles();
        const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        QVERIFY(watch >= 0);
        QVERIFY(::inotify_add_watch(watch, QFile::encodeName(out).constData(), IN_CREATE) >= 0);
        QProcess killed;
        start(killed, out);
        QVERIFY(killed.waitForStarted());
        const bool began = waitForCreation(watch, "ref_Mosaic.jpg.part-");
        const bool saving = began && stoppedWhileSaving(killed, out);
        if (began)
            ::kill(pid_t(killed.processId()), saving ? SIGKILL : SIGCONT);
        ::close(watch);
        QVERIFY(finish(killed));
        QVERIFY2(began, "the save never began");
        if (!saving)
            QSKIP("the save ended before the run could be stopped");
        // What a crash leaves: the earlier files kept aside and the new one half written.
        const QStringList left = entries(out);
        QVERIFY2(left.size() > 2 && left.contains(workingMosaic(out)), qPrintable(left.join(QLatin1Char(' '))));

        QProcess next;
        start(next, out);
        QVERIFY(finish(next));
        QCOMPARE(next.exitStatus(), QProcess::NormalExit);
        QCOMPARE(next.exitCode(), 0);
        QCOMPARE(entries(out), QStringList({"ref_Mosaic.html", "ref_Mosaic.jpg"}));
        QImageReader mosaic(out + QStringLiteral("/ref_Mosaic.jpg"));
        QCOMPARE(mosaic.size(), QSize(4000, 3000));
        QVERIFY(readAll(out + QStringLiteral("/ref_Mosaic.html")).contains("ref_Mosaic.jpg"));
    }
};

QTEST_GUILESS_MAIN(TestRenderSave)
#include "tst_rendersave.moc"
