// tesra-render with the library index in the cache folder: several processes at once, cold and
// warm, give the mosaic of a render without the index; --recursive takes the subfolders in.
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>
#include <unistd.h>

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

// tesra-render through wrapper (prlimit, ...) with extra environment, in a process group of its
// own that goes whole when it does not finish in time. Exit code, or -2 (crash) or -3 (time).
int runWrapped(const QStringList &wrapper, const QStringList &arguments, const QString &cache,
               const QStringList &environment, QString *err)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CACHE_HOME"), cache);
    for (const QString &pair : environment)
        env.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
    process.setProcessEnvironment(env);
    process.setChildProcessModifier([] { ::setsid(); });
    QStringList command = wrapper;
    command << QStringLiteral(TESRA_RENDER) << arguments;
    process.start(command.takeFirst(), command);
    int code;
    if (!process.waitForFinished(240000)) {
        ::kill(-pid_t(process.processId()), SIGKILL);
        process.waitForFinished();
        code = -3;
    } else {
        code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    }
    *err = QString::fromLocal8Bit(process.readAllStandardError());
    return code;
}

// A stored tile picture as this program wrote them before they carried a checksum, claiming
// what it is told to claim.
QByteArray claimingScaled(qint32 width, qint32 height, const QByteArray &pixels, quint32 claimedLength = 0)
{
    QByteArray raw;
    QDataStream out(&raw, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    out << quint8(1) << qint32(QImage::Format_RGB32) << width << height << QList<QRgb>();
    raw.append(pixels);
    QByteArray packed = qCompress(raw, 9);
    if (claimedLength) {
        packed[0] = char(claimedLength >> 24);
        packed[1] = char(claimedLength >> 16);
        packed[2] = char(claimedLength >> 8);
        packed[3] = char(claimedLength);
    }
    return packed;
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

    void hostileSizes_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("30 bytes claiming 65535 x 65535") << "claims";
        QTest::newRow("a length header claiming 3 GiB") << "inflates";
    }

    // Stored tile pictures whose sizes lie: nothing is allocated on their word. Run under an
    // address-space limit, so that an allocation of their claimed size fails (and says so on the
    // error output) instead of taking the machine's memory; the mosaic is the one without index.
    void hostileSizes()
    {
        QFETCH(QString, kind);
        const QString prlimit = QStandardPaths::findExecutable(QStringLiteral("prlimit"));
        if (prlimit.isEmpty())
            QSKIP("prlimit is missing");
        QTemporaryDir cache;
        const QStringList options = {"--threads", "2", "-q", "--recursive"};
        const QString plain = tmp.filePath(QStringLiteral("hostile-plain"));
        const QString out = tmp.filePath(QStringLiteral("hostile-") + kind);
        QString err;
        QCOMPARE(finish(start(options + QStringList{"--no-index", "-o", plain, reference, tiles}, cache.path()), &err), 0);
        QCOMPARE(finish(start(options + QStringList{"-o", out, reference, tiles}, cache.path()), &err), 0);
        const QByteArray blob = kind == QLatin1String("claims")
                                    ? claimingScaled(65535, 65535, QByteArray(8, '\0'))
                                    : claimingScaled(16, 16, QByteArray(16 * 16 * 4, '\0'), 0xc0000000u);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("hostile"));
            db.setDatabaseName(cache.filePath(QStringLiteral("tesra/library-index.sqlite")));
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.prepare(QStringLiteral("UPDATE scaled SET data = ?")));
            q.addBindValue(blob);
            QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
            QVERIFY(q.numRowsAffected() > 0);
            q.finish();
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("hostile"));
        QStringList wrapper = {prlimit, QStringLiteral("--as=%1").arg(qint64(2) << 30), QStringLiteral("--")};
        QStringList environment = {QStringLiteral("MALLOC_ARENA_MAX=2")};
        if (qEnvironmentVariableIsSet("ASAN_OPTIONS")) {
            // The sanitizers reserve far more address space than any limit would leave: their
            // allocator's own cap stands in for it.
            wrapper.clear();
            environment = {QStringLiteral("ASAN_OPTIONS=%1:max_allocation_size_mb=2048:allocator_may_return_null=1")
                               .arg(qEnvironmentVariable("ASAN_OPTIONS"))};
        }
        QCOMPARE(runWrapped(wrapper, options + QStringList{"-o", out, reference, tiles}, cache.path(), environment, &err), 0);
        QVERIFY2(err.isEmpty(), qPrintable(err));
        QVERIFY(contents(out + QStringLiteral("/ref_Mosaic.jpg")) == contents(plain + QStringLiteral("/ref_Mosaic.jpg")));
    }

    // Pictures that could not be read for a while (no permission) are left out of that run only,
    // with a warning: once readable again they are in the mosaic, which is the one without index.
    // Run as a user without privileges, whom permissions stop.
    void unreadableForAWhile()
    {
        QStringList wrapper;
        if (::geteuid() == 0) {
            const QString runuser = QStandardPaths::findExecutable(QStringLiteral("runuser"));
            if (runuser.isEmpty())
                QSKIP("runuser is missing");
            wrapper = {runuser, QStringLiteral("-u"), QStringLiteral("nobody"), QStringLiteral("--")};
        }
        QTemporaryDir work;
        QVERIFY(QFile::setPermissions(work.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                       | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther));
        const QString lib = work.filePath(QStringLiteral("lib"));
        QVERIFY(QDir().mkpath(lib));
        QStringList hidden;
        for (int i = 0; i < 12; ++i) {
            const QString path = lib + QStringLiteral("/p%1.png").arg(i, 2, 10, QLatin1Char('0'));
            QVERIFY(pattern(90 + 5 * i, 70 + 3 * i, i).save(path));
            if (i % 3 == 0)
                hidden.append(path);
        }
        const QString ref = work.filePath(QStringLiteral("ref.png"));
        QVERIFY(pattern(200, 150, 5).save(ref));
        const QString cache = work.filePath(QStringLiteral("cache"));
        const QString outs = work.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(cache) && QDir().mkpath(outs));
        const QFileDevice::Permissions open = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                              | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
        for (const QString &folder : {lib, cache, outs})
            QVERIFY(QFile::setPermissions(folder, open));
        for (const QString &path : std::as_const(hidden))
            QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadOther));
        const QStringList options = {"--threads", "2", "-q"};
        QString err;
        const int plainCode = runWrapped(wrapper, options + QStringList{"--no-index", "-o", outs + "/plain", ref, lib}, cache, {}, &err);
        if (plainCode != 0 && !wrapper.isEmpty())
            QSKIP("the unprivileged user cannot run the build here");
        QCOMPARE(plainCode, 0);
        const QByteArray expected = contents(outs + QStringLiteral("/plain/ref_Mosaic.jpg"));
        QVERIFY(!expected.isEmpty());

        for (const QString &path : std::as_const(hidden))
            QVERIFY(QFile::setPermissions(path, {}));
        QCOMPARE(runWrapped(wrapper, options + QStringList{"-o", outs + "/while", ref, lib}, cache, {}, &err), 0);
        QVERIFY2(err.contains(QLatin1String("could not be read")), qPrintable(err));
        QVERIFY(contents(outs + QStringLiteral("/while/ref_Mosaic.jpg")) != expected);
        for (const QString &path : std::as_const(hidden))
            QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadOther));
        QCOMPARE(runWrapped(wrapper, options + QStringList{"-o", outs + "/after", ref, lib}, cache, {}, &err), 0);
        QVERIFY2(err.isEmpty(), qPrintable(err));
        QVERIFY(contents(outs + QStringLiteral("/after/ref_Mosaic.jpg")) == expected);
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
