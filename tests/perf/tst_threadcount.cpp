/*
 * Runs the command-line renderer as a separate process, three times per data row, on one generated
 * library and reference picture. The first run, with one thread, supplies the baseline bytes of
 * the mosaic and its web page; the runs with two threads and with all cores are then compared with
 * it byte for byte. Everything lives in a temporary folder that goes away when the row ends.
 */
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "perftestutil.h"

#include <random>

using namespace perftest;

// tesra-render --threads N writes the same files whatever N is (0 meaning all cores).
class TestThreadCount : public QObject
{
    Q_OBJECT

private slots:
    void sameFiles_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::newRow("fixed") << QStringList{"--orientation", "all", "--distance", "1", "--color", "2"};
        QTest::newRow("variable") << QStringList{"--mode", "variable", "--orientation", "mirror", "--distance", "2", "--color", "3"};
    }

    void sameFiles()
    {
        QFETCH(QStringList, options);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString library = dir.filePath(QStringLiteral("library"));
        QVERIFY(QDir().mkpath(library));
        std::mt19937 rng(5);
        // Sizes run from 300 x 240 (i = 0) to 461 x 171 (i = 23), so no two pictures share an
        // aspect ratio.
        for (int i = 0; i < 24; ++i)
            QVERIFY(randomPicture(rng, 300 + 7 * i, 240 - 3 * i).save(library + QStringLiteral("/p%1.jpg").arg(i), "jpg", 90));
        const QString reference = dir.filePath(QStringLiteral("ref.png"));
        QVERIFY(randomPicture(rng, 320, 240).save(reference));

        QByteArray firstJpg, firstPage;
        for (const char *threads : {"1", "2", "0"}) {
            // A folder per run: a run that writes nothing fails at open() below instead of passing
            // on the files of the run before.
            const QString out = dir.filePath(QStringLiteral("out-%1").arg(QLatin1String(threads)));
            QProcess render;
            render.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            render.start(QStringLiteral(TESRA_RENDER_BINARY),
                         QStringList{"-q", "--web", "--threads", threads, "-o", out} + options + QStringList{reference, library});
            // Also false when the program could not be started; the limit is two minutes per run.
            QVERIFY(render.waitForFinished(120000));
            QCOMPARE(render.exitCode(), 0);
            QFile jpg(out + QStringLiteral("/ref_Mosaic.jpg"));
            QFile page(out + QStringLiteral("/ref_Mosaic.html"));
            QVERIFY(jpg.open(QIODevice::ReadOnly));
            QVERIFY(page.open(QIODevice::ReadOnly));
            const QByteArray jpgBytes = jpg.readAll();
            // The page names the image by its path, which holds the output folder.
            const QByteArray pageBytes = page.readAll().replace(out.toUtf8(), "OUT");
            // An empty firstJpg marks the first run, so an empty image let through here would make
            // the next run the baseline and skip its comparison.
            QVERIFY(!jpgBytes.isEmpty());
            if (firstJpg.isEmpty()) {
                firstJpg = jpgBytes;
                firstPage = pageBytes;
            } else {
                QVERIFY2(jpgBytes == firstJpg, threads);
                QVERIFY2(pageBytes == firstPage, threads);
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestThreadCount)
#include "tst_threadcount.moc"
