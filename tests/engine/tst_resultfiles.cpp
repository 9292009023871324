// Saving a render's files: both or neither, the previous ones kept on any failure, links replaced
// rather than followed, the output folder checked before and made after.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <QScopeGuard>

#include <cerrno>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

#include "cancel.h"
#include "mosaicwriter.h"
#include "pngbandwriter.h"
#include "resultfiles.h"
#include "tiffbandwriter.h"
#include "enginetestutil.h"
#include "../testfiles.h"

using namespace testfiles;
using namespace testutil;

namespace {

// Each channel stays below 256, so nothing wraps: x * 4 reaches 252, y * 5 reaches 235 and (x + y)
// * 2 reaches 220. The pixels depend only on x and y, so a second call gives the same picture; the
// tests rely on this when they save one call's result and compare it with toolkitJpeg() of
// another.
QImage mosaic()
{
    QImage img(64, 48, QImage::Format_RGB666);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            img.setPixel(x, y, qRgb(x * 4, y * 5, (x + y) * 2));
    return img;
}

// The effective user id is what counts for file access, and root passes permission checks. Tests
// that take the write permission away would therefore see no failure as root, and skip instead.
bool isRoot()
{
    return ::geteuid() == 0;
}

// A picture whose JPEG is far larger than a few kilobytes.
QImage noisyMosaic()
{
    QImage img(700, 700, QImage::Format_RGB666);
    // A fixed seed gives the same noise on each run, so the size of the written file does not vary
    // between runs.
    quint32 seed = 12345;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            // Unsigned arithmetic wraps modulo 2^32, which is defined in C++. The three upper
            // bytes become the colour, since the low bits of such a generator repeat quickly. The
            // first step gives 0xD3DC167E, so the first pixel is set from (211, 220, 22).
            seed = seed * 1103515245u + 12345u;
            img.setPixel(x, y, qRgb(seed >> 24, (seed >> 16) & 0xff, (seed >> 8) & 0xff));
        }
    return img;
}

// A 64 KiB file system of its own at path, when this process may mount one.
bool mountSmallTmpfs(const QString &path)
{
    QProcess mount;
    mount.start(QStringLiteral("mount"), {"-t", "tmpfs", "-o", "size=64k", "tesra-test", path});
    // A mount program that cannot be started, takes longer than ten seconds, crashes or refuses
    // for want of rights gives false here, and the caller then skips its row rather than failing
    // it.
    return mount.waitForFinished(10000) && mount.exitStatus() == QProcess::NormalExit && mount.exitCode() == 0;
}

void unmount(const QString &path)
{
    // execute() waits for umount to end, so the small file system is gone before the temporary
    // folder around it is removed.
    QProcess::execute(QStringLiteral("umount"), {path});
}

} // namespace

// QTest columns carry their values through the meta-type system, which needs this for addColumn
// and QFETCH of the format. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(MosaicFormat)

class TestResultFiles : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir tmp;
    // Counted up before use, so the first folder is case1. The number never goes back, so no data
    // row finds files that an earlier one left.
    int serial = 0;

    QString freshDir()
    {
        const QString dir = tmp.filePath(QStringLiteral("case%1").arg(++serial));
        QDir().mkpath(dir);
        return dir;
    }

