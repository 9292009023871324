// The JPEG written band by band: what the toolkit's writer makes of the whole picture, byte for
// byte for a mosaic of one band, pixel for pixel (through restart markers) for larger ones,
// whatever bands it is handed and however many threads compress them; a cancel, a failure or a
// size beyond the format leaves the earlier file as it was and nothing beside it.
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>
#include <QTest>

#include "bands.h"
#include "cancel.h"
#include "jpegbandwriter.h"
#include "resultfiles.h"
#include "enginetestutil.h"
#include "../testfiles.h"

using namespace testfiles;
using namespace testutil;

namespace {

QImage decoded(const QByteArray &jpeg)
{
    QImage image;
    image.loadFromData(jpeg, "jpg");
    return image.convertToFormat(QImage::Format_RGB32);
}

// Smooth gradients under a little noise, in six bits per channel as the mosaic is, at a size that
// is no multiple of the format's 16-pixel blocks.
QImage picture(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    quint32 seed = 99;
    for (int y = 0; y < h; ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            seed = seed * 1103515245u + 12345u;
            const int noise = int(seed >> 28);
            line[x] = qRgb((x / 3 + noise) & 255, (y / 5 + x / 11) & 255, ((x + y) / 7 + noise * 3) & 255);
        }
    }
    return img.convertToFormat(QImage::Format_RGB666);
}

// The writer handed the picture in bands of the given height (0: as bands.h cuts it).
EngineError writeInBands(const QImage &image, const QString &target, int bandHeight, int threads,
                         const CancelToken *cancel = nullptr, int cancelAfter = -1, CancelToken *toCancel = nullptr)
{
    JpegBandWriter writer(threads);
    BandWriterOptions options;
    options.size = image.size();
    options.cancel = cancel;
    EngineError e = writer.open(target, options);
    if (e.isError())
        return e;
    const int step = bandHeight > 0 ? bandHeight : MosaicBands(image.width(), image.height()).bandHeight;
    int handed = 0;
    for (int top = 0; top < image.height(); top += step) {
        if (handed++ == cancelAfter && toCancel)
            toCancel->cancel();
        e = writer.writeBand(image.copy(0, top, image.width(), std::min(step, image.height() - top)));
        if (e.isError())
            return e;
    }
    return writer.finish();
}

} // namespace

class TestJpegBandWriter : public QObject
{
    Q_OBJECT

    QTemporaryDir tmp;
    int serial = 0;
    QImage small;
    QImage large;
    QByteArray smallToolkit;
    QImage largeToolkitPixels;
    int largeToolkitDpm = 0;
    QByteArray largeFirst; // the first large file written, which every other one must equal

    QString freshDir()
    {
        const QString dir = tmp.filePath(QStringLiteral("case%1").arg(++serial));
        QDir().mkpath(dir);
        return dir;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(tmp.isValid());
        small = picture(301, 203);
        // Just over the size written as one band, so that it is cut into several, the last one
        // shorter than the others.
        large = picture(4099, 4103);
        QVERIFY(MosaicBands(large.width(), large.height()).count > 2);
        QVERIFY(large.height() % MosaicBands(large.width(), large.height()).bandHeight != 0);
        smallToolkit = toolkitJpeg(small);
        const QByteArray largeToolkit = toolkitJpeg(large);
        largeToolkitPixels = decoded(largeToolkit);
        QImage probe;
        probe.loadFromData(largeToolkit, "jpg");
        largeToolkitDpm = probe.dotsPerMeterX();
    }

