/*
 * Writes pictures band by band through the BandWriter interface and reads the files back with
 * ImageMagick, libtiff and tiffinfo. makeWriter() chooses the writer and may change the options,
 * so it has to run before those options reach open(). writeInBands() then drives the whole
 * sequence: open(), one writeBand() per slice, and finish(), or abort() when a band fails. The
 * failure tests put known bytes at the target first, then check that those bytes are still there
 * and that the folder holds no other file.
 */
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <functional>
#include <memory>

#include <sys/resource.h>
#include <unistd.h>

#include <tiffio.h>

#include "cancel.h"
#include "pngbandwriter.h"
#include "tiffbandwriter.h"
#include "../testfiles.h"

using namespace testfiles;

namespace {

// TiffLzw is chosen through the options, BigTiff through a setter on the writer, and Png by
// another class.
enum class Format { TiffDeflate, TiffLzw, BigTiff, Png };

// The caller's options are changed in place for LZW, so the same object must be handed to open()
// afterwards.
std::unique_ptr<BandWriter> makeWriter(Format format, BandWriterOptions &options)
{
    switch (format) {
    case Format::Png:
        return std::make_unique<PngBandWriter>();
    case Format::TiffLzw:
        options.tiffCompression = BandWriterOptions::Compression::Lzw;
        return std::make_unique<TiffBandWriter>();
    case Format::BigTiff: {
        auto writer = std::make_unique<TiffBandWriter>();
        // The format is forced here, before open(), because the test pictures are far too small to
        // need it.
        writer->setBigTiff(true);
        return writer;
    }
    case Format::TiffDeflate:
        break;
    }
    // Deflate is the options' default; roundTrip() confirms it by looking for AdobeDeflate in
    // tiffinfo's output.
    return std::make_unique<TiffBandWriter>();
}

QString suffix(Format format)
{
    return format == Format::Png ? QStringLiteral("png") : QStringLiteral("tif");
}

// Every pixel different from its neighbours, and smooth parts too, so that both the predictor and
// the row filters have something to get wrong.
QImage source(int w, int h, QImage::Format format = QImage::Format_RGB666)
{
    QImage img(w, h, format);
    // The seed is fixed, so a given size yields the same picture on every run and a failure can be
    // repeated.
    quint32 seed = 99;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The multiplication wraps modulo 2^32, which is defined for unsigned values. The
            // colours come from the upper 24 bits, as the lowest bits of such a generator repeat
            // after a few steps.
            seed = seed * 1103515245u + 12345u;
            if (x < w / 2)
                img.setPixel(x, y, qRgb((x * 7) & 0xff, (y * 3) & 0xff, (x + y) & 0xff));
            else
                img.setPixel(x, y, qRgb(seed >> 24, (seed >> 16) & 0xff, (seed >> 8) & 0xff));
        }
    return img;
}

// Writes img in bands of the given heights (the last repeated until the picture ends).
EngineError writeInBands(BandWriter &writer, const QString &path, const QImage &img, BandWriterOptions options,
                         const QList<int> &heights, const std::function<void(int)> &beforeBand = {})
{
    // The options are a by-value copy, so the size set here doesn't reach the caller's object.
    options.size = img.size();
    EngineError why = writer.open(path, options);
    if (why.isError())
        return why;
    int y = 0;
    for (int i = 0; y < img.height(); ++i) {
        if (beforeBand)
            beforeBand(i);
        // Past the end of the list value() falls back to the last height, so the list must not be
        // empty. With 157 rows and {1, 13, 64, 7} the bands are 1, 13, 64, eleven times 7, and a
        // last one cut to the 2 rows left.
        const int h = std::min(heights.value(i, heights.last()), img.height() - y);
        why = writer.writeBand(img.copy(0, y, img.width(), h));
        // The first error is the one reported; finish() isn't called after it, as it could put an
        // incomplete picture in place.
        if (why.isError()) {
            writer.abort();
            return why;
        }
        y += h;
    }
    return writer.finish();
}

// Returns an empty string when the program exits normally with code 0, and otherwise a text to
// show. Standard output is handed over in both cases, unless the wait fails.
QString run(const QString &program, const QStringList &arguments, QByteArray *out = nullptr)
{
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForFinished(60000)) {
        // The second wait collects the killed process, so QProcess isn't destroyed while it still
        // runs.
        p.kill();
        p.waitForFinished();
        return QStringLiteral("timed out");
    }
    const QByteArray stdoutBytes = p.readAllStandardOutput();
    if (out)
        *out = stdoutBytes;
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QString::fromLocal8Bit(p.readAllStandardError());
    return QString();
}

