#include <QTest>
#include <QTransform>

#include "enginetestutil.h"
#include "variants.h"

using namespace testutil;

namespace {

// A picture no two of whose pixels look alike, so that any wrong crop or orientation shows.
QImage varied(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb((x * 7) % 256, (y * 11) % 256, (x * y) % 256));
    return img;
}

void fillLibrary(MosaicState &state, const QList<QImage> &pictures, int imgBaseSize, float ratio, int flip)
{
    BaseDir dir;
    for (int i = 0; i < pictures.size(); ++i) {
        ImgBase p;
        p.path = QStringLiteral("/lib/p%1.png").arg(i);
        p.img = pictures.at(i);
        dir.images.append(p);
    }
    state.baseDirs.append(dir);
    state.imgBaseSize = imgBaseSize;
    state.ratio = ratio;
    state.flip = flip;
}

} // namespace

class TestVariants : public QObject
{
    Q_OBJECT

private slots:
    // The crop offsets: a is the whole-number quotient of the scaled picture's width by its height.
    void crops_data()
    {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<int>("imgBaseSize");
        QTest::addColumn<float>("ratio");
        QTest::addColumn<QSize>("scaled");
        QTest::addColumn<QPoint>("cropO");
        QTest::addColumn<QPoint>("cropR");

        // a = 1 equals the ratio: the left-hand square, not the middle one.
        QTest::newRow("333 x 250 at 50 x 50") << QSize(333, 250) << 50 << 1.0f << QSize(66, 50) << QPoint(0, 0) << QPoint(0, 0);
        QTest::newRow("250 x 333 at 50 x 50") << QSize(250, 333) << 50 << 1.0f << QSize(50, 66) << QPoint(0, 8) << QPoint(8, 0);
        // 16/9 tiles of height 45 are 80 wide; the turned picture is only 60 wide.
        QTest::newRow("333 x 250 at 80 x 45") << QSize(333, 250) << 45 << 16.f / 9.f << QSize(80, 60) << QPoint(0, 7) << QPoint(0, 0);
        // a = 2 is above the ratio: the middle of the width.
        QTest::newRow("500 x 200 at 50 x 50") << QSize(500, 200) << 50 << 1.0f << QSize(125, 50) << QPoint(37, 0) << QPoint(0, 37);
    }

    void crops()
    {
        QFETCH(QSize, picture);
        QFETCH(int, imgBaseSize);
        QFETCH(float, ratio);
        QFETCH(QSize, scaled);
        QFETCH(QPoint, cropO);
        QFETCH(QPoint, cropR);

        const QImage source = varied(picture.width(), picture.height());
        MosaicState state;
        fillLibrary(state, {source}, imgBaseSize, ratio, 2);
        EngineError error;
        QVERIFY2(iniMoy(state, &error), qPrintable(error.debugText()));
        QCOMPARE(state.listImgBase.size(), 1);
        const QList<ImgBase> &v = state.listImgBase.first().images;
        QCOMPARE(v.size(), 6);

        const int W = static_cast<int>(imgBaseSize * static_cast<double>(ratio));
        const QImage S = source.scaled(W, imgBaseSize, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        QCOMPARE(S.size(), scaled);
        const QImage O = S.copy(QRect(cropO, QSize(W, imgBaseSize)));
        const QImage turned = S.transformed(QTransform().rotate(90), Qt::SmoothTransformation);
        QCOMPARE(turned.size(), scaled.transposed());
        const QImage R = turned.copy(QRect(cropR, QSize(W, imgBaseSize)));

        const QList<QImage> expected = {
            O,
            O.mirrored(true, false),
            O.mirrored(true, true),  // half a turn
            O.mirrored(false, true), // mirrored top to bottom
            R,
            R.mirrored(true, false),
        };
        for (int i = 0; i < 6; ++i) {
            QCOMPARE(v.at(i).img.size(), QSize(W, imgBaseSize));
            QVERIFY2(v.at(i).img == expected.at(i), qPrintable(QStringLiteral("variant %1").arg(i)));
            QCOMPARE(v.at(i).path, QStringLiteral("/lib/p0.png"));
        }
    }

    // Where R reaches past the turned picture it is black, and its signature says so.
    void blackBeyondTheTurnedPicture()
    {
        MosaicState state;
        fillLibrary(state, {solid(333, 250, Qt::white)}, 45, 16.f / 9.f, 2);
        QVERIFY(iniMoy(state));
        const ImgBase &R = state.listImgBase.first().images.at(4);
        QCOMPARE(R.img.size(), QSize(80, 45));
        QCOMPARE(rgbAt(R.img, 59, 10), qRgb(255, 255, 255));
        QCOMPARE(rgbAt(R.img, 60, 10), qRgb(0, 0, 0));
        QCOMPARE(rgbAt(R.img, 79, 44), qRgb(0, 0, 0));
        // Cells are 20 pixels wide: cell column 3 (indices 12 to 15) is all black.
        for (int k = 0; k < 3; ++k) {
            for (int j = 0; j < 4; ++j) {
                QCOMPARE(R.mean[k][4 * 3 + j], 0);
                QCOMPARE(R.mean[k][4 * 2 + j], 255);
            }
        }
        // The mirrored copy has the black strip at the left.
        const ImgBase &Rm = state.listImgBase.first().images.at(5);
        QCOMPARE(Rm.mean[0][0], 0);
        QCOMPARE(Rm.mean[0][12], 255);
    }

    void countsAndOrder_data()
    {
        QTest::addColumn<int>("flip");
        QTest::addColumn<int>("perPicture");
        QTest::newRow("none") << 0 << 1;
        QTest::newRow("mirror") << 1 << 2;
        QTest::newRow("all") << 2 << 6;
        QTest::newRow("unknown value counts as none") << 7 << 1;
    }

    // Variants of one picture are consecutive, pictures in library order, directories in order;
    // a picture that did not decode is skipped without shifting the picture numbers.
    void countsAndOrder()
    {
        QFETCH(int, flip);
        QFETCH(int, perPicture);
        QCOMPARE(variantsPerTile(flip), perPicture);

        MosaicState state;
        fillLibrary(state, {solid(60, 60, Qt::red), QImage(), solid(60, 60, Qt::green)}, 20, 1.0f, flip);
        BaseDir second;
        ImgBase blue;
        blue.path = QStringLiteral("/other/blue.png");
        blue.img = solid(30, 30, Qt::blue);
        second.images.append(blue);
        state.baseDirs.append(second);

        QVERIFY(iniMoy(state));
        const QList<ImgBase> &v = state.listImgBase.first().images;
        QCOMPARE(v.size(), 3 * perPicture);
        const QStringList paths = {QStringLiteral("/lib/p0.png"), QStringLiteral("/lib/p2.png"), QStringLiteral("/other/blue.png")};
        for (int i = 0; i < v.size(); ++i) {
            QCOMPARE(v.at(i).path, paths.at(i / perPicture));
            QCOMPARE(v.at(i).img.size(), QSize(20, 20));
        }
        QCOMPARE(v.at(perPicture).mean[1][0], 255); // the green picture starts the second group
    }

    // Cells of a 50 x 50 picture are 12 x 12: columns and rows 48 and 49 take no part.
    void cellMeansLayout()
    {
        ImgBase img;
        img.img = solid(50, 50, Qt::white);
        for (int x = 0; x < 48; ++x)
            for (int y = 0; y < 48; ++y)
                img.img.setPixel(x, y, qRgb((x / 12) * 60, (y / 12) * 60, 10));
        calculMoy(img);
        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < 4; ++j) {
                QCOMPARE(img.mean[0][4 * i + j], i * 60);
                QCOMPARE(img.mean[1][4 * i + j], j * 60);
                QCOMPARE(img.mean[2][4 * i + j], 10);
            }
        }

