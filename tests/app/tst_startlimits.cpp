// The window started with threads the system refuses (prlimit on the child alone): with a few
// it analyses its stored library as ever; with none at all it says so and ends, instead of
// waiting for ever on the toolkit's thread pool.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <unistd.h>

namespace {

// Starts the real program under prlimit and judges it from outside. The test generates four JPEG
// pictures, names their folder in a settings.ini, and points the cache and runtime folders into
// its own temporary folder. Each data row gives the limits and whether the window should open. If
// so, indexedPictures() is polled until the program's SQLite index holds all four pictures; if
// not, the exit status and the message on standard error are checked.
QImage photo(int w, int h, int seed)
{
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb((x / 3 + seed * 41) & 255, (y / 2 + seed * 89) & 255, ((x + y) / 4 + seed * 57) & 255));
    return img;
}

// Pictures the index holds; -1 while it cannot be read.
int indexedPictures(const QString &file)
{
    if (!QFile::exists(file))
        return -1;
    int count = -1;
    {
        // The inner scope destroys the query and the database object before removeDatabase(),
        // which Qt requires: a connection still in use would be reported and its queries would
        // stop working.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("probe"));
        db.setDatabaseName(file);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery q(db);
            // A query that fails, as it does before the table exists, leaves -1, and the caller
            // polls again.
            if (q.exec(QStringLiteral("SELECT count(*) FROM pictures")) && q.next())
                count = q.value(0).toInt();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("probe"));
    return count;
}

} // namespace

class TestStartLimits : public QObject
{
    Q_OBJECT

private slots:
    void threadsRefused_data()
    {
        QTest::addColumn<QStringList>("limits");
        QTest::addColumn<bool>("opens");
        // Each thread reserves the stack limit as address space: 512 MiB within 3 GiB leaves room
        // for fewer than six stacks.
        QTest::newRow("a few threads") << QStringList{QStringLiteral("--stack=%1").arg(qint64(512) << 20), QStringLiteral("--as=%1").arg(qint64(3) << 30)}
                                       << true;
        // One stack of 4 GiB is already more than the 3 GiB of address space, so no thread can be
        // created.
        QTest::newRow("no thread at all") << QStringList{QStringLiteral("--stack=%1").arg(qint64(4) << 30), QStringLiteral("--as=%1").arg(qint64(3) << 30)}
                                          << false;
    }

    void threadsRefused()
    {
        QFETCH(QStringList, limits);
        QFETCH(bool, opens);
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("the address sanitizer reserves far more address space than any limit here");
#endif
        const QString prlimit = QStandardPaths::findExecutable(QStringLiteral("prlimit"));
        if (prlimit.isEmpty())
            QSKIP("prlimit is missing");
        QTemporaryDir tmp;
        const QString library = tmp.filePath(QStringLiteral("library"));
        QVERIFY(QDir().mkpath(library));
        for (int i = 0; i < 4; ++i)
            QVERIFY(photo(640, 480 + 8 * i, i).save(library + QStringLiteral("/photo%1.jpg").arg(i), "JPEG", 90));
        const QString settings = tmp.filePath(QStringLiteral("settings"));
        QVERIFY(QDir().mkpath(settings));
        {
            QFile ini(settings + QStringLiteral("/settings.ini"));
            QVERIFY(ini.open(QIODevice::WriteOnly));
            ini.write("[General]\nnbExecution=3\n[BaseDirPath]\nnbDir=1\ndir0=" + QFile::encodeName(library) + "\n");
        }
        const QString cache = tmp.filePath(QStringLiteral("cache"));

        QProcess window;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The message checked below is the English one. XDG_CACHE_HOME puts the index where this
        // test looks for it, away from the user's own cache.
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("en_GB.UTF-8"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), cache);
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), tmp.path());
        window.setProcessEnvironment(environment);
        // The child leads a process group of its own, so the negative process id below reaches
        // whatever it started as well.
        window.setChildProcessModifier([] { ::setsid(); });
        window.start(prlimit, limits + QStringList{QStringLiteral(TESRA_BINARY), QStringLiteral("--settings-dir"), settings});
        QVERIFY(window.waitForStarted(30000));
        // Runs on each way out, including the early return of a failed check. Declared after the
        // process and the temporary folder, it acts before either is destroyed.
        auto stop = qScopeGuard([&] {
            if (window.state() != QProcess::NotRunning) {
                ::kill(-pid_t(window.processId()), SIGKILL);
                window.waitForFinished(30000);
            }
        });
        if (opens) {
            // The stored folder analysed at the start: its pictures reach the index.
            QTRY_VERIFY_WITH_TIMEOUT(indexedPictures(cache + QStringLiteral("/tesra/library-index.sqlite")) == 4
                                         || window.state() == QProcess::NotRunning,
                                     120000);
            // The wait above also ends when the program does, so an early death fails here at once
            // instead of after two minutes.
            QCOMPARE(window.state(), QProcess::Running);
        } else {
            QVERIFY2(window.waitForFinished(120000), "the window neither opened nor ended");
            QCOMPARE(window.exitStatus(), QProcess::NormalExit);
            QCOMPARE(window.exitCode(), 1);
            const QString err = QString::fromLocal8Bit(window.readAllStandardError());
            QVERIFY2(err.contains(QLatin1String("The system refuses to create threads")), qPrintable(err));
        }
    }
};

QTEST_MAIN(TestStartLimits)
#include "tst_startlimits.moc"