private slots:
    void initTestCase() { QVERIFY(tmp.isValid()); }

    // The files hold exactly what the JPEG writer makes at quality 90, and the page as given;
    // nothing else stays in the folder, and earlier files of those names are replaced.
    void writesBoth_data()
    {
        QTest::addColumn<bool>("previous");
        QTest::addColumn<bool>("withPage");
        QTest::newRow("new files, with page") << false << true;
        QTest::newRow("new file, no page") << false << false;
        QTest::newRow("replacing both") << true << true;
    }
    void writesBoth()
    {
        QFETCH(bool, previous);
        QFETCH(bool, withPage);
        const QString dir = freshDir();
        const QString jpg = dir + QStringLiteral("/a b_Mosaic.jpg");
        const QString html = dir + QStringLiteral("/a b_Mosaic.html");
        if (previous) {
            writeFile(jpg, "old jpeg");
            writeFile(html, "old page");
        }
        const QByteArray page("<html>page</html>\n");
        // Without a page the bytes are still passed; it is the null path that asks for the mosaic
        // alone.
        const EngineError error = writeResults(mosaic(), jpg, page, withPage ? html : QString(), nullptr);
        QVERIFY2(!error.isError(), qPrintable(error.debugText()));
        QCOMPARE(readAll(jpg), toolkitJpeg(mosaic()));
        if (withPage)
            QCOMPARE(readAll(html), page);
        // A page that was there before would still be in the folder after a save without one, so
        // an earlier page is expected as well as a new one.
        QStringList expected{QStringLiteral("a b_Mosaic.jpg")};
        if (withPage || previous)
            expected << QStringLiteral("a b_Mosaic.html");
        QCOMPARE(leftovers(dir, expected), QStringList());
    }

    // Whatever fails, the earlier files stay as they were, no new file stays, and the error names
    // the file and carries the system's reason.
    void failureKeepsThePreviousFiles_data()
    {
        QTest::addColumn<QString>("problem");
        QTest::addColumn<EngineError::Kind>("kind");
        QTest::addColumn<MosaicFormat>("format");
        using K = EngineError::Kind;
        // Three formats times six problems make 18 rows. The format's name in front keeps the row
        // names distinct.
        for (MosaicFormat format : {MosaicFormat::Jpeg, MosaicFormat::Png, MosaicFormat::Tiff}) {
            const QByteArray name = mosaicFormatName(format).toLatin1() + ": ";
            QTest::newRow(name + "folder in the way of the mosaic") << "jpgdir" << K::MosaicWriteFailed << format;
            QTest::newRow(name + "folder in the way of the page") << "htmldir" << K::PageWriteFailed << format;
            QTest::newRow(name + "folder not writable") << "readonly" << K::MosaicWriteFailed << format;
            QTest::newRow(name + "cancelled") << "cancel" << K::Cancelled << format;
            QTest::newRow(name + "disk full for the mosaic") << "full" << K::MosaicWriteFailed << format;
            QTest::newRow(name + "disk full for the page") << "fullpage" << K::PageWriteFailed << format;
        }
    }
    void failureKeepsThePreviousFiles()
    {
        QFETCH(QString, problem);
        QFETCH(EngineError::Kind, kind);
        QFETCH(MosaicFormat, format);
        if (problem == QLatin1String("readonly") && isRoot())
            QSKIP("permissions do not stop root");
        const QString dir = freshDir();
        // Matches both "full" and "fullpage". The file system must be mounted before the earlier
        // files are written, or they would be hidden beneath it.
        const bool full = problem.startsWith(QLatin1String("full"));
        if (full && !mountSmallTmpfs(dir))
            QSKIP("no small file system can be mounted here (needs root)");
        // QVERIFY, QCOMPARE and QSKIP leave the function by returning, so an unmount written at
        // the end would be passed over when a check fails. The guard runs on each of those ways
        // out, and after the last look into the folder.
        const auto unmountLater = qScopeGuard([&] {
            if (full)
                unmount(dir);
        });
        // Despite the names jpg and jpgName, the suffix follows the format of the row, so this is
        // the PNG or TIFF file in the other rows.
        const QString jpgName = QStringLiteral("r_Mosaic.") + mosaicSuffix(format);
        const QString jpg = dir + QLatin1Char('/') + jpgName;
        const QString html = dir + QStringLiteral("/r_Mosaic.html");
        QStringList expected{jpgName, QStringLiteral("r_Mosaic.html")};
        // A folder at the output name makes the final step fail, because a file cannot be renamed
        // over a folder. The other output has an earlier file, which must survive.
        if (problem == QLatin1String("jpgdir")) {
            QVERIFY(QDir().mkdir(jpg));
            writeFile(html, "old page");
        } else if (problem == QLatin1String("htmldir")) {
            writeFile(jpg, "old jpeg");
            QVERIFY(QDir().mkdir(html));
        } else {
            writeFile(jpg, "old jpeg");
            writeFile(html, "old page");
        }
        // This has to come after the earlier files are written, since it stops new entries in the
        // folder. Read and execute rights remain, so the files can still be listed and read.
        if (problem == QLatin1String("readonly"))
            QVERIFY(QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        CancelToken cancel;
        if (problem == QLatin1String("cancel"))
            cancel.cancel();

        // The sizes decide which file meets the full disk. A page of 100000 bytes cannot fit in 64
        // KiB (65536 bytes), while the small mosaic is only 9216 bytes even at three plain bytes a
        // pixel. For "full" it is the other way round: the noisy picture is too large and the page
        // has 8 bytes.
        const QByteArray page = problem == QLatin1String("fullpage") ? QByteArray(100000, 'p') : QByteArray("new page");
        const QImage image = problem == QLatin1String("full") ? noisyMosaic() : mosaic();
        EngineError error;
        // The JPEG goes through the overload that takes an image and the cancel token directly.
        // The other formats go through the one for band writers, where the token travels in the
        // options.
        if (format == MosaicFormat::Jpeg) {
            error = writeResults(image, jpg, page, html, &cancel);
        } else {
            MosaicSource source;
            // The source holds only a pointer, so image has to live until writeResults() returns.
            source.whole = &image;
            BandWriterOptions options;
            options.size = image.size();
            options.cancel = &cancel;
            std::unique_ptr<BandWriter> writer;
            if (format == MosaicFormat::Png)
                writer = std::make_unique<PngBandWriter>();
            else
                writer = std::make_unique<TiffBandWriter>();
            error = writeResults(source, *writer, options, jpg, page, html);
        }
        // Restored before the first check, because a failing check returns at once and would leave
        // a folder whose contents cannot be removed.
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

        QCOMPARE(error.kind, kind);
        // The path and reason are checked for write failures only; a cancelled save has no system
        // error to report.
        if (kind != EngineError::Kind::Cancelled) {
            QCOMPARE(error.arg(0), kind == EngineError::Kind::PageWriteFailed ? html : jpg);
            QVERIFY2(!error.arg(1).isEmpty(), qPrintable(error.debugText()));
        }
        // The exact text is required, so a general message, or the error of some later call during
        // the cleaning up, would not pass.
        if (full)
            QCOMPARE(error.arg(1), qt_error_string(ENOSPC));
        if (problem == QLatin1String("jpgdir")) {
            QVERIFY(QFileInfo(jpg).isDir());
            QCOMPARE(readAll(html), QByteArray("old page"));
        } else if (problem == QLatin1String("htmldir")) {
            QCOMPARE(readAll(jpg), QByteArray("old jpeg"));
            QVERIFY(QFileInfo(html).isDir());
        } else {
            QCOMPARE(readAll(jpg), QByteArray("old jpeg"));
            QCOMPARE(readAll(html), QByteArray("old page"));
        }
        // The same two names are expected in each row, because a folder put in the way stands
        // under the output's own name.
        QCOMPARE(leftovers(dir, expected), QStringList());
    }

    // A page that goes to a folder that cannot be written: the JPEG beside which it should have
    // gone is not replaced either.
    void unwritablePageFolderKeepsThePreviousJpeg()
    {
        if (isRoot())
            QSKIP("permissions do not stop root");
        const QString dir = freshDir();
        const QString jpg = dir + QStringLiteral("/r_Mosaic.jpg");
        writeFile(jpg, "old jpeg");
        const QString locked = freshDir();
        const QString lockedPage = locked + QStringLiteral("/r_Mosaic.html");
        QVERIFY(QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        // The mosaic's own folder is writable, so saving it alone would succeed. The old bytes can
        // only remain if the page's failure also holds back or undoes the mosaic.
        const EngineError error = writeResults(mosaic(), jpg, "new page", lockedPage, nullptr);
        QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QCOMPARE(error.kind, EngineError::Kind::PageWriteFailed);
        QCOMPARE(readAll(jpg), QByteArray("old jpeg"));
        QCOMPARE(leftovers(dir, {QStringLiteral("r_Mosaic.jpg")}), QStringList());
        QCOMPARE(leftovers(locked, {}), QStringList());
    }

    // A symbolic link at an output name is replaced by the new file; its target, existing or
    // not, is left alone.
    void linksAreReplacedNotFollowed_data()
    {
        QTest::addColumn<bool>("dangling");
        QTest::newRow("link to an existing file") << false;
        QTest::newRow("dangling link") << true;
    }
    void linksAreReplacedNotFollowed()
    {
        QFETCH(bool, dangling);
        const QString dir = freshDir();
        const QString elsewhere = freshDir();
        const QString target = elsewhere + QStringLiteral("/victim");
        if (!dangling)
            writeFile(target, "precious");
        const QString jpg = dir + QStringLiteral("/r_Mosaic.jpg");
        const QString html = dir + QStringLiteral("/r_Mosaic.html");
        // link() takes the target first and the new link's name second, and works for a target
        // that does not exist.
        QVERIFY(QFile::link(target, jpg));
        // Nothing creates this target, so the page's link dangles in both rows; only the mosaic's
        // link varies.
        QVERIFY(QFile::link(target + QStringLiteral(".html"), html));

        const EngineError error = writeResults(mosaic(), jpg, "page", html, nullptr);
        QVERIFY2(!error.isError(), qPrintable(error.debugText()));
        // Reading through a link gives the target's bytes, so the content checks below would also
        // pass if the save had followed it. This check tells the two apart.
        QVERIFY(!QFileInfo(jpg).isSymLink());
        QVERIFY(!QFileInfo(html).isSymLink());
        QCOMPARE(readAll(jpg), toolkitJpeg(mosaic()));
        QCOMPARE(readAll(html), QByteArray("page"));
        if (dangling)
            QCOMPARE(leftovers(elsewhere, {}), QStringList());
        else
            QCOMPARE(readAll(target), QByteArray("precious"));
        QCOMPARE(leftovers(dir, {QStringLiteral("r_Mosaic.jpg"), QStringLiteral("r_Mosaic.html")}), QStringList());
    }

    // Before the render: a folder that exists or can be made is fine (and is not made yet).
    void outputFolderCheck_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<EngineError::Kind>("expected");
        using K = EngineError::Kind;
        QTest::newRow("existing folder") << "dir" << K::None;
        QTest::newRow("folders to be made") << "new" << K::None;
        QTest::newRow("a file") << "file" << K::OutputFolderNotFolder;
        QTest::newRow("below a file") << "belowfile" << K::OutputFolderMissing;
        QTest::newRow("read-only folder") << "readonly" << K::OutputFolderNotWritable;
        QTest::newRow("to be made in a read-only folder") << "inreadonly" << K::OutputFolderMissing;
    }
    void outputFolderCheck()
    {
        QFETCH(QString, kind);
        QFETCH(EngineError::Kind, expected);
        // Matches "inreadonly" too, as both rows depend on the missing write permission.
        if (kind.contains(QLatin1String("readonly")) && isRoot())
            QSKIP("permissions do not stop root");
        const QString dir = freshDir();
        QString folder = dir;
        if (kind == QLatin1String("new"))
            folder = dir + QStringLiteral("/a/b");
        else if (kind == QLatin1String("file") || kind == QLatin1String("belowfile")) {
            // The plain file f serves both rows: "file" asks for f itself, "belowfile" for f/sub,
            // which cannot be made because its parent is no folder.
            writeFile(dir + QStringLiteral("/f"), "x");
            folder = dir + (kind == QLatin1String("file") ? QStringLiteral("/f") : QStringLiteral("/f/sub"));
        } else if (kind == QLatin1String("inreadonly"))
            folder = dir + QStringLiteral("/sub");
        if (kind.contains(QLatin1String("readonly")))
            QVERIFY(QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        const EngineError error = checkOutputFolder(folder);
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QCOMPARE(error.kind, expected);
        // The error must name the folder that was asked for, such as f/sub, and not the parent
        // that stands in the way.
        if (expected != EngineError::Kind::None)
            QCOMPARE(error.arg(0), folder);
        // For "new" the folder is a/b, so a check that made folders would leave a behind. In the
        // other rows nothing of that name is involved.
        QCOMPARE(QFileInfo::exists(dir + QStringLiteral("/a")), false);
    }

    // Saving makes the folders it needs.
    void savingMakesTheFolder()
    {
        // Neither x nor x/y exists yet, so two levels have to be made.
        const QString jpg = freshDir() + QStringLiteral("/x/y/r_Mosaic.jpg");
        const EngineError error = writeResults(mosaic(), jpg, QByteArray(), QString(), nullptr);
        QVERIFY2(!error.isError(), qPrintable(error.debugText()));
        QCOMPARE(readAll(jpg), toolkitJpeg(mosaic()));
    }
};

// Runs on a QCoreApplication, so no display is needed; QImage works without one.
QTEST_GUILESS_MAIN(TestResultFiles)
#include "tst_resultfiles.moc"
