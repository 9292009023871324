// tesra-render with the library index in the cache folder: several processes at once, cold and
// warm, give the mosaic of a render without the index; --recursive takes the subfolders in.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Each channel wraps at 256 and is shifted by its own multiple of the seed, so pictures differ
// both in colour and across their area. At the origin, seed 1 gives (37, 91, 53). Since 37 is odd,
// seeds below 256 each get a different red there.
QImage pattern(int w, int h, int seed)
{
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb((x * 3 + seed * 37) & 255, (y * 2 + seed * 91) & 255, ((x ^ y) + seed * 53) & 255));
    return img;
}

// Returns as soon as the program is launched, without waiting, which is what lets a test have two
// running at once. The caller owns the process and hands it to finish(), which deletes it.
QProcess *start(const QStringList &arguments, const QString &cache)
{
    auto *process = new QProcess;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Moves the cache to the test's own folder, so a run neither reads nor changes the user's
    // index.
    env.insert(QStringLiteral("XDG_CACHE_HOME"), cache);
    process->setProcessEnvironment(env);
    process->start(QStringLiteral(TESRA_RENDER), arguments);
    return process;
}

// Waits up to four minutes; a program that hangs or could not be started aborts the whole test
// run. The process is deleted here, so the pointer must not be used afterwards.
int finish(QProcess *process, QString *err)
{
    if (!process->waitForFinished(240000))
        qFatal("tesra-render did not finish");
    *err = QString::fromLocal8Bit(process->readAllStandardError());
    // An exit code means something only after a normal exit. A crash gives -2, which matches
    // neither the 0 nor the 1 the tests expect.
    const int code = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -2;
    delete process;
    return code;
}

// A file that cannot be opened gives the same empty result as an empty file, so callers must rule
// out emptiness before comparing two results.
QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestRenderIndex : public QObject
{
    Q_OBJECT

    QTemporaryDir tmp;
    QString tiles;
    QString reference;

private slots:
    void initTestCase()
    {
        QVERIFY(tmp.isValid());
        tiles = tmp.filePath(QStringLiteral("tiles"));
        QVERIFY(QDir().mkpath(tiles + QStringLiteral("/2023/june")));
        QVERIFY(QDir().mkpath(tiles + QStringLiteral("/2024")));
        // Twelve pictures go to each of 2023/june, 2024 and the top folder: 0 to the first, 1 to
        // the second, 2 to the top. Sizes grow from 300x200 to 335x270, so no two are alike.
        for (int i = 0; i < 36; ++i) {
            const QString sub = i % 3 == 0 ? QStringLiteral("/2023/june") : i % 3 == 1 ? QStringLiteral("/2024") : QString();
            QVERIFY(pattern(300 + i, 200 + 2 * i, i).save(tiles + sub + QStringLiteral("/t%1.jpg").arg(i), "jpg", 90));
        }
        reference = tmp.filePath(QStringLiteral("ref.png"));
        QVERIFY(pattern(320, 240, 77).save(reference));
    }

    void atOnceColdAndWarm_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("fixed") << "fixed";
        QTest::newRow("variable") << "variable";
    }

    // Two processes start together on an empty cache folder, then two more on the warm index: all
    // four give the mosaic and the page of a render without the index.
    void atOnceColdAndWarm()
    {
        QFETCH(QString, mode);
        QTemporaryDir cache;
        const QStringList options = {"--mode", mode, "--orientation", "all", "--web", "-q", "--recursive"};
        QString err;
        const QString plain = tmp.filePath(QStringLiteral("plain-") + mode);
        QCOMPARE(finish(start(options + QStringList{"--no-index", "-o", plain, reference, tiles}, cache.path()), &err), 0);
        // The run without the index must leave nothing in the cache, or the first round below
        // would not start cold.
        QVERIFY(!QDir(cache.path() + QStringLiteral("/tesra")).exists());
        const QByteArray expected = contents(plain + QStringLiteral("/ref_Mosaic.jpg"));
        const QByteArray expectedPage = contents(plain + QStringLiteral("/ref_Mosaic.html"));
        // Without this, missing mosaics on both sides would compare as equal.
        QVERIFY(!expected.isEmpty());
        for (const char *round : {"cold", "warm"}) {
            QList<QProcess *> running;
            QStringList outs;
            for (int i = 0; i < 2; ++i) {
                outs.append(tmp.filePath(QStringLiteral("%1-%2-%3").arg(mode, QLatin1String(round)).arg(i)));
                // Both processes are started before either is waited for; calling finish() in this
                // loop would run them one after the other.
                running.append(start(options + QStringList{"-o", outs.last(), reference, tiles}, cache.path()));
            }
            for (int i = 0; i < 2; ++i) {
                QCOMPARE(finish(running.at(i), &err), 0);
                QVERIFY2(err.isEmpty(), qPrintable(err));
                QVERIFY2(contents(outs.at(i) + QStringLiteral("/ref_Mosaic.jpg")) == expected, round);
                // The page names its own mosaic; everything else is the same.
                QVERIFY2(contents(outs.at(i) + QStringLiteral("/ref_Mosaic.html")).replace(outs.at(i).toUtf8(), plain.toUtf8())
                             == expectedPage,
                         round);
            }
        }
        // Shows that the index was really written; otherwise the rounds could match without ever
        // using it.
        QVERIFY(QFileInfo(cache.path() + QStringLiteral("/tesra/library-index.sqlite")).size() > 0);
    }

    // A folder whose pictures all sit in subfolders holds none without --recursive.
    void subfoldersOnlyWithRecursive()
    {
        QTemporaryDir cache;
        const QString out = tmp.filePath(QStringLiteral("sub"));
        // This folder holds only june, with its twelve pictures, and none directly inside.
        const QString root = tiles + QStringLiteral("/2023");
        QString err;
        QCOMPARE(finish(start({"-q", "-o", out, reference, root}, cache.path()), &err), 1);
        QVERIFY2(err.contains(QLatin1String("no usable picture")), qPrintable(err));
        // Same cache as the run before, so its empty result must not carry over to this one.
        QCOMPARE(finish(start({"-q", "--recursive", "-o", out, reference, root}, cache.path()), &err), 0);
        QVERIFY(QFile::exists(out + QStringLiteral("/ref_Mosaic.jpg")));
    }
};

// No GUI application is needed: QImage works without one and the rendering happens in separate
// processes.
QTEST_GUILESS_MAIN(TestRenderIndex)
#include "tst_renderindex.moc"
