#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "enginetestutil.h"
#include "imageload.h"

using namespace testutil;

class TestImageLoad : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;

    // A JPEG of the picture carrying an EXIF orientation tag (1 to 8) right after the start marker.
    QString jpegWithOrientation(const QImage &img, int orientation, const QString &name)
    {
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        img.save(&buffer, "JPG", 95);
        QByteArray tiff("MM\x00\x2a\x00\x00\x00\x08", 8); // big-endian header, first IFD at 8
        tiff += QByteArray("\x00\x01", 2);                  // one entry
        tiff += QByteArray("\x01\x12\x00\x03\x00\x00\x00\x01", 8); // Orientation, SHORT, count 1
        tiff += char(0);
        tiff += char(orientation);
        tiff += QByteArray(2, '\0');
        tiff += QByteArray(4, '\0'); // no next IFD
        QByteArray app1 = QByteArray("Exif\0\0", 6) + tiff;
        const int length = app1.size() + 2;
        QByteArray segment("\xff\xe1", 2);
        segment += char(length >> 8);
        segment += char(length & 0xff);
        segment += app1;
        jpeg.insert(2, segment);
        const QString path = dir.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(jpeg);
        return path;
    }

private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }

    void exifOrientationIsApplied_data()
    {
        QTest::addColumn<int>("orientation");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QPoint>("redCorner"); // where the stored top-left red corner ends up

        QTest::newRow("as stored") << 1 << QSize(40, 20) << QPoint(0, 0);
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
        QCOMPARE(pictureSize(path), size);
        const QColor corner = loaded.pixelColor(redCorner);
        QVERIFY2(corner.red() > 200 && corner.blue() < 60, qPrintable(corner.name()));
    }

    // Above the toolkit's default 128 MiB decoding cap: a 100-megapixel colour photo.
    void hundredMegapixelPictureLoads()
    {
        const QString path = dir.filePath(QStringLiteral("large.jpg"));
        {
            QImage img(10000, 10000, QImage::Format_RGB888);
            img.fill(QColor(10, 200, 30));
            QVERIFY(img.save(path, "JPG", 50));
        }
        QString error;
        const QImage loaded = loadPicture(path, &error);
        QVERIFY2(!loaded.isNull(), qPrintable(error));
        QCOMPARE(loaded.size(), QSize(10000, 10000));
        QCOMPARE(pictureSize(path), QSize(10000, 10000));
        QFile::remove(path);
    }

    void failuresGiveOneLineNamingTheFile_data()
    {
        QTest::addColumn<QByteArray>("content"); // empty: no file at all
        QTest::newRow("missing") << QByteArray();
        QTest::newRow("not a picture") << QByteArray("this is not a picture");
        QTest::newRow("truncated PNG") << QByteArray("\x89PNG\r\n\x1a\n\x00\x00", 10);
    }

    void failuresGiveOneLineNamingTheFile()
    {
        QFETCH(QByteArray, content);
        const QString path = dir.filePath(QStringLiteral("bad-%1.png").arg(QTest::currentDataTag()));
        if (!content.isEmpty()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        QString error;
        QVERIFY(loadPicture(path, &error).isNull());
        QVERIFY(error.contains(path));
        QVERIFY(!error.contains(QLatin1Char('\n')));
        QString sizeError;
        QVERIFY(!pictureSize(path, &sizeError).isValid());
    }
};

QTEST_GUILESS_MAIN(TestImageLoad)
#include "tst_imageload.moc"