// The file decoded by ImageMagick, as 8-bit RGB.
QImage decodeWithImageMagick(const QString &path, QString *why)
{
    QByteArray rgb;
    *why = run(QStringLiteral("/usr/bin/convert"), {path, QStringLiteral("-depth"), QStringLiteral("8"),
                                                    QStringLiteral("ppm:-")}, &rgb);
    if (!why->isEmpty())
        return QImage();
    QImage img;
    if (!img.loadFromData(rgb, "PPM"))
        *why = QStringLiteral("no PPM from convert");
    // Both decoders return RGB888, three bytes per pixel in R, G, B order, so roundTrip() can
    // compare rows as plain bytes.
    return img.convertToFormat(QImage::Format_RGB888);
}

// The file decoded by libtiff, row by row: for pictures wider than ImageMagick's policy allows.
QImage decodeWithLibtiff(const QString &path, QString *why)
{
    TIFF *tiff = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (!tiff) {
        *why = QStringLiteral("libtiff cannot open the file");
        return QImage();
    }
    // TIFFGetField() leaves the variable alone when the tag is missing; the zeros then give a null
    // image, which fails the size check in roundTrip().
    uint32_t w = 0, h = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &h);
    QImage img(int(w), int(h), QImage::Format_RGB888);
    for (uint32_t y = 0; y < h; ++y) {
        // libtiff decodes straight into the image row, which fits only while the file holds three
        // interleaved 8-bit samples per pixel. Rows are read in ascending order, as compressed
        // strips require for efficient access.
        if (TIFFReadScanline(tiff, img.scanLine(int(y)), y) < 0) {
            *why = QStringLiteral("row %1 does not decode").arg(y);
            // Leaves the loop rather than the function so that the handle is still closed; the
            // caller looks at the message before the pixels.
            break;
        }
    }
    TIFFClose(tiff);
    return img;
}

// 43 after the byte order: BigTIFF; 42: classic TIFF.
bool isBigTiff(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = f.read(4);
    // The lengths are given because each signature contains a zero byte, at which a plain C string
    // would end. A file shorter than four bytes matches neither.
    return head == QByteArray("II\x2b\x00", 4) || head == QByteArray("MM\x00\x2b", 4);
}

bool haveTools()
{
    return QFile::exists(QStringLiteral("/usr/bin/tiffinfo")) && QFile::exists(QStringLiteral("/usr/bin/convert"))
           && QFile::exists(QStringLiteral("/usr/bin/identify"));
}

// These bytes are neither a TIFF nor a PNG, so a target that was replaced, cut or appended to
// shows up in a plain comparison.
QByteArray earlierContent()
{
    return QByteArrayLiteral("the earlier mosaic");
}

} // namespace

// Lets Format be stored in test data columns. It stands outside the unnamed namespace because the
// macro specialises a Qt template.
Q_DECLARE_METATYPE(Format)

class TestBandWriters : public QObject
{
    Q_OBJECT

private slots:
    // A skip here skips all the test functions of the class, including those that need no external
    // tool.
    void initTestCase()
    {
        if (!haveTools())
            QSKIP("tiffinfo and ImageMagick are needed (libtiff-tools, imagemagick)");
    }