        // Means are integer divisions: two pixels of 0 and 255 average to 127.
        ImgBase stripes;
        stripes.img = QImage(8, 4, QImage::Format_RGB32);
        for (int x = 0; x < 8; ++x)
            for (int y = 0; y < 4; ++y)
                stripes.img.setPixel(x, y, x % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
        calculMoy(stripes);
        QCOMPARE(stripes.mean[0][5], 127);
    }

    void tooSmallPictureHasZeroMeans()
    {
        ImgBase img;
        img.img = solid(3, 40, Qt::red);
        img.mean[0][0] = 99;
        calculMoy(img);
        QCOMPARE(img.mean[0][0], 0);
    }

    void refusals_data()
    {
        QTest::addColumn<int>("imgBaseSize");
        QTest::addColumn<float>("ratio");
        QTest::addColumn<bool>("usablePicture");
        QTest::addColumn<EngineError>("expected");
        using K = EngineError::Kind;
        QTest::newRow("tiles 3 high") << 3 << 2.0f << true << EngineError(K::TilesTooSmall, {"6", "3", "1"});
        QTest::newRow("tiles 3 wide") << 20 << 0.19f << true << EngineError(K::TilesTooSmall, {"3", "20", "1"});
        QTest::newRow("only undecodable pictures") << 20 << 1.0f << false << EngineError(K::EmptyLibrary);
    }

    void refusals()
    {
        QFETCH(int, imgBaseSize);
        QFETCH(float, ratio);
        QFETCH(bool, usablePicture);
        QFETCH(EngineError, expected);
        MosaicState state;
        fillLibrary(state, {usablePicture ? solid(40, 40, Qt::red) : QImage()}, imgBaseSize, ratio, 2);
        EngineError error;
        QVERIFY(!iniMoy(state, &error));
        QCOMPARE(error, expected);
        for (const BaseDir &d : state.listImgBase)
            QVERIFY(d.images.isEmpty());
    }

    void emptyLibraryIsRefused()
    {
        MosaicState state;
        state.imgBaseSize = 20;
        state.ratio = 1.0f;
        EngineError error;
        QVERIFY(!iniMoy(state, &error));
        QCOMPARE(error.kind, EngineError::Kind::EmptyLibrary);
    }
};

QTEST_GUILESS_MAIN(TestVariants)
#include "tst_variants.moc"
