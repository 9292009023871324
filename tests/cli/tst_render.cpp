// End-to-end runs of the built tesra-render on small generated libraries.
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <QTest>

#include <cmath>
#include <csignal>
#include <signal.h>

#include <csignal>

#include <sys/stat.h>
#include <unistd.h>

#include "../pngclaiming.h"
#include "parampanel.h"

namespace {

// Runs the tesra-render binary as a child process and checks its exit status, its two output
// streams and the files it leaves. initTestCase() first makes a shared tile folder and a 200 x 160
// reference picture; the tests pass them to run() or runWrapped(), which return a Run. Most
// expected sizes follow from that reference: whole blocks across and down, times tile plus border.
// Exit status 0 stands for success, 1 for a failed render, 2 for a usage error and 130 for an
// interruption.
struct Run {
    int exitCode = -1; // -2: killed by a signal; -3: still running when given up on
    QString out;
    QString err;
};

// A JPEG of noise, large enough to span many of the decoder's reads.
QByteArray noiseJpeg(int w, int h)
{
    // The fixed seed gives the same noise on each run, so a picture cut at a given fraction is
    // always cut at the same place.
    QRandomGenerator random(3);
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, random.generate() | 0xff000000u);
    // The buffer writes straight into bytes, which is complete once write() returns.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "jpg").write(img);
    return bytes;
}

// Whether the running process `pid` has its own handler for `signal` (the SigCgt mask of
// /proc/PID/status): before that, the signal would end it with the default action.
bool catchesSignal(qint64 pid, int signal)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    // The file is read whole and searched line by line. If the process has gone or the line is
    // missing, the answer is false, which the caller has to tell apart from "not yet" by looking
    // at the process state.
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("SigCgt:")) {
            bool ok = false;
            // The mask is hexadecimal, and signal n has bit n - 1. A mask of 4002 has bits 1 and
            // 14 set, so it names SIGINT (2) and SIGTERM (15). The 7 skips the label "SigCgt:",
            // and trimmed() the tab after it.
            const qulonglong mask = line.mid(7).trimmed().toULongLong(&ok, 16);
            return ok && (mask >> (signal - 1)) & 1;
        }
    }
    return false;
}

// False when the file cannot be opened or takes fewer bytes than given. The file is closed on
// return, so a child process started afterwards finds the content on disk.
bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

QImage checker(int w, int h, int square, QRgb a, QRgb b)
{
    QImage img(w, h, QImage::Format_RGB32);
    // Integer division numbers the squares, and an odd sum of column and row takes colour a. With
    // squares of 40, pixel (45, 10) lies in column 1, row 0 and gets a; the top left square gets
    // b.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, ((x / square) + (y / square)) % 2 ? a : b);
    return img;
}

} // namespace

// The three fields are set up once by initTestCase() and then used as input by the tests. A test
// that changes its tiles works on a copy, and most write their results to a temporary folder of
// their own, so that one test's files do not disturb another's listing.
class TestRender : public QObject
{
    Q_OBJECT

private:
    // Also the default working directory of each run and the parent of the folders that an
    // unprivileged user has to reach.
    QTemporaryDir tmp;
    // Seven small pictures: six of one flat colour and a chequered JPEG.
    QString tiles;
    // 200 x 160 pixels. Blocks of 40 give 5 x 4 tiles and blocks of 20 give 10 x 8, figures that
    // many expected sizes below rest on.
    QString reference;

    // English unless a locale is given: the messages follow the system's language.
    Run run(const QStringList &arguments, const QString &workDir = QString(),
            const QString &locale = QStringLiteral("en_GB.UTF-8"))
    {
        // With an empty wrapper, the first word of the command is tesra-render itself.
        return runWrapped({}, arguments, workDir, QString(), locale);
    }

