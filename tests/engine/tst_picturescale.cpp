// The area-averaging scale the engine falls back on without the toolkit's threads: the size
// asked for, the format kept, and pixels close to those of the toolkit's smooth scale.
#include <QTest>

#include "picturescale.h"

#include <cstdlib>

namespace {

// Smooth gradients with a slow pattern: any two sound smooth scales agree closely on them.
QImage gradient(int w, int h, bool alpha)
{
    QImage img(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgba(255 * x / w, 255 * y / h, (x / 17 + y / 13) % 2 ? 200 : 60,
                                     alpha ? 128 + 127 * x / w : 255));
    return img.convertToFormat(alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
}

} // namespace

class TestPictureScale : public QObject
{
    Q_OBJECT

private slots:
    void closeToTheToolkit_data()
    {
        QTest::addColumn<QSize>("from");
        QTest::addColumn<QSize>("to");
        QTest::addColumn<bool>("alpha");
        QTest::newRow("smaller both ways") << QSize(640, 480) << QSize(333, 250) << false;
        QTest::newRow("larger both ways") << QSize(100, 80) << QSize(250, 200) << false;
        QTest::newRow("narrower and taller") << QSize(1000, 100) << QSize(500, 250) << false;
        QTest::newRow("one pixel high") << QSize(300, 7) << QSize(40, 1) << false;
        QTest::newRow("with transparency") << QSize(512, 384) << QSize(250, 188) << true;
    }

    void closeToTheToolkit()
    {
        QFETCH(QSize, from);
        QFETCH(QSize, to);
        QFETCH(bool, alpha);
        const QImage source = gradient(from.width(), from.height(), alpha);
        const QImage ours = areaScaled(source, to.width(), to.height());
        const QImage theirs = source.scaled(to, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        QCOMPARE(ours.size(), to);
        QCOMPARE(ours.format(), source.format());
        qint64 total = 0;
        int worst = 0;
        for (int y = 0; y < to.height(); ++y) {
            for (int x = 0; x < to.width(); ++x) {
                const QRgb a = ours.pixel(x, y);
                const QRgb b = theirs.pixel(x, y);
                for (int d : {qRed(a) - qRed(b), qGreen(a) - qGreen(b), qBlue(a) - qBlue(b), qAlpha(a) - qAlpha(b)}) {
                    total += std::abs(d);
                    worst = std::max(worst, std::abs(d));
                }
            }
        }
        // Edges of the slow pattern may fall a pixel apart; the average stays within a level or two.
        const double mean = static_cast<double>(total) / (4.0 * to.width() * to.height());
        QVERIFY2(mean < 2.5, qPrintable(QString::number(mean)));
        QVERIFY2(worst < 160, qPrintable(QString::number(worst)));
    }

    // With the toolkit's threads there (the ordinary case), both are the toolkit's own.
    void theToolkitsOwnWhenItCan()
    {
        const QImage source = gradient(700, 500, false);
        QCOMPARE(smoothScaled(source, 250, 250, Qt::KeepAspectRatioByExpanding),
                 source.scaled(250, 250, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation));
        const QImage indexed = source.convertToFormat(QImage::Format_Indexed8);
        QCOMPARE(convertedTo(indexed, QImage::Format_ARGB32), indexed.convertToFormat(QImage::Format_ARGB32));
        QVERIFY(exactPictureScaling());
    }
};

QTEST_GUILESS_MAIN(TestPictureScale)
#include "tst_picturescale.moc"
