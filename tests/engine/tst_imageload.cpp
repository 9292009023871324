/*
 * Builds picture files in a temporary folder and checks what loadPicture and pictureSize make of
 * them: pixels, size, or the reason for a refusal. Data-driven tests take one row from their _data
 * function, turn it into a path, load that path and compare the outcome with the row. Where a file
 * must be refused, both functions are asked and have to give equal errors. The rows share the
 * folder, so file names carry the row's tag, kind or orientation to keep one row from meeting
 * another's file.
 */
#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include "../pngclaiming.h"
#include <sys/types.h>

#include "enginetestutil.h"
#include "imageload.h"

using namespace testutil;

class TestImageLoad : public QObject
{
    Q_OBJECT

private:
    // Shared by all tests and deleted with its contents when the test object goes.
    QTemporaryDir dir;

    // A JPEG of the picture carrying an EXIF orientation tag (1 to 8) right after the start marker.
    QString jpegWithOrientation(const QImage &img, int orientation, const QString &name)
    {
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        img.save(&buffer, "JPG", 95);
        // The explicit lengths here and below keep the zero bytes, at which a plain C string would
        // end.
        QByteArray tiff("MM\x00\x2a\x00\x00\x00\x08", 8); // big-endian header, first IFD at 8
        tiff += QByteArray("\x00\x01", 2);                  // one entry
        tiff += QByteArray("\x01\x12\x00\x03\x00\x00\x00\x01", 8); // Orientation, SHORT, count 1
        // A SHORT sits at the front of the entry's four-byte value field, so orientation 6 is
        // stored as 00 06 00 00.
        tiff += char(0);
        tiff += char(orientation);
        tiff += QByteArray(2, '\0');
        tiff += QByteArray(4, '\0'); // no next IFD
        QByteArray app1 = QByteArray("Exif\0\0", 6) + tiff;
        // The segment length counts its own two bytes but not the marker: 6 bytes of Exif prefix
        // and 26 of TIFF make 32, so 34 is written, high byte first.
        const int length = app1.size() + 2;
        QByteArray segment("\xff\xe1", 2);
        segment += char(length >> 8);
        segment += char(length & 0xff);
        segment += app1;
        // Offset 2 is just behind the two-byte start marker, ahead of the segments the JPEG writer
        // produced.
        jpeg.insert(2, segment);
        const QString path = dir.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(jpeg);
        return path;
    }

    QString write(const QString &name, const QByteArray &content)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        // QVERIFY returns without a value, so it can't be used in a helper that returns one;
        // qFatal ends the run instead. A short write counts as a failure too.
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

    // A photo-like picture: noise compresses badly, so the file spans many of the decoder's reads.
    static QImage noise(int w, int h)
    {
        // The fixed seed gives the same picture, and so the same cut positions, on each run.
        QRandomGenerator random(7);
        QImage img(w, h, QImage::Format_RGB32);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                img.setPixel(x, y, random.generate() | 0xff000000u);
        return img;
    }

    static QByteArray encode(const QImage &img, const char *format, bool progressive = false)
    {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, format);
        writer.setProgressiveScanWrite(progressive);
        if (!writer.write(img))
            qFatal("cannot encode a test picture: %s", qPrintable(writer.errorString()));
        return bytes;
    }