    // tesra-render started through a wrapper command (runuser, prlimit, ...), English unless a
    // locale is given. A run that blocks is killed and reported as such instead of holding up
    // the whole test.
    Run runWrapped(const QStringList &wrapper, const QStringList &arguments, const QString &workDir = QString(),
                   const QString &stdoutFile = QString(), const QString &locale = QStringLiteral("en_GB.UTF-8"))
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // LC_ALL outranks LANG and the other LC_ variables, so the language of the machine running
        // the test does not show in the messages.
        environment.insert(QStringLiteral("LC_ALL"), locale);
        process.setProcessEnvironment(environment);
        // The program reads settings.ini from its current folder, so it is not left to run
        // wherever the test was started.
        process.setWorkingDirectory(workDir.isEmpty() ? tmp.path() : workDir);
        if (!stdoutFile.isEmpty())
            process.setStandardOutputFile(stdoutFile);
        // The wrapper's words come first, then the program, then its arguments: {prlimit,
        // --nofile=24} becomes "prlimit --nofile=24 tesra-render ...".
        QStringList command = wrapper;
        command << QStringLiteral(TESRA_RENDER) << arguments;
        // A group of its own, so that a run that blocks goes with its wrapper.
        process.setChildProcessModifier([] { ::setsid(); });
        // start() takes both parameters by reference, so by the time it runs takeFirst() has
        // removed the program's name from the list, and the rest are the arguments.
        process.start(command.takeFirst(), command);
        Run r;
        if (!process.waitForFinished(120000)) {
            ::kill(-pid_t(process.processId()), SIGKILL);
            // Collects the killed process, so that the output it wrote up to then can still be
            // read below.
            process.waitForFinished();
            r.exitCode = -3;
        } else {
            // After a crash exitCode() means nothing, so -2 takes its place. No test expects -2 or
            // -3, so a crash or a hang fails whichever exit status a test asks for.
            r.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
        }
        // Empty when standard output was sent to a file, as runWrapped() then leaves nothing to
        // read on this channel.
        r.out = QString::fromLocal8Bit(process.readAllStandardOutput());
        r.err = QString::fromLocal8Bit(process.readAllStandardError());
        return r;
    }

    // What runs tesra-render as a user without privileges: nothing when this test is one, else
    // runuser to "nobody" (a superuser reads every file and ignores process limits). Empty with
    // ok false when neither is possible.
    QStringList unprivileged(bool *ok) const
    {
        *ok = true;
        // An ordinary user needs no wrapper, so the empty list comes with ok set to true. Callers
        // must look at ok and not at the list.
        if (::geteuid() != 0)
            return {};
        const QString runuser = QStandardPaths::findExecutable(QStringLiteral("runuser"));
        const QStringList wrapper{runuser, QStringLiteral("-u"), QStringLiteral("nobody"), QStringLiteral("--")};
        // The build may sit where that user cannot reach it (under /root, say).
        static const bool usable = [&] {
            // The lambda fills a static, so the probe runs once in the life of the test program
            // and later calls reuse its answer.
            if (runuser.isEmpty())
                return false;
            QProcess probe;
            // mid(1) drops runuser, which start() takes as the program. Asking for the version
            // touches no file of the test, yet shows that the other user can reach and execute the
            // binary.
            probe.start(runuser, wrapper.mid(1) + QStringList{QStringLiteral(TESRA_RENDER), QStringLiteral("--version")});
            return probe.waitForFinished(60000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
        }();
        *ok = usable;
        return usable ? wrapper : QStringList();
    }

    QString path(const QString &name) const { return tmp.filePath(name); }

private slots:
    void initTestCase()
    {
        // QtTest calls this slot before the tests, and if a check in it fails the tests do not
        // run.
        QVERIFY(tmp.isValid());
        // Open to the unprivileged user some runs are made as.
        QVERIFY(QFile::setPermissions(tmp.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                      | QFileDevice::ReadOther | QFileDevice::ExeOther
                                                      | QFileDevice::ReadGroup | QFileDevice::ExeGroup));
        QDir(tmp.path()).mkdir(QStringLiteral("tiles"));
        tiles = path(QStringLiteral("tiles"));
        // Flat and far apart, so the tiles differ clearly in colour.
        const QList<QRgb> colours = {qRgb(230, 30, 30), qRgb(30, 200, 30), qRgb(30, 30, 230), qRgb(240, 240, 240),
                                     qRgb(15, 15, 15), qRgb(240, 200, 20)};
        for (int i = 0; i < colours.size(); ++i) {
            QImage img(60, 45, QImage::Format_RGB32);
            img.fill(colours.at(i));
            QVERIFY(img.save(tiles + QStringLiteral("/t%1.png").arg(i)));
        }
        QVERIFY(checker(40, 40, 10, qRgb(255, 255, 255), qRgb(0, 0, 0)).save(tiles + QStringLiteral("/checker.jpg")));
        // The name has two dots on purpose of the checks below: the results are called
        // photo.final_Mosaic, so just the last suffix may be dropped.
        reference = path(QStringLiteral("photo.final.png"));
        // The squares of 40 pixels form 5 columns and 4 rows, the very grid that --block-size 40
        // cuts.
        QVERIFY(checker(200, 160, 40, qRgb(230, 30, 30), qRgb(30, 30, 230)).save(reference));
    }

    // Without size options the sizes are the window's automatic values for this reference
    // (variable mode: the block size its launch would use), beside the reference.
    void defaultsBesideTheReference_data()
    {
        QTest::addColumn<bool>("variable");
        QTest::newRow("fixed") << false;
        QTest::newRow("variable") << true;
    }

    void defaultsBesideTheReference()
    {
        QFETCH(bool, variable);
        // The expected size is worked out from the window's own functions and not from fixed
        // numbers, so the test follows a change of the automatic values as long as the two
        // programs agree.
        const AutoParams automatic = automaticParameters(200, 160, 1.0f, variable);
        const int block = variable ? launchBlockSize(automatic.blockSize, automatic.nbPasse, 1.0f) : automatic.blockSize;
        // Each tile takes its own side plus one border.
        const int pitch = automatic.imgBaseSize + automatic.borderSize;
        // Integer division keeps whole blocks and drops what is left at the edge. With blocks of
        // 40 and a pitch of 55 this would be 5 x 4 tiles, 275 x 220 pixels.
        const QSize expected(pitch * (200 / block), pitch * (160 / block));

        const Run r = run(variable ? QStringList{reference, tiles, "--mode", "variable"} : QStringList{reference, tiles});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        const QString jpg = path(QStringLiteral("photo.final_Mosaic.jpg"));
        // Standard output must hold the path and nothing else, so that a script can read it as it
        // is.
        QCOMPARE(r.out, jpg + QLatin1Char('\n'));
        QVERIFY2(r.err.isEmpty(), qPrintable(r.err)); // no timing log, and no bar off a terminal
        QImageReader reader(jpg);
        QCOMPARE(reader.format(), QByteArray("jpeg"));
        QCOMPARE(reader.size(), expected);
        // The page belongs to --web, which was not given.
        QVERIFY(!QFile::exists(path(QStringLiteral("photo.final_Mosaic.html"))));
    }

    void explicitParameters_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QSize>("size");

        // 200 / 40 is 5 and 160 / 40 is 4; without a border the tiles of 30 lie edge to edge,
        // giving 150 x 120.
        QTest::newRow("block and tile size, no border") << QStringList{"--block-size", "40", "--tile-size", "30", "--border", "0"}
                                                        << QSize(5 * 30, 4 * 30);
        // No border is given and the expected pitch is the bare 32 pixels, whereas the fixed mode
        // of the mirror row below adds its default border of 5 to each tile.
        QTest::newRow("variable, 3 passes") << QStringList{"--mode", "variable", "--passes", "3", "--block-size", "40", "--tile-size", "32"}
                                            << QSize(5 * 32, 4 * 32);
        // 16/9 tiles 18 high are 32 wide; blocks 20 high are 35.55 wide: 5 across, 8 down.
        QTest::newRow("16/9 ratio") << QStringList{"--ratio", "16/9", "--block-size", "20", "--tile-size", "18", "--border", "2"}
                                    << QSize(5 * 34, 8 * 20);
        // Blocks of 20 give 10 x 8 tiles with a pitch of 50 + 5, hence 550 x 440. Orientation,
        // colour, distance and threads must leave this size as it is.
        QTest::newRow("all orientations, colour 3, distance 0")
            << QStringList{"--orientation", "all", "--color", "3", "--distance", "0", "--threads", "2", "-q", "--block-size", "20",
                           "--tile-size", "50", "--border", "5"}
            << QSize(550, 440);
        QTest::newRow("mirror, colour 0") << QStringList{"--orientation", "mirror", "--color", "0", "--block-size", "20", "--tile-size", "10"}
                                          << QSize(10 * 15, 8 * 15);
    }

    void explicitParameters()
    {
        QFETCH(QStringList, options);
        QFETCH(QSize, size);
        // Each row gets an output folder named after it. The slash in "16/9 ratio" makes that one
        // two levels deep, out-16 and 9_ratio below it, so the program has to create the whole
        // path.
        const QString out = path(QStringLiteral("out-%1").arg(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_')));
        const Run r = run(QStringList{reference, tiles, "-o", out} + options);
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        const QString jpg = out + QStringLiteral("/photo.final_Mosaic.jpg");
        QCOMPARE(r.out, jpg + QLatin1Char('\n'));
        QCOMPARE(QImageReader(jpg).size(), size);
    }

    // The file's format, encoding and resolution, and sizes set from a print size; ImageMagick
    // reads the file back.
    void formatsAndPrint_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("magick");
        // The empty QSize is (-1, -1), which isValid() refuses, so formatsAndPrint() skips the
        // comparison for such a row.
        QTest::addColumn<QSize>("size"); // empty: the default mosaic's
        QTest::addColumn<double>("dpi"); // 0: not compared
        QTest::addColumn<QString>("compression"); // ImageMagick's name; empty: not compared
        // The suffix column is separate from the format because they can differ: the format tiff
        // writes a .tif file.
        QTest::newRow("png") << QStringList{"--format", "png"} << "png" << "PNG" << QSize() << 0.0 << "";
        QTest::newRow("tiff") << QStringList{"--format", "tiff"} << "tif" << "TIFF" << QSize() << 0.0 << "Zip";
        QTest::newRow("tiff, LZW") << QStringList{"--format", "tiff", "--tiff-compression", "lzw"} << "tif" << "TIFF" << QSize()
                                   << 0.0 << "LZW";
        QTest::newRow("jpeg at quality 50") << QStringList{"--quality", "50"} << "jpg" << "JPEG" << QSize() << 0.0 << "";
        QTest::newRow("resolution tag alone") << QStringList{"--dpi", "200", "--format", "png"} << "png" << "PNG" << QSize()
                                              << 200.0 << "";
        // 40 cm at 150 dpi is 2362 pixels: 20 tiles of 118 + 5 pixels (2460, printed at 156.21
        // dpi); the 200 x 160 picture gives 20 blocks of 10 across and 16 down.
        QTest::newRow("print width") << QStringList{"--print-size", "40cm", "--dpi", "150", "--tile-cm", "2", "--format", "tiff"}
                                     << "tif" << "TIFF" << QSize(2460, 1968) << 156.21 << "Zip";
        // On 40 x 30 cm paper the height touches: 1772 pixels, 14.4 tiles. No whole block gives 15
        // rows of this picture (10 gives 16, 11 gives 14): 14 rows are nearer, printed at
        // 1722 pixels for 30 cm, 145.79 dpi.
        QTest::newRow("print on paper") << QStringList{"--print-size", "30x40cm", "--dpi", "150", "--format", "tiff"}
                                        << "tif" << "TIFF" << QSize(18 * 123, 14 * 123) << 145.79 << "Zip";
        // 8 in at 100 dpi: 800 pixels, 16 tiles of 50; blocks of 12 give 16 across (200 / 12) and 13 down.
        QTest::newRow("print size in inches, border 0") << QStringList{"--print-size", "8in", "--dpi", "100", "--tile-cm", "1.27",
                                                                     "--border", "0", "--format", "png"}
                                                      << "png" << "PNG" << QSize(800, 650) << 100.0 << "";
    }

    void formatsAndPrint()
    {
        if (!QFile::exists(QStringLiteral("/usr/bin/identify")))
            QSKIP("ImageMagick's identify is needed (imagemagick)");
        QFETCH(QStringList, options);
        QFETCH(QString, suffix);
        QFETCH(QString, magick);
        QFETCH(QSize, size);
        QFETCH(double, dpi);
        QFETCH(QString, compression);
        // A folder of its own for each row, so that the listing at the end can name exactly one
        // file.
        QTemporaryDir dir;
        const Run r = run(QStringList{reference, tiles, "-o", dir.path(), "--no-index"} + options);
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        const QString file = dir.filePath(QStringLiteral("photo.final_Mosaic.") + suffix);
        QCOMPARE(r.out, file + QLatin1Char('\n'));
        QProcess identify;
        // The fields are format, width, height, horizontal resolution and compression. The units
        // option makes ImageMagick give dots per inch also for PNG, which stores pixels per metre.
        identify.start(QStringLiteral("/usr/bin/identify"), {"-units", "PixelsPerInch", "-format", "%m %w %h %x %C", file});
        QVERIFY(identify.waitForFinished(60000));
        const QStringList fields = QString::fromLatin1(identify.readAllStandardOutput()).split(QLatin1Char(' '));
        // The format ends without a separator, so a file holding a second picture would run on
        // into more than five fields and fail here.
        QCOMPARE(fields.size(), 5);
        QCOMPARE(fields.at(0), magick);
        // The rows with a size are the ones using --print-size, so the line about the print is
        // expected along with it.
        if (size.isValid()) {
            QCOMPARE(QSize(fields.at(1).toInt(), fields.at(2).toInt()), size);
            QVERIFY2(r.err.contains(QLatin1String("tesra-render: print ")), qPrintable(r.err));
        }
        // The tolerance allows for rounding in the file: 200 dpi becomes 7874 whole pixels per
        // metre in a PNG, which reads back as 199.9996.
        if (dpi > 0)
            QVERIFY2(std::abs(fields.at(3).toDouble() - dpi) < 0.02, qPrintable(fields.join(' ')));
        if (!compression.isEmpty())
            QCOMPARE(fields.at(4), compression);
        // Hidden entries are listed too, so a temporary file left beside the result would fail the
        // test.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{QFileInfo(file).fileName()});
    }

    // The page goes beside the JPEG. It names siteUrl from settings.ini in the current folder, made
    // harmless inside its comment, and asks for nothing from the network: the old script
    // addresses are no longer read.
    void webPage()
    {
        QTemporaryDir work;
        QFile settings(work.filePath(QStringLiteral("settings.ini")));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write("[General]\nserviceUrl=https://service.example.org\njqueryUrl=https://cdn.example.org/jq.js\n"
                       "siteUrl=\"https://x.example.org --><script>alert(1)</script>\"\n");
        // Closed before the run, since the text may still sit in the file's buffer and the child
        // process would not see it.
        settings.close();
        const QString out = path(QStringLiteral("web out"));
        // The tile folder is given twice, so a folder named more than once has to be accepted. The
        // output folder has a space in its name and does not exist yet.
        const Run r = run({reference, tiles, tiles, "--web", "--output-dir", out, "--block-size", "20"}, work.path());
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        const QString jpg = out + QStringLiteral("/photo.final_Mosaic.jpg");
        const QString html = out + QStringLiteral("/photo.final_Mosaic.html");
        // One path on each line, the JPEG before the page.
        QCOMPARE(r.out, jpg + QLatin1Char('\n') + html + QLatin1Char('\n'));
        QFile page(html);
        QVERIFY(page.open(QIODevice::ReadOnly));
        const QByteArray text = page.readAll();
        QVERIFY(text.contains("<img src=\"./photo.final_Mosaic.jpg\""));
        QVERIFY(!text.contains("service.example.org"));
        QVERIFY(!text.contains("cdn.example.org"));
        QVERIFY(!text.contains("<script>alert"));
        // A comment in HTML ends at "-->", so the value must not bring one along: the test expects
        // the double hyphen reduced to one and the angle brackets written as entities, which keeps
        // the text inside the comment.
        QVERIFY(text.contains("Mosaic created with Tesra : https://x.example.org -&gt;&lt;script&gt;alert(1)&lt;/script&gt; ---"));
        // One clickable area for each tile: blocks of 20 give 10 x 8.
        QCOMPARE(text.count("<area "), 80);
        // The links point at the tile pictures as file URLs, with special characters encoded.
        QVERIFY(text.contains("href=\"" + QUrl::fromLocalFile(tiles).toEncoded() + "/"));
    }

    // The zoomable page's folder goes beside the JPEG, alone or with the page, which stays the very
    // page a run with --web alone writes.
    void webZoom_data()
    {
        QTest::addColumn<bool>("withPage");
        QTest::newRow("alone") << false;
        QTest::newRow("with the page") << true;
    }

    void webZoom()
    {
        QFETCH(bool, withPage);
        QTemporaryDir out;
        const QString html = out.filePath(QStringLiteral("photo.final_Mosaic.html"));
        QByteArray plainPage;
        // The reference page is written to the same folder and read into memory first, because the
        // second run replaces it under the same name.
        if (withPage) {
            const Run plain = run({"-q", reference, tiles, "--web", "--output-dir", out.path(), "--block-size", "20"});
            QVERIFY2(plain.exitCode == 0, qPrintable(plain.err));
            QFile page(html);
            QVERIFY(page.open(QIODevice::ReadOnly));
            plainPage = page.readAll();
        }
        // The same sizes as in the plain run, as otherwise the two pages could not be equal.
        QStringList arguments{"-q", reference, tiles, "--web-zoom", "--output-dir", out.path(), "--block-size", "20"};
        if (withPage)
            arguments << "--web";
        const Run r = run(arguments);
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        const QString jpg = out.filePath(QStringLiteral("photo.final_Mosaic.jpg"));
        const QString folder = out.filePath(QStringLiteral("photo.final_Mosaic_web"));
        // The order is fixed: the JPEG, then the page if asked for, then the folder of the
        // zoomable page.
        QCOMPARE(r.out, jpg + QLatin1Char('\n') + (withPage ? html + QLatin1Char('\n') : QString()) + folder + QLatin1Char('\n'));
        // Without --web the page must be absent, so the zoomable page does not bring it along.
        QCOMPARE(QFileInfo::exists(html), withPage);
        for (const char *name : {"index.html", "mosaic.dzi", "openseadragon.min.js", "openseadragon-LICENSE.txt", "photos"})
            QVERIFY2(QFileInfo::exists(folder + QLatin1Char('/') + QLatin1String(name)), name);
        QVERIFY(!QDir(folder + QStringLiteral("/photos")).entryList(QDir::Files).isEmpty());
        // The page speaks the system's language, as the program does.
        QFile index(folder + QStringLiteral("/index.html"));
        QVERIFY(index.open(QIODevice::ReadOnly));
        QVERIFY(index.readAll().contains("\"missing\":\"%1: this photo could not be included\""));
        // The JPEG and the folder, plus the page when it was asked for. Anything more, hidden
        // files included, would be a leftover.
        QCOMPARE(QDir(out.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), withPage ? 3 : 2);
        if (withPage) {
            QFile page(html);
            QVERIFY(page.open(QIODevice::ReadOnly));
            QVERIFY(page.readAll() == plainPage);
        }
    }

    // With few files allowed open, the zoomable page either is written whole or the run fails
    // with a message; it never crashes and never leaves a partial folder.
    void webZoomFewFiles_data()
    {
        QTest::addColumn<int>("files");
        // From far too few files up to an ordinary limit. In between it is open whether the run
        // succeeds, and webZoomFewFiles() accepts either outcome.
        for (const int files : {24, 48, 80, 1024})
            QTest::addRow("%d open files", files) << files;
    }

    void webZoomFewFiles()
    {
        QFETCH(int, files);
        const QString prlimit = QStandardPaths::findExecutable(QStringLiteral("prlimit"));
        if (prlimit.isEmpty())
            QSKIP("prlimit is missing");
        QTemporaryDir out;
        // A single value sets the soft and the hard limit together, so an unprivileged program
        // cannot raise it again.
        const Run r = runWrapped({prlimit, QStringLiteral("--nofile=%1").arg(files)},
                                 {"-q", "--no-index", reference, tiles, "--web-zoom", "-o", out.path(), "--block-size", "20"});
        const QString folder = out.filePath(QStringLiteral("photo.final_Mosaic_web"));
        // Status 0 and 1 are both in order here; a crash (-2), a hang (-3) or a usage error (2) is
        // not.
        QVERIFY2(r.exitCode == 0 || r.exitCode == 1, qPrintable(QStringLiteral("exit %1: %2").arg(r.exitCode).arg(r.err)));
        const QStringList left = QDir(out.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        if (r.exitCode == 0) {
            QVERIFY(QFileInfo::exists(folder + QStringLiteral("/index.html")));
        } else {
            // A failure has to name the folder it concerns and leave none behind.
            QVERIFY2(r.err.contains(folder), qPrintable(r.err));
            QVERIFY2(!left.contains(QStringLiteral("photo.final_Mosaic_web")), qPrintable(left.join(QLatin1Char(' '))));
        }
        // Holds for both outcomes: no entry may still carry a ".part-" name.
        for (const QString &name : left)
            QVERIFY2(!name.contains(QLatin1String(".part-")), qPrintable(name));
        // With 1024 files the run must succeed, otherwise a program that failed each time would
        // pass this test.
        if (files >= 1024)
            QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    }

    void usageErrors_data()
    {
        // The words a and b stand for the reference and the tile folder and exist nowhere in the
        // working directory. Since status 2 is expected and not 1, the options have to be checked
        // before any file is looked for.
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("nothing") << QStringList{};
        QTest::newRow("no tile folder") << QStringList{"ref.png"};
        QTest::newRow("unknown option") << QStringList{"--frobnicate", "a", "b"};
        QTest::newRow("bad mode") << QStringList{"--mode", "wild", "a", "b"};
        QTest::newRow("bad ratio") << QStringList{"--ratio", "3/2", "a", "b"};
        QTest::newRow("bad orientation") << QStringList{"--orientation", "up", "a", "b"};
        // One above the highest level used in these tests, which is 3.
        QTest::newRow("colour level 4") << QStringList{"--color", "4", "a", "b"};
        QTest::newRow("passes not a number") << QStringList{"--passes", "many", "a", "b"};
        QTest::newRow("one pass") << QStringList{"--passes", "1", "a", "b"};
        QTest::newRow("negative border") << QStringList{"--border", "-1", "a", "b"};
        QTest::newRow("negative threads") << QStringList{"--threads", "-2", "a", "b"};
        QTest::newRow("option without value") << QStringList{"a", "b", "--tile-size"};
        QTest::newRow("unknown format") << QStringList{"--format", "gif", "a", "b"};
        QTest::newRow("quality 0") << QStringList{"--quality", "0", "a", "b"};
        QTest::newRow("quality 101") << QStringList{"--quality", "101", "a", "b"};
        QTest::newRow("unknown TIFF compression") << QStringList{"--tiff-compression", "jpeg", "a", "b"};
        QTest::newRow("unknown method") << QStringList{"--method", "best", "a", "b"};
        QTest::newRow("pull above 1") << QStringList{"--method", "likeness", "--pull", "1.5", "a", "b"};
        // Options that are valid alone but not in this company are usage errors as well: here
        // --pull without the likeness method.
        QTest::newRow("pull with the classic method") << QStringList{"--pull", "0.3", "a", "b"};
        QTest::newRow("refine and no-refine") << QStringList{"--method", "likeness", "--refine", "--no-refine", "a", "b"};
        QTest::newRow("no uses") << QStringList{"--max-uses", "0", "a", "b"};
        QTest::newRow("print size without unit") << QStringList{"--print-size", "60x90", "a", "b"};
        QTest::newRow("print size of nothing") << QStringList{"--print-size", "0x0cm", "a", "b"};
        QTest::newRow("dpi under 50") << QStringList{"--dpi", "49", "a", "b"};
        QTest::newRow("dpi over 1200") << QStringList{"--dpi", "1201", "a", "b"};
        QTest::newRow("dpi not a number") << QStringList{"--dpi", "lots", "a", "b"};
        QTest::newRow("tile size on paper without print size") << QStringList{"--tile-cm", "2", "a", "b"};
        QTest::newRow("tile size on paper of nothing") << QStringList{"--print-size", "A3", "--tile-cm", "0", "a", "b"};
        QTest::newRow("print size and tile size in pixels") << QStringList{"--print-size", "A3", "--tile-size", "40", "a", "b"};
        // Browsers show no TIFF: the page would have no picture under its tiles.
        QTest::newRow("web page of a TIFF") << QStringList{"--format", "tiff", "--web", "a", "b"};
    }

    void usageErrors()
    {
        QFETCH(QStringList, arguments);
        const Run r = run(arguments);
        QCOMPARE(r.exitCode, 2);
        // The usage text goes to standard error here, while --help writes it to standard output,
        // as helpAndVersion() checks.
        QVERIFY(r.out.isEmpty());
        QVERIFY2(r.err.startsWith(QLatin1String("tesra-render: ")), qPrintable(r.err));
        QVERIFY(r.err.contains(QLatin1String("Usage:")));
    }

    void helpAndVersion()
    {
        Run r = run({"--help"});
        QCOMPARE(r.exitCode, 0);
        QVERIFY(r.out.contains(QLatin1String("Usage:")));
        QVERIFY(r.out.contains(QLatin1String("--output-dir")));
        r = run({"--version"});
        QCOMPARE(r.exitCode, 0);
        // Compared as a whole, so this text has to change together with the program's version.
        QCOMPARE(r.out, QStringLiteral("tesra-render 1.0\n"));
    }

    void failures_data()
    {
        // The problem is a keyword from which failures() sets the scene; the message is a part of
        // the line expected on standard error.
        QTest::addColumn<QString>("problem");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing reference") << "noref" << "absent.png does not exist.";
        QTest::newRow("reference not a picture") << "badref" << "bad.png cannot be read.";
        QTest::newRow("missing tile folder") << "nodir" << "does not exist";
        QTest::newRow("tile folder without pictures") << "emptydir" << "no usable picture";
        QTest::newRow("blocks too small") << "block3" << "too small";
        QTest::newRow("tiles too small") << "tile3" << "too small";
        QTest::newRow("mosaic cannot be written") << "nojpg" << "photo.final_Mosaic.jpg. (Is a directory)";
        QTest::newRow("output folder below a file") << "belowfile" << "does not exist and cannot be created";
        // Ten blocks across and eight down, each 60000 + 5 pixels: 600050 x 480040. One tile is
        // still within 65500, so the option passes the usage check and the mosaic as a whole is
        // refused with status 1.
        QTest::newRow("mosaic too large") << "huge" << "600050 x 480040 pixels: a JPEG picture cannot exceed 65500 pixels a side";
        // 6 m at 300 dpi: 70,866 pixels across.
        QTest::newRow("print beyond the JPEG limit") << "printhuge" << "A print of 600 x 480 cm at 300 dpi would be 70866 x 56693 pixels";
        // 3 m of 1 cm tiles asks for 300 tiles across; 200 pixels give 50 blocks of 4.
        QTest::newRow("print beyond the reference") << "printfine" << "needs 300 tiles along its side, but the reference picture of 200 x 160 pixels gives at most 50";
        QTest::newRow("print tile under a pixel") << "printtile" << "less than one pixel";
    }

    // One clear line on standard error, exit status 1, nothing claimed on standard output.
    void failures()
    {
        QFETCH(QString, problem);
        QFETCH(QString, message);
        // Serves as the output folder, and for some problems also holds the faulty input.
        QTemporaryDir dir;
        QString ref = reference;
        QString tileDir = tiles;
        QStringList extra;
        if (problem == QLatin1String("noref")) {
            ref = dir.filePath(QStringLiteral("absent.png"));
        } else if (problem == QLatin1String("badref")) {
            ref = dir.filePath(QStringLiteral("bad.png"));
            QFile f(ref);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("garbage");
        } else if (problem == QLatin1String("nodir")) {
            tileDir = dir.filePath(QStringLiteral("absent"));
        } else if (problem == QLatin1String("emptydir")) {
            // The folder is not quite empty: it holds a file with a picture's suffix and no
            // picture inside, so the program cannot go by the name.
            tileDir = dir.path();
            QFile f(dir.filePath(QStringLiteral("broken.jpg")));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("not a jpeg");
        } else if (problem == QLatin1String("block3")) {
            extra = QStringList{"--block-size", "3"};
        } else if (problem == QLatin1String("tile3")) {
            extra = QStringList{"--tile-size", "3"};
        } else if (problem == QLatin1String("huge")) {
            extra = QStringList{"--block-size", "20", "--border", "5", "--tile-size", "60000"};
        } else if (problem == QLatin1String("printhuge")) {
            extra = QStringList{"--print-size", "600cm", "--dpi", "300"};
        } else if (problem == QLatin1String("printfine")) {
            // At 254 dpi a tile of 1 cm is exactly 100 pixels, so 300 cm asks for 300 tiles
            // without rounding.
            extra = QStringList{"--print-size", "300cm", "--dpi", "254", "--tile-cm", "1", "--border", "0"};
        } else if (problem == QLatin1String("printtile")) {
            // 0.05 cm at 50 dpi is 0.98 of a pixel, just under one.
            extra = QStringList{"--print-size", "A4", "--dpi", "50", "--tile-cm", "0.05"};
        } else if (problem == QLatin1String("nojpg")) {
            // A folder bearing the mosaic's name lets the render go through and makes the writing
            // of the result fail.
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("photo.final_Mosaic.jpg")));
        }
        QString out = dir.path();
        if (problem == QLatin1String("belowfile")) {
            QFile f(dir.filePath(QStringLiteral("file")));
            QVERIFY(f.open(QIODevice::WriteOnly));
            // No folder can be made below a regular file, whatever the user's rights, so this
            // works for the superuser too.
            out = dir.filePath(QStringLiteral("file/out"));
        }
        const Run r = run(QStringList{ref, tileDir, "-o", out} + extra);
        QCOMPARE(r.exitCode, 1);
        QVERIFY(r.out.isEmpty());
        QVERIFY2(r.err.startsWith(QLatin1String("tesra-render: ")) && r.err.contains(message), qPrintable(r.err));
        // Exactly one line: neither the usage text nor progress output may join the message.
        QCOMPARE(r.err.count(QLatin1Char('\n')), 1);
        // In the "nojpg" case the name exists from the start, as the folder made above.
        if (problem != QLatin1String("nojpg"))
            QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("photo.final_Mosaic.jpg"))));
    }

    // The engine's errors are worded from the catalogue, in the system's language.
    void errorsInTheSystemLanguage_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("message");
        QTest::newRow("French") << "fr_FR.UTF-8" << "tesra-render: Les carreaux de 3 x 3 pixels de la passe 1 sont trop petits";
        QTest::newRow("English") << "en_US.UTF-8" << "tesra-render: The tiles of 3 x 3 pixels in pass 1 are too small";
        QTest::newRow("German gets English") << "de_DE.UTF-8" << "tesra-render: The tiles of 3 x 3 pixels in pass 1 are too small";
    }
    void errorsInTheSystemLanguage()
    {
        QFETCH(QString, locale);
        QFETCH(QString, message);
        QTemporaryDir dir;
        // A tile size of 3 passes the option check and is refused by the render itself, so the
        // text tested is one of the engine's and not of the command line's.
        const Run r = run({reference, tiles, "-o", dir.path(), "--tile-size", "3"}, QString(), locale);
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.startsWith(message), qPrintable(r.err));
    }

    // A page that cannot be written: the JPEG is still saved and printed, then exit 1.
    // The JPEG and the page go together: a page that cannot be written takes the new JPEG with
    // it, and the previous JPEG stays as it was.
    void unwritablePageKeepsThePreviousFiles()
    {
        QTemporaryDir dir;
        // The folder in the page's place makes the page fail while nothing stands in the way of
        // the JPEG.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("photo.final_Mosaic.html")));
        const QString jpg = dir.filePath(QStringLiteral("photo.final_Mosaic.jpg"));
        {
            // The block closes the file, so its content is on disk before the program starts.
            QFile old(jpg);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("previous mosaic");
        }
        const Run r = run({reference, tiles, "--web", "-o", dir.path(), "--block-size", "40"});
        QCOMPARE(r.exitCode, 1);
        // Nothing is announced, not even the JPEG, because neither file was put in place.
        QCOMPARE(r.out, QString());
        QVERIFY2(r.err.contains(QLatin1String("photo.final_Mosaic.html. (Is a directory)")), qPrintable(r.err));
        QCOMPARE(r.err.count(QLatin1Char('\n')), 1);
        QFile old(jpg);
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("previous mosaic"));
        // The listing is sorted by name, so the page comes first. Anything else, a temporary file
        // for example, would make the lists differ.
        QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
                 QStringList({"photo.final_Mosaic.html", "photo.final_Mosaic.jpg"}));
    }

    // Existing results: replaced by default, refused with --no-clobber (exit 1, untouched); a
    // symbolic link at the output name is replaced, its target left alone.
    void existingResults_data()
    {
        QTest::addColumn<QString>("existing"); // "file", "page", "dangling" or "link"
        QTest::addColumn<bool>("noClobber");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("mosaic replaced") << "file" << false << 0;
        QTest::newRow("mosaic kept with --no-clobber") << "file" << true << 1;
        QTest::newRow("page kept with --no-clobber") << "page" << true << 1;
        QTest::newRow("dangling link replaced, not followed") << "dangling" << false << 0;
        QTest::newRow("link to a file replaced, not followed") << "link" << false << 0;
        QTest::newRow("dangling link kept with --no-clobber") << "dangling" << true << 1;
    }
    void existingResults()
    {
        QFETCH(QString, existing);
        QFETCH(bool, noClobber);
        QFETCH(int, exitCode);
        QTemporaryDir dir;
        // The target of the links lies in another folder, so writing through a link would show
        // there and not in the output folder.
        QTemporaryDir elsewhere;
        const QString jpg = dir.filePath(QStringLiteral("photo.final_Mosaic.jpg"));
        const QString html = dir.filePath(QStringLiteral("photo.final_Mosaic.html"));
        const QString target = elsewhere.filePath(QStringLiteral("target.jpg"));
        auto write = [](const QString &path, const QByteArray &bytes) {
            QFile f(path);
            return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
        };
        if (existing == QLatin1String("file"))
            QVERIFY(write(jpg, "previous"));
        else if (existing == QLatin1String("page"))
            QVERIFY(write(html, "previous"));
        else {
            // Both link cases make the same link; they differ in whether its target exists. A
            // symbolic link can be made without one, and that is the dangling case.
            if (existing == QLatin1String("link"))
                QVERIFY(write(target, "target"));
            QVERIFY(QFile::link(target, jpg));
        }
        // The page is always asked for, so in the "page" case the run has to refuse because of the
        // page alone, though the JPEG's name is free.
        QStringList arguments{reference, tiles, "--web", "-o", dir.path(), "--block-size", "40"};
        if (noClobber)
            arguments << "--no-clobber";
        const Run r = run(arguments);
        QCOMPARE(r.exitCode, exitCode);
        if (exitCode == 0) {
            QCOMPARE(r.out, jpg + QLatin1Char('\n') + html + QLatin1Char('\n'));
            // isSymLink() looks at the entry itself, so this shows that the link gave way to a
            // regular file.
            QVERIFY(!QFileInfo(jpg).isSymLink());
            // Blocks of 40 give 5 x 4 tiles, each 50 pixels plus the border of 5.
            QCOMPARE(QImageReader(jpg).size(), QSize(5 * 55, 4 * 55));
        } else {
            // The refusal comes with no path on standard output, as no file was written.
            QVERIFY2(r.err.contains(QLatin1String("already exists")), qPrintable(r.err));
            QCOMPARE(r.out, QString());
        }
        // Writing through the dangling link would have created its target.
        if (existing == QLatin1String("dangling"))
            QVERIFY(!QFileInfo::exists(target));
        // The six bytes of "target", unchanged.
        if (existing == QLatin1String("link"))
            QCOMPARE(QFileInfo(target).size(), 6);
        if (noClobber && existing == QLatin1String("file")) {
            // The eight bytes of "previous". The page is missing too, so a refusal over one file
            // holds back the other.
            QCOMPARE(QFileInfo(jpg).size(), 8);
            QVERIFY(!QFileInfo::exists(html));
        }
    }

    // SIGINT or SIGTERM in the middle of a long render: exit 130 at once, no file at all.
    void interruptedRenderLeavesNothing_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGTERM") << int(SIGTERM);
    }
    void interruptedRenderLeavesNothing()
    {
        QFETCH(int, signal);
        QTemporaryDir dir;
        const QString big = dir.filePath(QStringLiteral("big.jpg"));
        // Blocks of 4 cut this picture into 750 x 600, that is 450,000 tiles to choose. On one
        // thread and in all orientations this should last well beyond the moment of the signal.
        QVERIFY(checker(3000, 2400, 7, qRgb(230, 30, 30), qRgb(30, 30, 230)).save(big, "JPG", 80));
        const QString out = dir.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkdir(out));

        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("en_GB.UTF-8"));
        process.setProcessEnvironment(environment);
        // Started directly and not through run(), which waits for the end. Without a wrapper the
        // process id is that of the render itself.
        process.start(QStringLiteral(TESRA_RENDER),
                      {big, tiles, "--web", "-o", out, "--block-size", "4", "--tile-size", "8", "--threads", "1",
                       "--orientation", "all"});
        QVERIFY(process.waitForStarted());
        // However slowly the program starts, the signal comes once it is caught, and then some
        // time into the render.
        const qint64 pid = process.processId();
        // The wait also ends if the process does, so a program that stops early does not hold the
        // test for a minute. A signal sent before the handler is in place would kill the process,
        // and the check for a normal exit would fail.
        QVERIFY(QTest::qWaitFor([&] { return catchesSignal(pid, signal) || process.state() != QProcess::Running; }, 60000));
        QTest::qWait(700);
        // A fast machine may finish first. That says nothing about interruption, so the row is
        // skipped and not failed.
        if (process.state() != QProcess::Running)
            QSKIP("the render ended before it could be interrupted");
        // The time is printed for information; the sole limit on it is the minute allowed below.
        QElapsedTimer stopping;
        stopping.start();
        ::kill(pid_t(process.processId()), signal);
        QVERIFY(process.waitForFinished(60000));
        qInfo("stopped %lld ms after the signal", stopping.elapsed());
        // The program has to catch the signal and exit by itself, with 130 for SIGTERM as well as
        // for SIGINT.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 130);
        QCOMPARE(process.readAllStandardOutput(), QByteArray());
        QCOMPARE(QString::fromLocal8Bit(process.readAllStandardError()), QStringLiteral("tesra-render: Render cancelled\n"));
        // Neither the results nor hidden temporary files may remain.
        QCOMPARE(QDir(out).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden), QStringList());
    }

    // A failed render never makes the output folder.
    void outputFolderMadeOnlyOnSuccess()
    {
        QTemporaryDir dir;
        // Two levels that do not exist. After the failure the upper one is checked, so not even
        // the parent may have been made.
        const QString out = dir.filePath(QStringLiteral("new/folder"));
        Run r = run({reference, tiles, "-o", out, "--tile-size", "3"});
        QCOMPARE(r.exitCode, 1);
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("new"))));
        // The same folder with sizes that work, which shows that the path was usable and the
        // failure above came from the tiles.
        r = run({reference, tiles, "-o", out, "--block-size", "40"});
        QCOMPARE(r.exitCode, 0);
        QVERIFY(QFileInfo::exists(out + QStringLiteral("/photo.final_Mosaic.jpg")));
    }

    // What the reference turns out to be. A FIFO or a device is refused at once (never opened
    // for reading, which would block); each refusal names its cause; a JPEG cut short is used as
    // decoded, with one warning naming it.
    void referenceKinds_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message"); // empty: nothing on standard error
        QTest::newRow("FIFO") << "fifo" << 1 << "not a regular file";
        QTest::newRow("character device") << "device" << 1 << "not a regular file";
        QTest::newRow("folder") << "folder" << 1 << "a folder, not a picture file";
        QTest::newRow("no read permission") << "unreadable" << 1 << "Permission denied";
        QTest::newRow("over the decoding limit") << "huge" << 1 << "17000 x 17000 pixels is over the decoding limit";
        QTest::newRow("JPEG cut short") << "cut" << 0 << "warning: the reference picture";
        QTest::newRow("complete JPEG") << "complete" << 0 << "";
    }

    void referenceKinds()
    {
        QFETCH(QString, kind);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        // Made inside the shared folder, which is open to other users, because the "unreadable"
        // case may run as one of them.
        QTemporaryDir dir(tmp.filePath(QStringLiteral("kind-XXXXXX")));
        // Read, write and execute for everybody, so that a run as another user could write its
        // result here. Qt's permission flags use one hexadecimal digit for each class of user,
        // unlike the octal mode of chmod.
        QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7777)));
        QString ref = dir.filePath(QStringLiteral("ref.jpg"));
        QStringList wrapper;
        // The same size as the shared reference, so the expected mosaic is the same 5 x 4 tiles.
        const QByteArray jpeg = noiseJpeg(200, 160);
        if (kind == QLatin1String("fifo")) {
            // Nothing ever writes to this FIFO, so opening it for reading would block until
            // runWrapped() gives up and reports -3.
            QCOMPARE(::mkfifo(QFile::encodeName(ref).constData(), 0666), 0);
        } else if (kind == QLatin1String("device")) {
            // This device never reaches an end, so reading it whole would not finish.
            ref = QStringLiteral("/dev/zero");
        } else if (kind == QLatin1String("folder")) {
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("ref.jpg")));
        } else if (kind == QLatin1String("unreadable")) {
            QVERIFY(writeFile(ref, jpeg));
            // Without the read permission even the owner is refused, but the superuser is not,
            // hence the wrapper.
            QVERIFY(QFile::setPermissions(ref, QFileDevice::WriteOwner));
            bool ok = false;
            wrapper = unprivileged(&ok);
            if (!ok)
                QSKIP("no way to run without the superuser's right to read every file");
        } else if (kind == QLatin1String("huge")) {
            ref = dir.filePath(QStringLiteral("ref.png"));
            // At 4 bytes a pixel, 17000 x 17000 would need 1,156,000,000 bytes, so the size has to
            // be refused before decoding.
            QVERIFY(writeFile(ref, testpng::claiming(17000, 17000)));
        } else if (kind == QLatin1String("cut")) {
            // Two thirds keep the header and part of the picture data, so there is something to
            // decode and a mosaic is still made.
            QVERIFY(writeFile(ref, jpeg.left(jpeg.size() * 2 / 3)));
        } else {
            QVERIFY(writeFile(ref, jpeg));
        }

        const Run r = runWrapped(wrapper, {"-q", ref, tiles, "-o", dir.path(), "--block-size", "40"});
        QCOMPARE(r.exitCode, exitCode);
        if (message.isEmpty()) {
            QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
        } else {
            // The line must name the file, so that a user can tell which picture is meant. This
            // holds for the warning of a successful run as well as for the refusals.
            QVERIFY2(r.err.startsWith(QLatin1String("tesra-render: ")) && r.err.contains(message) && r.err.contains(ref),
                     qPrintable(r.err));
            QCOMPARE(r.err.count(QLatin1Char('\n')), 1);
        }
        // The result is named after the reference without its last suffix: ref_Mosaic.jpg, or
        // zero_Mosaic.jpg for the device.
        const QString jpg = dir.filePath(QFileInfo(ref).completeBaseName() + QStringLiteral("_Mosaic.jpg"));
        if (exitCode == 0) {
            QCOMPARE(r.out, jpg + QLatin1Char('\n'));
            QCOMPARE(QImageReader(jpg).size(), QSize(5 * 55, 4 * 55));
        } else {
            QVERIFY(r.out.isEmpty());
            QVERIFY(!QFile::exists(jpg));
        }
    }

    // A tile folder that is not one, or cannot be read, says so; a FIFO among the pictures of a
    // folder is passed over without blocking.
    void tileFolderKinds_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::newRow("a file") << "file" << 1 << "is not a folder";
        QTest::newRow("no read permission") << "unreadable" << 1 << "cannot be read: Permission denied";
        QTest::newRow("a FIFO among the pictures") << "fifo" << 0 << "";
        QTest::newRow("a JPEG cut short among the pictures") << "cut" << 0 << "warning: the tile picture";
    }

    void tileFolderKinds()
    {
        QFETCH(QString, kind);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        // Inside the shared folder for the same reason as in referenceKinds(): a run as another
        // user has to get there.
        QTemporaryDir dir(tmp.filePath(QStringLiteral("tiles-XXXXXX")));
        QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7777)));
        QString folder = dir.filePath(QStringLiteral("library"));
        QStringList wrapper;
        if (kind == QLatin1String("file")) {
            // A proper picture, so the refusal can only come from its not being a folder.
            QVERIFY(writeFile(folder, noiseJpeg(60, 45)));
        } else {
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("library")));
            // Copies, because the shared tiles must stay intact. They also give the folder enough
            // usable pictures for the two cases that should succeed.
            for (const QString &name : QDir(tiles).entryList(QDir::Files))
                QVERIFY(QFile::copy(tiles + QLatin1Char('/') + name, folder + QLatin1Char('/') + name));
            if (kind == QLatin1String("fifo")) {
                // The picture suffix keeps the FIFO from being passed over for its name alone.
                QCOMPARE(::mkfifo(QFile::encodeName(folder + QStringLiteral("/pipe.jpg")).constData(), 0666), 0);
            } else if (kind == QLatin1String("cut")) {
                // Half of the picture remains, enough for the warning to be about a damaged tile
                // and not about an unknown file.
                const QByteArray jpeg = noiseJpeg(120, 90);
                QVERIFY(writeFile(folder + QStringLiteral("/cut.jpg"), jpeg.left(jpeg.size() / 2)));
            } else {
                // Write and execute without read: the folder can be entered but not listed. The
                // permissions change after the copying, which is finished by then.
                QVERIFY(QFile::setPermissions(folder, QFileDevice::WriteOwner | QFileDevice::ExeOwner));
                bool ok = false;
                wrapper = unprivileged(&ok);
                if (!ok)
                    QSKIP("no way to run without the superuser's right to read every folder");
            }
        }
        const Run r = runWrapped(wrapper, {"-q", reference, folder, "-o", dir.path(), "--block-size", "40"});
        QCOMPARE(r.exitCode, exitCode);
        if (message.isEmpty()) {
            QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
        } else {
            // For the damaged tile the line names the picture, whose path begins with the folder,
            // so one check suits all the rows.
            QVERIFY2(r.err.startsWith(QLatin1String("tesra-render: ")) && r.err.contains(message) && r.err.contains(folder),
                     qPrintable(r.err));
            QCOMPARE(r.err.count(QLatin1Char('\n')), 1);
        }
        if (exitCode == 0)
            QCOMPARE(r.out, dir.filePath(QStringLiteral("photo.final_Mosaic.jpg")) + QLatin1Char('\n'));
        else
            QVERIFY(r.out.isEmpty());
    }

    // Size options beyond what a JPEG can hold (65500 pixels a side for the JPEG library) are
    // usage errors, whatever their size: no arithmetic on them may wrap around.
    // A file that cannot grow any more half-way (a file-size limit stands in for a full disk): the
    // system's reason, exit status 1, the earlier file as it was and nothing else left.
    void fileSizeLimitKeepsTheEarlierFile_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("tiff") << "tiff" << "tif";
        QTest::newRow("png") << "png" << "png";
        QTest::newRow("jpeg") << "jpeg" << "jpg";
    }

    void fileSizeLimitKeepsTheEarlierFile()
    {
        QFETCH(QString, format);
        QFETCH(QString, suffix);
        const QString prlimit = QStandardPaths::findExecutable(QStringLiteral("prlimit"));
        if (prlimit.isEmpty())
            QSKIP("prlimit is missing");
        QTemporaryDir dir;
        // Noise, so that no format shrinks the mosaic under the limit.
        const QString noisy = dir.filePath(QStringLiteral("noisy"));
        QVERIFY(QDir().mkpath(noisy));
        // Three tiles of noise are enough, since the mosaic may repeat them.
        for (int i = 0; i < 3; ++i)
            QVERIFY(writeFile(noisy + QStringLiteral("/n%1.jpg").arg(i), noiseJpeg(120, 120)));
        const QString out = dir.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(out));
        const QString target = out + QStringLiteral("/photo.final_Mosaic.") + suffix;
        // Stands for the result of an earlier run and must survive the failed one byte for byte.
        QVERIFY(writeFile(target, "the earlier mosaic"));
        // A write past the limit fails with EFBIG instead of ending the process: the signal is
        // ignored here, and an ignored signal stays ignored in the child.
        void (*previous)(int) = ::signal(SIGXFSZ, SIG_IGN);
        // Blocks of 20 give 10 x 8 tiles of 120 pixels, a mosaic of 1200 x 960. That is over 3.4
        // million bytes of noise as plain RGB against a limit of 100,000, so the writing stops
        // part of the way. The former handling of the signal is put back right after the run.
        const Run r = runWrapped({prlimit, QStringLiteral("--fsize=100000")},
                                 {reference, noisy, "-o", out, "--no-index", "--block-size", "20", "--tile-size", "120",
                                  "--border", "0", "--format", format});
        ::signal(SIGXFSZ, previous);
        QCOMPARE(r.exitCode, 1);
        QVERIFY(r.out.isEmpty());
        // The text for EFBIG is taken from the system and not spelled out here.
        QVERIFY2(r.err.contains(qt_error_string(EFBIG)) && r.err.contains(target), qPrintable(r.err));
        QFile earlier(target);
        QVERIFY(earlier.open(QIODevice::ReadOnly));
        QCOMPARE(earlier.readAll(), QByteArray("the earlier mosaic"));
        // The earlier file is the one entry left; the part written before the limit has to be
        // gone.
        QCOMPARE(QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{QFileInfo(target).fileName()});
    }

    void numericExtremes_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("message");
        // The place marker takes the lowest value allowed, 1 for tiles and blocks and 0 for a
        // border.
        const QString range = QStringLiteral("from %1 to 65500, not");
        QTest::newRow("tile size 2^31-1") << QStringList{"--tile-size", "2147483647"} << range.arg(1);
        // This is 2^32, which would turn into 0 if it were cut to 32 bits.
        QTest::newRow("tile size beyond 32 bits") << QStringList{"--tile-size", "4294967296"} << range.arg(1);
        QTest::newRow("tile size 65501") << QStringList{"--tile-size", "65501"} << range.arg(1);
        QTest::newRow("border 2^31-1") << QStringList{"--border", "2147483647"} << range.arg(0);
        QTest::newRow("block size 2^31-1") << QStringList{"--block-size", "2147483647"} << range.arg(1);
        // 40000 x 16 / 9 is 71111 pixels wide, and the default border of 5 makes it 71116 x 40005.
        QTest::newRow("huge tile at ratio 16/9") << QStringList{"--ratio", "16/9", "--tile-size", "40000"}
                                                 << "71116 x 40005 pixels; a JPEG holds at most 65500";
        // Each value is within its own range; it is their sum that goes one pixel over.
        QTest::newRow("tile and border together") << QStringList{"--tile-size", "65500", "--border", "1"}
                                                  << "65501 x 65501 pixels";
        // With the automatic tile size, 50 pixels for this reference.
        QTest::newRow("border beyond a side with the automatic tile") << QStringList{"--border", "65460"} << "65510 x 65510 pixels";
    }

    void numericExtremes()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const Run r = run(QStringList{reference, tiles, "-o", dir.path()} + options);
        // Status 2, unlike the oversized mosaic in failures(): here a single tile with its border
        // is already too large, which can be told from the options.
        QCOMPARE(r.exitCode, 2);
        QVERIFY(r.out.isEmpty());
        QVERIFY2(r.err.startsWith(QLatin1String("tesra-render: ")) && r.err.contains(message), qPrintable(r.err));
        QVERIFY(QDir(dir.path()).isEmpty());
    }

    // Threads the system will not create leave fewer threads, down to the calling one: the
    // render still finishes, with the very mosaic of an ordinary run. Two ways to be refused: a
    // limit on processes (binding only a user without privileges), and no address space left for
    // the stacks (each thread reserves the stack limit, here 1 GiB, within 2 GiB).
    void threadsRefused_data()
    {
        QTest::addColumn<QString>("limit");
        QTest::addColumn<QStringList>("options");
        // Three sets of options for each of the two limits, six rows in all.
        for (const char *limit : {"processes", "stacks"}) {
            QTest::addRow("%s, all cores, fixed", limit) << limit << QStringList{"--threads", "0"};
            QTest::addRow("%s, four threads, variable", limit)
                << limit << QStringList{"--threads", "4", "--mode", "variable", "--passes", "2"};
            // Far beyond what either limit allows, so the program has to cope with refusals and
            // not count on getting what it asked for.
            QTest::addRow("%s, far more threads than cores", limit) << limit << QStringList{"--threads", "100000"};
        }
    }

    void threadsRefused()
    {
        QFETCH(QString, limit);
        QFETCH(QStringList, options);
        const QString prlimit = QStandardPaths::findExecutable(QStringLiteral("prlimit"));
        if (prlimit.isEmpty())
            QSKIP("prlimit is missing");
        QStringList wrapper;
        if (limit == QLatin1String("processes")) {
            // The limit on processes does not bind the superuser, so without another user to run
            // as this half tests nothing and is skipped.
            bool ok = false;
            wrapper = unprivileged(&ok);
            if (!ok)
                QSKIP("no way to run without privileges");
            // The words for changing user come first and prlimit after them, so the limit is set
            // by the unprivileged user just before the render takes over the process. On Linux the
            // limit counts threads as well as processes.
            wrapper << prlimit << QStringLiteral("--nproc=1");
        } else {
#if defined(__SANITIZE_ADDRESS__)
            QSKIP("the address sanitizer reserves far more address space than any limit here");
#endif
            // Two stacks of 1 GiB would already fill the 2 GiB of address space, with nothing left
            // for the program itself, so at most one more thread can start.
            wrapper << prlimit << QStringLiteral("--stack=%1").arg(qint64(1) << 30) << QStringLiteral("--as=%1").arg(qint64(2) << 30);
        }
        QTemporaryDir plainDir(tmp.filePath(QStringLiteral("plain-XXXXXX")));
        QTemporaryDir limitedDir(tmp.filePath(QStringLiteral("limited-XXXXXX")));
        // The limited run may belong to another user, who needs the right to write here. The plain
        // run is made as the user of this test.
        QVERIFY(QFile::setPermissions(limitedDir.path(), QFileDevice::Permissions(0x7777)));
        // Without the library index: the unprivileged run could not write the cache folder, and
        // would say so.
        const QStringList common = QStringList{"-q", "--no-index", reference, tiles, "--block-size", "40"} + options;

        // The yardstick: the same options without any limit. Just the output folder differs
        // between the two runs.
        const Run plain = run(common + QStringList{"-o", plainDir.path()});
        QVERIFY2(plain.exitCode == 0, qPrintable(plain.err));
        const Run limited = runWrapped(wrapper, common + QStringList{"-o", limitedDir.path()});
        QVERIFY2(limited.exitCode == 0, qPrintable(limited.err));
        // Fewer threads are no reason for a message.
        QVERIFY2(limited.err.isEmpty(), qPrintable(limited.err));
        QFile a(plainDir.filePath(QStringLiteral("photo.final_Mosaic.jpg")));
        QFile b(limitedDir.filePath(QStringLiteral("photo.final_Mosaic.jpg")));
        QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
        // Equal byte for byte, so the result may not depend on how many threads shared the work.
        QVERIFY(a.readAll() == b.readAll());
    }

    // Standard error holds this program's lines only, also when a decoder has something to say
    // about a damaged file; a list of written files that cannot be printed fails the run.
    void quietAndPrinted_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::newRow("damaged PNG in the library, quiet") << "png-quiet" << 0 << "";
        QTest::newRow("damaged PNG in the library") << "png" << 0 << "";
        QTest::newRow("standard output full") << "full" << 1 << "cannot write to standard output: No space left on device";
    }

    void quietAndPrinted()
    {
        QFETCH(QString, kind);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("library"));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("library")));
        // The good tiles keep the library usable; with the damaged picture alone the run would
        // fail for another reason.
        for (const QString &name : QDir(tiles).entryList(QDir::Files))
            QVERIFY(QFile::copy(tiles + QLatin1Char('/') + name, folder + QLatin1Char('/') + name));
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(checker(64, 64, 8, qRgb(0, 0, 0), qRgb(255, 255, 255)).save(&buffer, "PNG"));
        // Cut in half, the PNG still begins like one, so its decoder is put to work. The rows for
        // it expect no line at all, whether or not -q is given.
        QVERIFY(writeFile(folder + QStringLiteral("/damaged.png"), png.left(png.size() / 2)));

        QStringList arguments{reference, folder, "-o", dir.path(), "--block-size", "40"};
        if (kind == QLatin1String("png-quiet"))
            arguments << QStringLiteral("-q");
        // Each write to /dev/full fails with "No space left on device". Just standard output goes
        // there; the mosaic is written to the ordinary folder.
        const Run r = runWrapped({}, arguments, QString(), kind == QLatin1String("full") ? QStringLiteral("/dev/full") : QString());
        QCOMPARE(r.exitCode, exitCode);
        if (message.isEmpty()) {
            QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
        } else {
            QVERIFY2(r.err.startsWith(QLatin1String("tesra-render: ")) && r.err.contains(message), qPrintable(r.err));
            QCOMPARE(r.err.count(QLatin1Char('\n')), 1);
        }
    }

    // The likeness method and the use limits write one line of figures on standard error, with
    // -q too; standard output keeps only the paths. A limit the library cannot meet is refused.
    void likenessLine_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::newRow("likeness") << QStringList{"--method", "likeness"} << 0 << "";
        // The lowest pull, 0, together with -q: the line of figures has to appear all the same.
        QTest::newRow("likeness, quiet, no refinement")
            << QStringList{"--method", "likeness", "-q", "--no-refine", "--pull", "0"} << 0 << "";
        // As --dpi and --tile-cm take it.
        QTest::newRow("pull with a decimal comma") << QStringList{"--method", "likeness", "--pull", "0,3"} << 0 << "";
        // The limit of 20 uses leaves seven tiles far more than the 20 places need, so the run
        // succeeds, and the classic method too must write its figures.
        QTest::newRow("classic with a use limit") << QStringList{"--max-uses", "20"} << 0 << "";
        // Seven tiles used once each cannot fill the 5 x 4 = 20 places.
        QTest::newRow("a limit too low") << QStringList{"--method", "likeness", "--max-uses", "1"} << 1
                                         << "used at most once each, cannot fill";
    }

    void likenessLine()
    {
        QFETCH(QStringList, options);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        QTemporaryDir dir;
        // The distance is fixed for all rows, which gives the count of closer copies checked at
        // the end a known measure.
        const Run r = run(QStringList{reference, tiles, "-o", dir.path(), "--block-size", "40", "--distance", "1"} + options);
        QCOMPARE(r.exitCode, exitCode);
        if (exitCode != 0) {
            QVERIFY(r.out.isEmpty());
            QVERIFY2(r.err.startsWith(QLatin1String("tesra-render: ")) && r.err.contains(message), qPrintable(r.err));
            QCOMPARE(r.err.count(QLatin1Char('\n')), 1);
            QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());
            // A refused run has no figures, so the checks below do not apply to it.
            return;
        }
        QCOMPARE(r.out.count(QLatin1Char('\n')), 1);
        QVERIFY(r.out.endsWith(QLatin1String("_Mosaic.jpg\n")));
        // One line and no more. Standard error is not a terminal here, so no progress bar mixes
        // with it.
        QCOMPARE(r.err.count(QLatin1Char('\n')), 1);
        // The figures themselves are left open. What is fixed is the beginning of the line and
        // that no copies lie closer than asked.
        QVERIFY2(r.err.startsWith(QLatin1String("likeness: PSNR ")) && r.err.contains(QLatin1String(" 0 copies closer")),
                 qPrintable(r.err));
    }
};

// Needs no display: the test handles pictures in memory and starts command-line programs, so an
// application object without a GUI is enough.
QTEST_GUILESS_MAIN(TestRender)
#include "tst_render.moc"
