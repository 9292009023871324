/*
 * Qt Test cases for echantiollonageRef, which reads the reference picture from disk and appends to
 * the state a grid of blocks, each holding 16 cell means per colour channel. A helper writes a
 * picture into a temporary folder and records its path, size and block settings in a MosaicState;
 * a test may then damage the file or the settings, runs the sampling and checks the grid or the
 * EngineError. The file has to be in place before the call, because the pixels come from disk and
 * not from the image in memory.
 */
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "enginetestutil.h"
#include "sampling.h"

using namespace testutil;

class TestSampling : public QObject
{
    Q_OBJECT

private:
    // One folder serves all tests and is deleted with the object. The rows of gridAndCells
    // overwrite the same ref.png, while the other tests build a file name per row.
    QTemporaryDir tmp;

    // The size recorded here is that of the picture as first saved. refusals relies on it: when
    // the file is later replaced by one of 50 x 60, the state still says 60 x 60. PNG is lossless,
    // so the colours read back are exactly those set in memory.
    void prepare(MosaicState &state, const QImage &ref, int blockSize, float ratio, const QString &name = QStringLiteral("ref.png"))
    {
        state.pathRef = save(ref, tmp.filePath(name));
        state.refWidth = ref.width();
        state.refHeight = ref.height();
        state.blockSize = blockSize;
        state.ratio = ratio;
    }

private slots:
    void initTestCase() { QVERIFY(tmp.isValid()); }

    // The reference's red is its x, its green its y; blue is 255 exactly where no cell may read.
    // So every cell mean tells where the cell lies and how big it is, and any blue in a mean shows
    // a pixel read that should not have been.
    void gridAndCells_data()
    {
        QTest::addColumn<QSize>("refSize");
        QTest::addColumn<int>("blockSize");
        // The streamed and fetched types must match the column type exactly, hence the float
        // literals in the rows.
        QTest::addColumn<float>("ratio");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QList<int>>("left"); // left edge of every block column
        QTest::addColumn<int>("cw");
        QTest::addColumn<int>("ch");

        QTest::newRow("100 x 60, blocks of 20") << QSize(100, 60) << 20 << 1.0f << 3 << QList<int>{0, 20, 40, 60, 80} << 5 << 5;
        // 30 * (4.f / 3.f) in double is 40.0000012: 200 / 40.0000012 holds 4 whole blocks, not 5.
        QTest::newRow("4/3, blocks of 30") << QSize(200, 90) << 30 << 4.f / 3.f << 3 << QList<int>{0, 40, 80, 120} << 10 << 7;
        // 22 / 4 gives cells of 5 pixels and four of them cover 20, so offsets 20 and 21 of every
        // block are painted blue, across and down.
        QTest::newRow("blocks of 22: two rows and columns unread") << QSize(110, 66) << 22 << 1.0f << 3
                                                                  << QList<int>{0, 22, 44, 66, 88} << 5 << 5;
        // 105 / 20 leaves 5 whole blocks; columns 100 to 104 belong to none and are blue.
        QTest::newRow("partial block at the right is dropped") << QSize(105, 60) << 20 << 1.0f << 3
                                                               << QList<int>{0, 20, 40, 60, 80} << 5 << 5;
    }

    void gridAndCells()
    {
        QFETCH(QSize, refSize);
        QFETCH(int, blockSize);
        QFETCH(float, ratio);
        QFETCH(int, rows);
        QFETCH(QList<int>, left);
        QFETCH(int, cw);
        QFETCH(int, ch);

        // Tells from the row's own numbers whether a pixel belongs to a cell. Down, blocks lie
        // blockSize apart and only their first 4 * ch rows count: with blocks of 30 and ch 7, rows
        // 28 and 29 are out. Across, the listed left edges are used, since the data gives no block
        // width.
        auto sampled = [&](int x, int y) {
            if (y >= rows * blockSize || y % blockSize >= 4 * ch)
                return false;
            for (int x0 : left)
                if (x >= x0 && x < x0 + 4 * cw)
                    return true;
            return false;
        };
        QImage ref(refSize, QImage::Format_RGB32);
        // A coordinate fits in a colour byte only up to 255, so no test picture may exceed 256
        // pixels either way.
        for (int y = 0; y < ref.height(); ++y)
            for (int x = 0; x < ref.width(); ++x)
                ref.setPixel(x, y, qRgb(x, y, sampled(x, y) ? 0 : 255));

        MosaicState state;
        prepare(state, ref, blockSize, ratio);
        EngineError error;
        QVERIFY2(echantiollonageRef(state, &error), qPrintable(error.debugText()));
        QCOMPARE(state.blocks.size(), 1);
        const BlockGrid &grid = state.blocks.first();
        QCOMPARE(grid.size(), rows);
        for (int r = 0; r < rows; ++r) {
            QCOMPARE(grid.at(r).size(), left.size());
            for (int c = 0; c < left.size(); ++c) {
                const Block &b = grid.at(r).at(c);
                // A freshly sampled block has no tile assigned yet.
                QVERIFY(!b.hasTile());
                for (int i = 0; i < 4; ++i) {
                    for (int j = 0; j < 4; ++j) {
                        // Cells are numbered column by column: i counts across, j down. The mean
                        // of cw successive x values is the first plus (cw - 1) / 2, cut to a whole
                        // number: a cell from x 40 to 49 averages 44.5 and is stored as 44.
                        QCOMPARE(b.mean[0][4 * i + j], left.at(c) + i * cw + (cw - 1) / 2);
                        QCOMPARE(b.mean[1][4 * i + j], r * blockSize + j * ch + (ch - 1) / 2);
                        QCOMPARE(b.mean[2][4 * i + j], 0);
                    }
                }
            }
        }

        // Each pass appends a grid of its own.
        QVERIFY(echantiollonageRef(state, &error));
        QCOMPARE(state.blocks.size(), 2);
    }