private slots:
    // Qt Test runs this first and skips the other tests if it fails, so they can rely on the
    // folder.
    void initTestCase() { QVERIFY(dir.isValid()); }

    // A file cut short is decoded as the toolkit decodes it (the rest filled in) and said to be
    // decoded in part; complete files, also ones with bytes after their end, are not.
    void decodedInPartIsReported_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<bool>("inPart");

        const QImage photo = noise(320, 240);
        const QByteArray jpeg = encode(photo, "JPG");
        const QByteArray progressive = encode(photo, "JPG", true);
        QTest::newRow("complete JPEG") << jpeg << "jpg" << false;
        QTest::newRow("complete progressive JPEG") << progressive << "jpg" << false;
        QTest::newRow("JPEG with bytes after its end") << jpeg + QByteArray(5000, 'x') << "jpg" << false;
        QTest::newRow("complete PNG") << encode(photo, "PNG") << "png" << false;
        QTest::newRow("JPEG cut in half") << jpeg.left(jpeg.size() / 2) << "jpg" << true;
        // The last 100 bytes include the end marker, so nearly all of the picture data is there
        // but the file never says it is finished.
        QTest::newRow("JPEG cut near its end") << jpeg.left(jpeg.size() - 100) << "jpg" << true;
        QTest::newRow("progressive JPEG cut in half") << progressive.left(progressive.size() / 2) << "jpg" << true;
    }

    void decodedInPartIsReported()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, suffix);
        QFETCH(bool, inPart);
        const QString path = write(QStringLiteral("part-%1.%2").arg(QTest::currentDataTag(), suffix), content);

        EngineError error;
        // Starts as the opposite of the expected answer, so a loader that leaves the flag
        // untouched fails in every row.
        bool decodedInPart = !inPart;
        const QImage img = loadPicture(path, &error, &decodedInPart);
        QVERIFY2(!img.isNull(), qPrintable(error.debugText()));
        QCOMPARE(decodedInPart, inPart);
        QCOMPARE(img.size(), QSize(320, 240));
        QImageReader toolkit(path);
        toolkit.setAutoTransform(true);
        QCOMPARE(img, toolkit.read());
    }

    // Nothing that is not a regular file is opened for reading: a FIFO without a writer would
    // block the caller for good.
    void nonRegularFilesAreRefusedAtOnce_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<EngineError::Kind>("reason");
        using K = EngineError::Kind;
        QTest::newRow("FIFO") << "fifo" << K::PictureNotRegular;
        QTest::newRow("character device") << "device" << K::PictureNotRegular;
        QTest::newRow("folder") << "folder" << K::PictureIsFolder;
        // The type that counts is the one of the link's target, while the error still names the
        // link.
        QTest::newRow("link to a FIFO") << "link" << K::PictureNotRegular;
    }

    void nonRegularFilesAreRefusedAtOnce()
    {
        QFETCH(QString, kind);
        QFETCH(EngineError::Kind, reason);
        QString path = dir.filePath(QStringLiteral("special-%1.jpg").arg(kind));
        if (kind == QLatin1String("fifo") || kind == QLatin1String("link")) {
            const QString fifo = dir.filePath(QStringLiteral("pipe-%1.jpg").arg(kind));
            // The owner may read the pipe, so missing permission can't be what gets it refused. If
            // it were opened for reading, the test would hang rather than fail.
            QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
            if (kind == QLatin1String("fifo"))
                path = fifo;
            else
                QVERIFY(QFile::link(fifo, path));
        } else if (kind == QLatin1String("device")) {
            // Opening the device would succeed and give no bytes, so only a check of the file type
            // leads to the expected reason.
            path = QStringLiteral("/dev/null");
        } else {
            // The folder's name ends in .jpg, so the suffix gives no hint that it isn't a picture.
            QVERIFY(QDir(dir.path()).mkdir(QFileInfo(path).fileName()));
        }

        EngineError error;
        bool inPart = true;
        QVERIFY(loadPicture(path, &error, &inPart).isNull());
        QCOMPARE(error, EngineError(reason, {path}));
        EngineError sizeError;
        QVERIFY(!pictureSize(path, &sizeError).isValid());
        QCOMPARE(sizeError, error);
    }

    // A header claiming more pixels than the decoding limit allows: the reason says so, both when
    // only the size is asked and when the pixels are.
    void overTheDecodingLimitSaysSo()
    {
        // RGBA: 4 bytes a pixel, 1.1 GB decoded
        const QByteArray png = testpng::claiming(17000, 17000);
        const QString path = write(QStringLiteral("claims-huge.png"), png);

        EngineError error;
        QVERIFY(!pictureSize(path, &error).isValid());
        QCOMPARE(error, EngineError(EngineError::Kind::PictureOverDecodeLimit, {path, "17000", "17000", "1024"}));
        EngineError loadError;
        QVERIFY(loadPicture(path, &loadError).isNull());
        QCOMPARE(loadError, error);
    }

    void exifOrientationIsApplied_data()
    {
        QTest::addColumn<int>("orientation");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QPoint>("redCorner"); // where the stored top-left red corner ends up

        QTest::newRow("as stored") << 1 << QSize(40, 20) << QPoint(0, 0);
        // The stored picture is 40 by 20, so a half turn takes (0, 0) to (39, 19). A quarter turn
        // swaps the sides: clockwise (x, y) goes to (19 - y, x), which is (19, 0), and
        // anticlockwise to (y, 39 - x), which is (0, 39).
        QTest::newRow("half turn") << 3 << QSize(40, 20) << QPoint(39, 19);
        QTest::newRow("quarter turn clockwise") << 6 << QSize(20, 40) << QPoint(19, 0);
        QTest::newRow("quarter turn anticlockwise") << 8 << QSize(20, 40) << QPoint(0, 39);
    }

    void exifOrientationIsApplied()
    {
        QFETCH(int, orientation);
        QFETCH(QSize, size);
        QFETCH(QPoint, redCorner);

        QImage img = solid(40, 20, Qt::blue);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 6; ++x)
                img.setPixel(x, y, qRgb(255, 0, 0));
        const QString path = jpegWithOrientation(img, orientation, QStringLiteral("o%1.jpg").arg(orientation));

        const QImage loaded = loadPicture(path);
        QCOMPARE(loaded.size(), size);
        // The size asked without loading must already have its sides swapped for orientations 6
        // and 8.
        QCOMPARE(pictureSize(path), size);
        const QColor corner = loaded.pixelColor(redCorner);
        // JPEG is lossy and red bleeds into the blue around it, hence thresholds instead of an
        // exact colour.
        QVERIFY2(corner.red() > 200 && corner.blue() < 60, qPrintable(corner.name()));
    }

    // Above the toolkit's default 128 MiB decoding cap: a 100-megapixel colour photo.
    void hundredMegapixelPictureLoads()
    {
        const QString path = dir.filePath(QStringLiteral("large.jpg"));
        {
            // Takes 10000 x 10000 x 3 bytes, about 286 MiB; the inner scope frees it before the
            // file is loaded again.
            QImage img(10000, 10000, QImage::Format_RGB888);
            img.fill(QColor(10, 200, 30));
            QVERIFY(img.save(path, "JPG", 50));
        }
        EngineError error;
        const QImage loaded = loadPicture(path, &error);
        QVERIFY2(!loaded.isNull(), qPrintable(error.debugText()));
        QCOMPARE(loaded.size(), QSize(10000, 10000));
        QCOMPARE(pictureSize(path), QSize(10000, 10000));
        // Frees the disk space at once instead of when the folder is deleted.
        QFile::remove(path);
    }

    void failuresNameTheFile_data()
    {
        QTest::addColumn<QByteArray>("content"); // empty: no file at all
        QTest::newRow("missing") << QByteArray();
        QTest::newRow("not a picture") << QByteArray("this is not a picture");
        // The eight signature bytes and two of the first chunk's length: recognisable as PNG, but
        // without a header to read a size from.
        QTest::newRow("truncated PNG") << QByteArray("\x89PNG\r\n\x1a\n\x00\x00", 10);
    }

    void failuresNameTheFile()
    {
        QFETCH(QByteArray, content);
        const QString path = dir.filePath(QStringLiteral("bad-%1.png").arg(QTest::currentDataTag()));
        if (!content.isEmpty()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        EngineError error;
        QVERIFY(loadPicture(path, &error).isNull());
        // The row's content decides the reason: no file gives PictureMissing, a file with unusable
        // bytes gives PictureUnreadable.
        QCOMPARE(error.kind, content.isEmpty() ? EngineError::Kind::PictureMissing : EngineError::Kind::PictureUnreadable);
        QCOMPARE(error.arg(0), path);
        EngineError sizeError;
        QVERIFY(!pictureSize(path, &sizeError).isValid());
        QCOMPARE(sizeError, error);
    }
};

// Runs on a QCoreApplication, so no display is needed. The .moc include must follow because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestImageLoad)
#include "tst_imageload.moc"
