// tesra-render under the system's limits, set on the child alone with prlimit: threads the system
// refuses and few open files end in a mosaic or a clear refusal, never in a hang or a crash, and
// never leave the library index believing that a picture does not decode.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace {

// Large enough that the toolkit scales and converts them on its thread pool.
QImage photo(int w, int h, int seed)
{
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb((x / 3 + seed * 41) & 255, (y / 2 + seed * 89) & 255, ((x + y) / 4 + seed * 57) & 255));
    return img;
}

struct Run {
    int exitCode = -1; // -2: ended by a signal; -3: did not end and was killed
    QString err;
};

QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestRenderLimits : public QObject
{
    Q_OBJECT

    QTemporaryDir tmp;
    QString library;
    QString reference;
    QByteArray unlimited; // the mosaic of a run without limits nor index

    // tesra-render behind prlimit with limits (none when empty), the cache folder given; a run
    // that does not end is killed with its whole group.
    Run run(const QStringList &limits, const QStringList &options, const QString &cache, const QString &output)
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("en_GB.UTF-8"));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), cache);
        process.setProcessEnvironment(environment);
        process.setChildProcessModifier([] { ::setsid(); });
        QStringList command;
        if (!limits.isEmpty())
            command << QStandardPaths::findExecutable(QStringLiteral("prlimit")) << limits;
        command << QStringLiteral(TESRA_RENDER) << QStringLiteral("-q") << options << reference << library
                << QStringLiteral("-o") << output << QStringLiteral("--block-size") << QStringLiteral("24");
        process.start(command.takeFirst(), command);
        Run r;
        if (!process.waitForFinished(120000)) {
            ::kill(-pid_t(process.processId()), SIGKILL);
            process.waitForFinished(30000);
            r.exitCode = -3;
        } else {
            r.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
        }
        r.err = QString::fromLocal8Bit(process.readAllStandardError());
        return r;
    }

    QString mosaicIn(const QString &output) const { return output + QStringLiteral("/reference_Mosaic.jpg"); }

    // After a limited run with the index in cache: an ordinary run with that index gives the
    // mosaic of a run without any, so nothing wrong was kept.
    void checkIndexKeptNothingWrong(const QString &cache)
    {
        QTemporaryDir out;
        const Run later = run({}, {}, cache, out.path());
        QVERIFY2(later.exitCode == 0, qPrintable(later.err));
        QVERIFY2(later.err.isEmpty(), qPrintable(later.err));
        QVERIFY(contents(mosaicIn(out.path())) == unlimited);
    }