    void coloursOfAnyFormat_data()
    {
        QTest::addColumn<QImage>("ref");
        QTest::addColumn<QRgb>("colour");

        // Every pixel holds index 0, so means taken from raw indices would be 0 instead of 12, 200
        // and 99.
        QImage palette(40, 20, QImage::Format_Indexed8);
        palette.setColorTable({qRgb(12, 200, 99), qRgb(1, 2, 3)});
        palette.fill(0);
        QImage grey(40, 20, QImage::Format_Grayscale8);
        grey.fill(QColor(77, 77, 77));
        // With alpha 0, premultiplying or blending onto black would turn the means to 0.
        QImage transparent(40, 20, QImage::Format_ARGB32);
        transparent.fill(qRgba(90, 60, 30, 0));

        QTest::newRow("uniform true colour") << solid(40, 20, QColor(17, 34, 51)) << qRgb(17, 34, 51);
        QTest::newRow("palette") << palette << qRgb(12, 200, 99);
        QTest::newRow("greyscale") << grey << qRgb(77, 77, 77);
        QTest::newRow("transparent keeps its colour") << transparent << qRgb(90, 60, 30);
    }

    void coloursOfAnyFormat()
    {
        QFETCH(QImage, ref);
        QFETCH(QRgb, colour);
        MosaicState state;
        prepare(state, ref, 20, 1.0f, QStringLiteral("fmt-%1.png").arg(QTest::currentDataTag()));
        QVERIFY(echantiollonageRef(state));
        const BlockGrid &grid = state.blocks.first();
        QCOMPARE(grid.size(), 1);
        // 40 x 20 with square blocks of 20 makes one row of two blocks.
        QCOMPARE(grid.first().size(), 2);
        for (const Block &b : grid.first()) {
            for (int n = 0; n < 16; ++n) {
                QCOMPARE(b.mean[0][n], qRed(colour));
                QCOMPARE(b.mean[1][n], qGreen(colour));
                QCOMPARE(b.mean[2][n], qBlue(colour));
            }
        }
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("problem");
        QTest::addColumn<EngineError::Kind>("kind");
        QTest::addColumn<QStringList>("args"); // after the reference's path
        using K = EngineError::Kind;
        QTest::newRow("file gone") << "gone" << K::ReferenceMissing << QStringList();
        // The arguments are the recorded width and height, then those found in the file.
        QTest::newRow("file replaced by another size") << "resized" << K::ReferenceChanged << QStringList{"60", "60", "50", "60"};
        QTest::newRow("file replaced by a text") << "text" << K::ReferenceUnreadable << QStringList();
        // 3 / 4 is 0 in whole numbers, so a cell would hold no pixel to average.
        QTest::newRow("cells of zero rows") << "block3" << K::BlocksTooSmall << QStringList();
        QTest::newRow("cells of zero columns") << "narrow" << K::BlocksTooSmall << QStringList();
    }

    // Nothing is appended and nothing is read outside the picture; the message says why.
    void refusals()
    {
        QFETCH(QString, problem);
        QFETCH(EngineError::Kind, kind);
        QFETCH(QStringList, args);
        MosaicState state;
        // The picture starts out valid, so each row breaks a single thing. A problem name that
        // matches none of the branches below ends up in the narrow case.
        prepare(state, solid(60, 60, Qt::red), 20, 1.0f, QStringLiteral("refuse-%1.png").arg(problem));
        if (problem == QLatin1String("gone"))
            QFile::remove(state.pathRef);
        else if (problem == QLatin1String("resized"))
            save(solid(50, 60, Qt::red), state.pathRef);
        else if (problem == QLatin1String("text")) {
            // The name still ends in .png, only the content is wrong. Leaving the scope flushes
            // and closes the file before the sampling opens it.
            QFile file(state.pathRef);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write("not a picture");
        } else if (problem == QLatin1String("block3"))
            state.blockSize = 3;
        else
            state.ratio = 0.15f; // 20 * 0.15 = 3 pixels wide
        EngineError error;
        QVERIFY(!echantiollonageRef(state, &error));
        QCOMPARE(error.kind, kind);
        if (kind != EngineError::Kind::BlocksTooSmall)
            QCOMPARE(error.arg(0), state.pathRef);
        // An empty list in the data means that further arguments are not checked, not that there
        // must be none.
        if (!args.isEmpty())
            QCOMPARE(error.args.mid(1), args);
        QVERIFY(state.blocks.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestSampling)
#include "tst_sampling.moc"