    // Decoded by a real reader, the file holds the bands' pixels exactly, whatever the cut.
    void roundTrip_data()
    {
        QTest::addColumn<Format>("format");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<QList<int>>("bands");
        QTest::addColumn<int>("threads");
        const QList<Format> formats = {Format::TiffDeflate, Format::TiffLzw, Format::BigTiff, Format::Png};
        // Runs parallel to the list of formats above: both must keep the same order and length.
        const char *names[] = {"deflate", "lzw", "bigtiff", "png"};
        for (int f = 0; f < formats.size(); ++f) {
            const QByteArray name(names[f]);
            QTest::newRow(name + ", one band") << formats[f] << 203 << 157 << QList<int>{157} << 0;
            QTest::newRow(name + ", odd bands") << formats[f] << 203 << 157 << QList<int>{1, 13, 64, 7} << 0;
            QTest::newRow(name + ", one thread") << formats[f] << 203 << 157 << QList<int>{13} << 1;
            // With a single pixel per row the horizontal predictor has no left neighbour to work
            // from.
            QTest::newRow(name + ", single column") << formats[f] << 1 << 40 << QList<int>{3} << 0;
            QTest::newRow(name + ", single row") << formats[f] << 300 << 1 << QList<int>{1} << 0;
        }
        // Many rows per strip (a narrow picture), strips that span several bands.
        QTest::newRow("deflate, strips across bands") << Format::TiffDeflate << 40 << 9000 << QList<int>{1000, 333} << 0;
        // Strips of one row each (a picture wider than a mebibyte of pixels a row).
        QTest::newRow("deflate, wide rows") << Format::TiffDeflate << 400000 << 3 << QList<int>{2, 1} << 0;
        // Many strips on one thread: several batches compressed while the next bands come.
        QTest::newRow("deflate, strips in batches") << Format::TiffDeflate << 400000 << 23 << QList<int>{3, 7} << 1;
        // A row takes 400,000 * 3 = 1,200,000 bytes, so the 23 rows come to 27.6 million. Bands of
        // 5 give four full ones and a last one of 3 rows.
        QTest::newRow("deflate, strips in batches, two threads") << Format::TiffDeflate << 400000 << 23 << QList<int>{5} << 2;
    }

    // Checks the pixels first and then, for TIFF, the structure: a file with the wrong compression
    // or no predictor would still decode to the right pixels.
    void roundTrip()
    {
        QFETCH(Format, format);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(QList<int>, bands);
        QFETCH(int, threads);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("m.") + suffix(format));
        const QImage img = source(width, height);
        BandWriterOptions options;
        options.threads = threads;
        auto writer = makeWriter(format, options);
        const EngineError why = writeInBands(*writer, path, img, options, bands);
        QVERIFY2(!why.isError(), qPrintable(why.debugText()));
        // Once finish() has succeeded, the target must be the only file in the folder.
        QCOMPARE(leftovers(dir.path(), {QFileInfo(path).fileName()}), QStringList());