private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("prlimit")).isEmpty())
            QSKIP("prlimit is missing");
        library = tmp.filePath(QStringLiteral("library"));
        QVERIFY(QDir().mkpath(library));
        for (int i = 0; i < 6; ++i)
            QVERIFY(photo(640 + 16 * i, 480, i).save(library + QStringLiteral("/photo%1.jpg").arg(i), "JPEG", 90));
        reference = tmp.filePath(QStringLiteral("reference.png"));
        QVERIFY(photo(192, 144, 9).save(reference));
        QTemporaryDir out;
        const Run plain = run({}, {QStringLiteral("--no-index")}, tmp.filePath(QStringLiteral("unused-cache")), out.path());
        QVERIFY2(plain.exitCode == 0, qPrintable(plain.err));
        unlimited = contents(mosaicIn(out.path()));
        QVERIFY(!unlimited.isEmpty());
    }

    // Threads the system refuses: the toolkit's pool, which scales large pictures for the engine,
    // gets fewer threads or none, and the render still ends with a mosaic. Stacks larger than the
    // address space refuse every thread to any user; a limit on processes binds only a user
    // without privileges, and is tried only when this test runs as one.
    void threadsRefused_data()
    {
        QTest::addColumn<QStringList>("limits");
        QTest::addColumn<bool>("indexed");
        const QStringList noThread{QStringLiteral("--stack=%1").arg(qint64(4) << 30), QStringLiteral("--as=%1").arg(qint64(3) << 30)};
        const QStringList fewThreads{QStringLiteral("--stack=%1").arg(qint64(512) << 20), QStringLiteral("--as=%1").arg(qint64(3) << 30)};
        for (bool indexed : {false, true}) {
            const char *with = indexed ? "with the index" : "without the index";
            QTest::addRow("no thread at all, %s", with) << noThread << indexed;
            QTest::addRow("a few threads, %s", with) << fewThreads << indexed;
            if (::geteuid() != 0)
                QTest::addRow("no other process or thread, %s", with) << QStringList{QStringLiteral("--nproc=1")} << indexed;
        }
    }

    void threadsRefused()
    {
        QFETCH(QStringList, limits);
        QFETCH(bool, indexed);
#if defined(__SANITIZE_ADDRESS__)
        if (limits.first().startsWith(QLatin1String("--stack")))
            QSKIP("the address sanitizer reserves far more address space than any limit here");
#endif
        QTemporaryDir cache;
        QTemporaryDir out;
        const Run limited = run(limits, indexed ? QStringList() : QStringList{QStringLiteral("--no-index")}, cache.path(), out.path());
        QVERIFY2(limited.exitCode == 0, qPrintable(QStringLiteral("exit %1: %2").arg(limited.exitCode).arg(limited.err)));
        QVERIFY2(limited.err.isEmpty(), qPrintable(limited.err));
        QVERIFY(!contents(mosaicIn(out.path())).isEmpty());
        if (indexed)
            checkIndexKeptNothingWrong(cache.path());
    }

    // Few open files: a mosaic, or exit 1 naming the limit or the file it kept closed; never a crash, never a picture taken
    // for one that does not decode. With room to spare, the very mosaic of a run without limits.
    void fewOpenFiles_data()
    {
        QTest::addColumn<int>("files");
        QTest::addColumn<bool>("indexed");
        for (bool indexed : {false, true})
            for (int files : {6, 8, 10, 12, 14, 16, 20, 24, 32, 64})
                QTest::addRow("%d open files, %s", files, indexed ? "with the index" : "without the index") << files << indexed;
    }

    void fewOpenFiles()
    {
        QFETCH(int, files);
        QFETCH(bool, indexed);
        QTemporaryDir cache;
        QTemporaryDir out;
        const Run limited = run({QStringLiteral("--nofile=%1").arg(files)}, indexed ? QStringList() : QStringList{QStringLiteral("--no-index")},
                                cache.path(), out.path());
        const QString what = QStringLiteral("exit %1: %2").arg(limited.exitCode).arg(limited.err);
#if defined(__SANITIZE_ADDRESS__)
        // The undefined-behaviour sanitizer checks an object's type by reading its memory through a
        // pipe; with no descriptor left for the pipe it takes every object for a wrong one and
        // stops the run, with its report or, when that cannot be written either, silently.
        if (limited.exitCode == 1
            && (limited.err.isEmpty() || limited.err.contains(QLatin1String("<memory cannot be printed>"))))
            QSKIP("the sanitizer's type checks need more open files than this limit leaves");
#endif
        QVERIFY2(limited.exitCode == 0 || limited.exitCode == 1, qPrintable(what));
        if (limited.exitCode == 1) {
            // The limit, or the system's own words for it where a file could not be opened.
            QVERIFY2(limited.err.startsWith(QLatin1String("tesra-render: ")), qPrintable(what));
            QVERIFY2(limited.err.contains(QStringLiteral("the limit on open files (%1)").arg(files))
                         || limited.err.contains(QLatin1String("(Too many open files)")),
                     qPrintable(what));
            QVERIFY2(files < 20, qPrintable(what));
        } else {
            QVERIFY(!contents(mosaicIn(out.path())).isEmpty());
        }
        if (files >= 24) {
            QVERIFY2(limited.err.isEmpty(), qPrintable(limited.err));
            QVERIFY(contents(mosaicIn(out.path())) == unlimited);
        }
        if (indexed)
            checkIndexKeptNothingWrong(cache.path());
    }

    // A limit on the size of a file the mosaic outgrows: the system's refusal is said, the earlier
    // mosaic stays as it was and no working file is left beside it, in every format.
    void fileSizeLimit_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("jpeg") << QStringLiteral("jpeg") << QStringLiteral("jpg");
        QTest::newRow("png") << QStringLiteral("png") << QStringLiteral("png");
        QTest::newRow("tiff") << QStringLiteral("tiff") << QStringLiteral("tif");
    }

    void fileSizeLimit()
    {
        QFETCH(QString, format);
        QFETCH(QString, suffix);
        QTemporaryDir cache;
        QTemporaryDir out;
        const QString mosaic = out.filePath(QStringLiteral("reference_Mosaic.") + suffix);
        const QByteArray earlier("an earlier mosaic");
        {
            QFile file(mosaic);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(earlier);
        }
        const QStringList options{QStringLiteral("--no-index"), QStringLiteral("--format"), format,
                                  QStringLiteral("--tile-size"), QStringLiteral("200"), QStringLiteral("--quality"),
                                  QStringLiteral("100")};
        const Run limited = run({QStringLiteral("--fsize=65536")}, options, cache.path(), out.path());
        const QString what = QStringLiteral("exit %1: %2").arg(limited.exitCode).arg(limited.err);
        QVERIFY2(limited.exitCode == 1, qPrintable(what));
        QVERIFY2(limited.err.contains(mosaic) && limited.err.contains(qt_error_string(EFBIG)), qPrintable(what));
        QCOMPARE(contents(mosaic), earlier);
        QCOMPARE(QDir(out.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QFileInfo(mosaic).fileName()});
    }
};

QTEST_GUILESS_MAIN(TestRenderLimits)
#include "tst_renderlimits.moc"