    void sameAsTheToolkitsWrite_data()
    {
        QTest::addColumn<bool>("isLarge");
        QTest::addColumn<int>("bandHeight");
        QTest::addColumn<int>("threads");
        QTest::newRow("one band, handed whole") << false << 0 << 1;
        QTest::newRow("one band, handed in odd pieces, four threads") << false << 17 << 4;
        QTest::newRow("several bands, cut as the writer cuts them, one thread") << true << 0 << 1;
        QTest::newRow("several bands, cut as the writer cuts them, four threads") << true << 0 << 4;
        QTest::newRow("several bands, handed in odd pieces, three threads") << true << 333 << 3;
    }
    void sameAsTheToolkitsWrite()
    {
        QFETCH(bool, isLarge);
        QFETCH(int, bandHeight);
        QFETCH(int, threads);
        const QImage &image = isLarge ? large : small;
        const QString target = freshDir() + QStringLiteral("/m.jpg");
        const EngineError e = writeInBands(image, target, bandHeight, threads);
        QVERIFY2(!e.isError(), qPrintable(e.debugText()));
        QCOMPARE(entries(QFileInfo(target).path()), QStringList{QStringLiteral("m.jpg")});
        const QByteArray bytes = readAll(target);
        if (!isLarge) {
            QCOMPARE(bytes, smallToolkit);
            return;
        }
        // Restart markers between the bands; the decoded pixels and the density are the toolkit's.
        QVERIFY(bytes.contains(QByteArray("\xFF\xDD\x00\x04", 4)));
        QVERIFY(bytes.contains(QByteArray("\xFF\xD0", 2)) && bytes.contains(QByteArray("\xFF\xD1", 2)));
        QVERIFY(decoded(bytes) == largeToolkitPixels);
        QImage probe;
        QVERIFY(probe.loadFromData(bytes, "jpg"));
        QCOMPARE(probe.dotsPerMeterX(), largeToolkitDpm);
        if (largeFirst.isEmpty())
            largeFirst = bytes;
        else
            QVERIFY2(bytes == largeFirst, "the file depends on how it was handed over or on the threads");
    }

    // A cancel between bands, or a band that does not fit, keeps the earlier file and leaves
    // nothing beside it.
    void stoppedWritingKeepsTheEarlierFile_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<EngineError::Kind>("kind");
        QTest::newRow("cancelled after the first band") << "cancel" << EngineError::Kind::Cancelled;
        QTest::newRow("a band of the wrong width") << "width" << EngineError::Kind::MosaicWriteFailed;
        QTest::newRow("bands short of the height") << "short" << EngineError::Kind::MosaicWriteFailed;
    }
    void stoppedWritingKeepsTheEarlierFile()
    {
        QFETCH(QString, how);
        QFETCH(EngineError::Kind, kind);
        const QString dir = freshDir();
        const QString target = dir + QStringLiteral("/m.jpg");
        {
            QFile earlier(target);
            QVERIFY(earlier.open(QIODevice::WriteOnly));
            earlier.write("earlier mosaic");
        }
        EngineError e;
        if (how == QLatin1String("cancel")) {
            CancelToken cancel;
            e = writeInBands(small, target, 50, 2, &cancel, 1, &cancel);
        } else {
            JpegBandWriter writer(2);
            BandWriterOptions options;
            options.size = small.size();
            QVERIFY(!writer.open(target, options).isError());
            QVERIFY(!writer.writeBand(small.copy(0, 0, small.width(), 20)).isError());
            if (how == QLatin1String("width"))
                e = writer.writeBand(small.copy(0, 20, small.width() - 1, 20));
            else
                e = writer.finish();
            QVERIFY(e.isError());
            QCOMPARE(e.arg(0), target);
            QVERIFY(!e.arg(1).isEmpty());
        }
        QCOMPARE(e.kind, kind);
        QCOMPARE(readAll(target), QByteArray("earlier mosaic"));
        QCOMPARE(entries(dir), QStringList{QStringLiteral("m.jpg")});
    }

    // Beyond 65,500 pixels a side the format cannot follow: refused at once, with the limit.
    void refusedBeyondTheFormatsLimit()
    {
        const QString dir = freshDir();
        JpegBandWriter writer;
        BandWriterOptions options;
        options.size = QSize(65501, 16);
        const EngineError e = writer.open(dir + QStringLiteral("/m.jpg"), options);
        QCOMPARE(e.kind, EngineError::Kind::MosaicOverJpegLimit);
        QCOMPARE(e.args, QStringList({"65501", "16", "65500"}));
        QCOMPARE(entries(dir), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestJpegBandWriter)
#include "tst_jpegbandwriter.moc"