        QString problem;
        // ImageMagick's policy stops at 16,384 pixels a side.
        const QImage decoded = width > 16384 ? decodeWithLibtiff(path, &problem) : decodeWithImageMagick(path, &problem);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QCOMPARE(decoded.size(), img.size());
        const QImage expected = img.convertToFormat(QImage::Format_RGB888);
        for (int y = 0; y < height; ++y) {
            // Only the pixel bytes are compared, as QImage pads each row to a multiple of four. A
            // width of 203 gives 609 bytes in a row of 612, and the last 3 carry no meaning.
            if (std::memcmp(decoded.constScanLine(y), expected.constScanLine(y), size_t(width) * 3) != 0)
                QFAIL(qPrintable(QStringLiteral("row %1 differs").arg(y)));
        }
        if (format != Format::Png) {
            QByteArray info;
            QCOMPARE(run(QStringLiteral("/usr/bin/tiffinfo"), {path}, &info), QString());
            QVERIFY2(info.contains(format == Format::TiffLzw ? "Compression Scheme: LZW" : "Compression Scheme: AdobeDeflate"),
                     info.constData());
            QVERIFY2(info.contains("Predictor: horizontal differencing"), info.constData());
            // Checked both ways: the forced format must be there, and the other TIFF rows must
            // stay classic.
            QCOMPARE(isBigTiff(path), format == Format::BigTiff);
        }
    }

    // The tag carries the resolution asked for; without one, the picture's own, as the toolkit
    // writes it.
    void resolution_data()
    {
        QTest::addColumn<Format>("format");
        QTest::addColumn<double>("dpi");
        QTest::addColumn<int>("bandDotsPerMetre");
        QTest::addColumn<QString>("expected");
        // The bands carry 3937 dots per metre, about 100 per inch, so a writer that ignored the
        // 300 asked for would be caught.
        QTest::newRow("tiff 300") << Format::TiffDeflate << 300.0 << 3937 << "300";
        QTest::newRow("tiff fractional") << Format::TiffLzw << 309.72 << 3937 << "309.72";
        // A resolution of 0 stands for none asked for, so the bands' own 3937 per metre must come
        // out as 100 per inch.
        QTest::newRow("tiff unset") << Format::TiffDeflate << 0.0 << 3937 << "100";
        QTest::newRow("png 300") << Format::Png << 300.0 << 3937 << "300";
        // 150 per inch is 5905.5 per metre. Stored as 5906 it reads back as 150.012, which is why
        // PNG gets the wider tolerance.
        QTest::newRow("png 150") << Format::Png << 150.0 << 3937 << "150";
        // Here the bands carry 11811 per metre, about 300 per inch, and nothing else supplies a
        // resolution.
        QTest::newRow("png unset") << Format::Png << 0.0 << 11811 << "300";
    }

    void resolution()
    {
        QFETCH(Format, format);
        QFETCH(double, dpi);
        QFETCH(int, bandDotsPerMetre);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("m.") + suffix(format));
        QImage img = source(30, 20);
        // Set before the picture is cut, as QImage::copy() passes the resolution on to every band.
        img.setDotsPerMeterX(bandDotsPerMetre);
        img.setDotsPerMeterY(bandDotsPerMetre);
        BandWriterOptions options;
        options.dotsPerInch = dpi;
        auto writer = makeWriter(format, options);
        QCOMPARE(writeInBands(*writer, path, img, options, {7}), EngineError());
        QByteArray out;
        // PNG stores dots per metre; the units setting makes identify answer in dots per inch for
        // both formats.
        QCOMPARE(run(QStringLiteral("/usr/bin/identify"),
                     {QStringLiteral("-units"), QStringLiteral("PixelsPerInch"), QStringLiteral("-format"),
                      QStringLiteral("%x %y"), path},
                     &out),
                 QString());
        const QStringList values = QString::fromLatin1(out).split(QLatin1Char(' '));
        QCOMPARE(values.size(), 2);
        // PNG keeps whole pixels per metre: within a hundredth of a dot per inch. A TIFF's
        // rational holds the resolution itself.
        const double tolerance = format == Format::Png ? 0.02 : 1e-4;
        for (const QString &value : values)
            QVERIFY2(std::abs(value.toDouble() - expected.toDouble()) < tolerance, qPrintable(QString::fromLatin1(out)));
    }

    // A cancel, a failure or a writer dropped half-way leaves the earlier file as it was and no
    // temporary file.
    void earlierFileSurvives_data()
    {
        QTest::addColumn<Format>("format");
        QTest::addColumn<QString>("how");
        // BigTiff is left out; in makeWriter() it differs from TiffDeflate only by the setter.
        for (Format f : {Format::TiffDeflate, Format::TiffLzw, Format::Png}) {
            const QByteArray name = f == Format::Png ? "png" : f == Format::TiffLzw ? "lzw" : "deflate";
            QTest::newRow(name + ", cancelled") << f << "cancel";
            QTest::newRow(name + ", aborted") << f << "abort";
            QTest::newRow(name + ", destroyed") << f << "destroy";
            QTest::newRow(name + ", rows missing") << f << "short";
            QTest::newRow(name + ", band too wide") << f << "wide";
            QTest::newRow(name + ", too many rows") << f << "long";
        }
    }

    // Each row starts alike, with an earlier file at the target and 16 of the 48 rows written, and
    // then breaks off in its own way. The checks at the end are the same for all.
    void earlierFileSurvives()
    {
        QFETCH(Format, format);
        QFETCH(QString, how);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("m.") + suffix(format));
        {
            QFile earlier(path);
            QVERIFY(earlier.open(QIODevice::WriteOnly));
            earlier.write(earlierContent());
        }
        const QImage img = source(64, 48);
        // Declared before the writer and so destroyed after it: the options hold only a pointer to
        // the token.
        CancelToken cancel;
        BandWriterOptions options;
        options.size = img.size();
        options.cancel = &cancel;
        auto writer = makeWriter(format, options);
        QCOMPARE(writer->open(path, options), EngineError());
        QCOMPARE(writer->writeBand(img.copy(0, 0, 64, 16)), EngineError());
        EngineError why;
        if (how == QLatin1String("cancel")) {
            // The cancel falls between two bands, so the next writeBand() has to notice it and
            // answer Cancelled rather than a write failure.
            cancel.cancel();
            why = writer->writeBand(img.copy(0, 16, 64, 16));
            QCOMPARE(why, EngineError(EngineError::Kind::Cancelled));
            writer->abort();
        } else if (how == QLatin1String("abort")) {
            // Called twice because abort() must be harmless when repeated; the shared clean-up
            // below calls it once more.
            writer->abort();
            writer->abort();
        } else if (how == QLatin1String("destroy")) {
            // The destructor alone has to clean up here. The pointer is null afterwards, hence the
            // test before the last abort().
            writer.reset();
        } else if (how == QLatin1String("short")) {
            // Only 16 of 48 rows have come, so finish() must refuse to put the file in place.
            why = writer->finish();
            QCOMPARE(why.kind, EngineError::Kind::MosaicWriteFailed);
        } else if (how == QLatin1String("wide")) {
            // One pixel wider than the 64 announced to open().
            why = writer->writeBand(source(65, 16));
            QCOMPARE(why.kind, EngineError::Kind::MosaicWriteFailed);
            // A rejected band must also make finish() fail, or a picture with a gap could replace
            // the earlier one.
            QCOMPARE(writer->finish().kind, EngineError::Kind::MosaicWriteFailed);
        } else if (how == QLatin1String("long")) {
            // 16 + 33 = 49 rows, one more than the picture has.
            why = writer->writeBand(source(64, 33));
            QCOMPARE(why.kind, EngineError::Kind::MosaicWriteFailed);
        }
        if (writer)
            writer->abort();
        QFile earlier(path);
        QVERIFY(earlier.open(QIODevice::ReadOnly));
        QCOMPARE(earlier.readAll(), earlierContent());
        QCOMPARE(leftovers(dir.path(), {QFileInfo(path).fileName()}), QStringList());
    }

    // A full disk or a file-size limit in the middle of the file: the system's reason, the earlier
    // file intact, nothing else left.
    void fullDisk_data()
    {
        QTest::addColumn<Format>("format");
        QTest::addColumn<QString>("place");
        for (Format f : {Format::TiffDeflate, Format::TiffLzw, Format::Png}) {
            const QByteArray name = f == Format::Png ? "png" : f == Format::TiffLzw ? "lzw" : "deflate";
            QTest::newRow(name + ", file-size limit") << f << "rlimit";
            QTest::newRow(name + ", small file system") << f << "tmpfs";
        }
    }

    // Writing fails either at a per-process file-size limit (EFBIG) or on a full 64 KiB tmpfs
    // (ENOSPC). The tmpfs rows need root and are skipped when the mount doesn't succeed.
    void fullDisk()
    {
        QFETCH(Format, format);
        QFETCH(QString, place);
        QTemporaryDir dir;
        QString folder = dir.path();
        bool mounted = false;
        // Declared after the temporary folder, so it runs first: the file system has to be
        // unmounted before the folder holding it can be removed. It reads folder and mounted by
        // reference, as both are set later.
        auto unmount = qScopeGuard([&] {
            if (mounted)
                QProcess::execute(QStringLiteral("umount"), {folder});
        });
        if (place == QLatin1String("tmpfs")) {
            folder = dir.filePath(QStringLiteral("small"));
            QVERIFY(QDir().mkpath(folder));
            QProcess mount;
            mount.start(QStringLiteral("mount"), {"-t", "tmpfs", "-o", "size=64k", "tesra-test", folder});
            // Also tells the guard above whether there is anything to unmount.
            mounted = ::geteuid() == 0 && mount.waitForFinished(10000) && mount.exitStatus() == QProcess::NormalExit
                      && mount.exitCode() == 0;
            if (!mounted)
                QSKIP("this process may not mount a small file system");
        }
        const QString path = folder + QStringLiteral("/m.") + suffix(format);
        {
            QFile earlier(path);
            QVERIFY(earlier.open(QIODevice::WriteOnly));
            earlier.write(earlierContent());
        }
        // Noise does not compress: far more than 64 KiB whatever the codec.
        const QImage img = source(400, 300);

        struct rlimit before {};
        ::getrlimit(RLIMIT_FSIZE, &before);
        void (*previousHandler)(int) = SIG_DFL;
        // Covers an early return from a failed check, which would otherwise leave the limit in
        // force for the rows that follow.
        auto restore = qScopeGuard([&] {
            if (place == QLatin1String("rlimit")) {
                ::setrlimit(RLIMIT_FSIZE, &before);
                ::signal(SIGXFSZ, previousHandler);
            }
        });
        int expectedError = ENOSPC;
        // By default SIGXFSZ ends the process when a write passes the limit. With the signal
        // ignored, the write fails with EFBIG and the writer can report it.
        if (place == QLatin1String("rlimit")) {
            // Only the soft limit moves, so it can be put back.
            previousHandler = ::signal(SIGXFSZ, SIG_IGN);
            struct rlimit small = before;
            // 65,536 bytes, the same room as the small file system. The hard limit stays, since
            // raising it again would need privileges.
            small.rlim_cur = 64 * 1024;
            QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
            expectedError = EFBIG;
        }
        BandWriterOptions options;
        auto writer = makeWriter(format, options);
        // 300 rows in bands of 50 make six bands. The failure may surface in writeBand() or only
        // in finish(); writeInBands() returns it either way.
        const EngineError why = writeInBands(*writer, path, img, options, {50});
        // On the normal path the limit and the handler are put back by hand, so the checks and the
        // test log below no longer run under the limit.
        restore.dismiss();
        if (place == QLatin1String("rlimit")) {
            ::setrlimit(RLIMIT_FSIZE, &before);
            ::signal(SIGXFSZ, previousHandler);
        }
        // The whole error is compared: it must name the target path, not a temporary file, and
        // carry the system's text for the expected errno.
        QCOMPARE(why, EngineError(EngineError::Kind::MosaicWriteFailed, {path, qt_error_string(expectedError)}));
        QFile earlier(path);
        QVERIFY(earlier.open(QIODevice::ReadOnly));
        QCOMPARE(earlier.readAll(), earlierContent());
        QCOMPARE(leftovers(folder, {QFileInfo(path).fileName()}), QStringList());
    }

    // Classic TIFF uses 32-bit offsets and so ends at 4 GiB, or 4,294,967,296 bytes. 40,000 x
    // 25,000 pixels make 3.0 billion bytes and fit with Deflate; 50,000 x 30,000 make 4.5 billion
    // and don't. LZW can make noisy data larger than it was, and is expected to switch earlier.
    // The sizes are only calculated with, as the function is static and nothing is written.
    void bigTiffThreshold_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("lzw");
        QTest::addColumn<bool>("big");
        QTest::newRow("small") << QSize(1000, 1000) << false << false;
        QTest::newRow("1 gigapixel") << QSize(40000, 25000) << false << false;
        QTest::newRow("1 gigapixel, LZW") << QSize(40000, 25000) << true << true;
        QTest::newRow("1.5 gigapixels") << QSize(50000, 30000) << false << true;
        QTest::newRow("100,000 x 60,000") << QSize(100000, 60000) << false << true;
    }

    void bigTiffThreshold()
    {
        QFETCH(QSize, size);
        QFETCH(bool, lzw);
        QFETCH(bool, big);
        QCOMPARE(TiffBandWriter::needsBigTiff(size, lzw ? BandWriterOptions::Compression::Lzw
                                                        : BandWriterOptions::Compression::Deflate),
                 big);
    }

    // A symbolic link at the target is replaced, never written through.
    void linkAtTargetIsReplaced_data()
    {
        QTest::addColumn<Format>("format");
        QTest::newRow("tiff") << Format::TiffDeflate;
        QTest::newRow("png") << Format::Png;
    }

    // A writer that opened the target path directly would follow the link and overwrite the other
    // file. The test therefore checks both ends: the path is no longer a link, and the file it
    // pointed to keeps its bytes.
    void linkAtTargetIsReplaced()
    {
        QFETCH(Format, format);
        QTemporaryDir dir;
        const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
        {
            QFile f(elsewhere);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(earlierContent());
        }
        const QString path = dir.filePath(QStringLiteral("m.") + suffix(format));
        QVERIFY(QFile::link(elsewhere, path));
        BandWriterOptions options;
        auto writer = makeWriter(format, options);
        QCOMPARE(writeInBands(*writer, path, source(10, 10), options, {4}), EngineError());
        QVERIFY(!QFileInfo(path).isSymLink());
        QFile f(elsewhere);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), earlierContent());
    }

    // open() itself must report the missing folder with the system's reason, before any band is
    // handed over.
    void folderMissing()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("gone/m.tif"));
        TiffBandWriter writer;
        BandWriterOptions options;
        options.size = QSize(4, 4);
        QCOMPARE(writer.open(path, options), EngineError(EngineError::Kind::MosaicWriteFailed, {path, qt_error_string(ENOENT)}));
    }
};

// No GUI application is needed, as QImage works without one, so the test also runs where there is
// no display.
QTEST_GUILESS_MAIN(TestBandWriters)
#include "tst_bandwriters.moc"
