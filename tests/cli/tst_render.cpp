// End-to-end runs of the built tesra-render on small generated libraries.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "parampanel.h"

namespace {

struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

QImage checker(int w, int h, int square, QRgb a, QRgb b)
{
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, ((x / square) + (y / square)) % 2 ? a : b);
    return img;
}

} // namespace

class TestRender : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir tmp;
    QString tiles;
    QString reference;

    // English unless a locale is given: the messages follow the system's language.
    Run run(const QStringList &arguments, const QString &workDir = QString(),
            const QString &locale = QStringLiteral("en_GB.UTF-8"))
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LC_ALL"), locale);
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(workDir.isEmpty() ? tmp.path() : workDir);
        process.start(QStringLiteral(TESRA_RENDER), arguments);
        if (!process.waitForFinished(240000))
            qFatal("tesra-render did not finish");
        Run r;
        r.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
        r.out = QString::fromLocal8Bit(process.readAllStandardOutput());
        r.err = QString::fromLocal8Bit(process.readAllStandardError());
        return r;
    }

    QString path(const QString &name) const { return tmp.filePath(name); }

private slots:
    void initTestCase()
    {
        QVERIFY(tmp.isValid());
        QDir(tmp.path()).mkdir(QStringLiteral("tiles"));
        tiles = path(QStringLiteral("tiles"));
        const QList<QRgb> colours = {qRgb(230, 30, 30), qRgb(30, 200, 30), qRgb(30, 30, 230), qRgb(240, 240, 240),
                                     qRgb(15, 15, 15), qRgb(240, 200, 20)};
        for (int i = 0; i < colours.size(); ++i) {
            QImage img(60, 45, QImage::Format_RGB32);
            img.fill(colours.at(i));
            QVERIFY(img.save(tiles + QStringLiteral("/t%1.png").arg(i)));
        }
        QVERIFY(checker(40, 40, 10, qRgb(255, 255, 255), qRgb(0, 0, 0)).save(tiles + QStringLiteral("/checker.jpg")));
        reference = path(QStringLiteral("photo.final.png"));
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
        const AutoParams automatic = automaticParameters(200, 160, 1.0f, variable);
        const int block = variable ? launchBlockSize(automatic.blockSize, automatic.nbPasse, 1.0f) : automatic.blockSize;
        const int pitch = automatic.imgBaseSize + automatic.borderSize;
        const QSize expected(pitch * (200 / block), pitch * (160 / block));

        const Run r = run(variable ? QStringList{reference, tiles, "--mode", "variable"} : QStringList{reference, tiles});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        const QString jpg = path(QStringLiteral("photo.final_Mosaic.jpg"));
        QCOMPARE(r.out, jpg + QLatin1Char('\n'));
        QVERIFY2(r.err.isEmpty(), qPrintable(r.err)); // no timing log, and no bar off a terminal
        QImageReader reader(jpg);
        QCOMPARE(reader.format(), QByteArray("jpeg"));
        QCOMPARE(reader.size(), expected);
        QVERIFY(!QFile::exists(path(QStringLiteral("photo.final_Mosaic.html"))));
    }

    void explicitParameters_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QSize>("size");

        QTest::newRow("block and tile size, no border") << QStringList{"--block-size", "40", "--tile-size", "30", "--border", "0"}
                                                        << QSize(5 * 30, 4 * 30);
        QTest::newRow("variable, 3 passes") << QStringList{"--mode", "variable", "--passes", "3", "--block-size", "40", "--tile-size", "32"}
                                            << QSize(5 * 32, 4 * 32);
        // 16/9 tiles 18 high are 32 wide; blocks 20 high are 35.55 wide: 5 across, 8 down.
        QTest::newRow("16/9 ratio") << QStringList{"--ratio", "16/9", "--block-size", "20", "--tile-size", "18", "--border", "2"}
                                    << QSize(5 * 34, 8 * 20);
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
        const QString out = path(QStringLiteral("out-%1").arg(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_')));
        const Run r = run(QStringList{reference, tiles, "-o", out} + options);
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        const QString jpg = out + QStringLiteral("/photo.final_Mosaic.jpg");
        QCOMPARE(r.out, jpg + QLatin1Char('\n'));
        QCOMPARE(QImageReader(jpg).size(), size);
    }

    // The page goes beside the JPEG; the addresses come from settings.ini in the current folder.
    void webPage()
    {
        QTemporaryDir work;
        QFile settings(work.filePath(QStringLiteral("settings.ini")));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write("[General]\nserviceUrl=https://service.example.org\n");
        settings.close();
        const QString out = path(QStringLiteral("web out"));
        const Run r = run({reference, tiles, tiles, "--web", "--output-dir", out, "--block-size", "20"}, work.path());
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        const QString jpg = out + QStringLiteral("/photo.final_Mosaic.jpg");
        const QString html = out + QStringLiteral("/photo.final_Mosaic.html");
        QCOMPARE(r.out, jpg + QLatin1Char('\n') + html + QLatin1Char('\n'));
        QFile page(html);
        QVERIFY(page.open(QIODevice::ReadOnly));
        const QByteArray text = page.readAll();
        QVERIFY(text.contains("<img src=\"file://" + jpg.toUtf8() + "\""));
        QVERIFY(text.contains("src='https://service.example.org/data/pluginWeb/fancyBox/jquery.fancybox.js'"));
        QVERIFY(text.contains("jquery/1.8.2/jquery.min.js"));
        QCOMPARE(text.count("<area "), 80);
        QVERIFY(text.contains("href=\"file://" + tiles.toUtf8() + "/"));
    }

    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("nothing") << QStringList{};
        QTest::newRow("no tile folder") << QStringList{"ref.png"};
        QTest::newRow("unknown option") << QStringList{"--frobnicate", "a", "b"};
        QTest::newRow("bad mode") << QStringList{"--mode", "wild", "a", "b"};
        QTest::newRow("bad ratio") << QStringList{"--ratio", "3/2", "a", "b"};
        QTest::newRow("bad orientation") << QStringList{"--orientation", "up", "a", "b"};
        QTest::newRow("colour level 4") << QStringList{"--color", "4", "a", "b"};
        QTest::newRow("passes not a number") << QStringList{"--passes", "many", "a", "b"};
        QTest::newRow("one pass") << QStringList{"--passes", "1", "a", "b"};
        QTest::newRow("negative border") << QStringList{"--border", "-1", "a", "b"};
        QTest::newRow("negative threads") << QStringList{"--threads", "-2", "a", "b"};
        QTest::newRow("option without value") << QStringList{"a", "b", "--tile-size"};
    }

    void usageErrors()
    {
        QFETCH(QStringList, arguments);
        const Run r = run(arguments);
        QCOMPARE(r.exitCode, 2);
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
        QCOMPARE(r.out, QStringLiteral("tesra-render 1.0\n"));
    }

    void failures_data()
    {
        QTest::addColumn<QString>("problem");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing reference") << "noref" << "absent.png does not exist.";
        QTest::newRow("reference not a picture") << "badref" << "bad.png cannot be read.";
        QTest::newRow("missing tile folder") << "nodir" << "does not exist";
        QTest::newRow("tile folder without pictures") << "emptydir" << "no usable picture";
        QTest::newRow("blocks too small") << "block3" << "too small";
        QTest::newRow("tiles too small") << "tile3" << "too small";
        QTest::newRow("mosaic cannot be written") << "nojpg" << "cannot write the mosaic";
        QTest::newRow("mosaic too large") << "huge" << "3500000030 x 2800000024 pixels: a JPEG picture cannot exceed 65500 pixels a side";
    }

    // One clear line on standard error, exit status 1, nothing claimed on standard output.
    void failures()
    {
        QFETCH(QString, problem);
        QFETCH(QString, message);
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
            tileDir = dir.path();
            QFile f(dir.filePath(QStringLiteral("broken.jpg")));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("not a jpeg");
        } else if (problem == QLatin1String("block3")) {
            extra = QStringList{"--block-size", "3"};
        } else if (problem == QLatin1String("tile3")) {
            extra = QStringList{"--tile-size", "3"};
        } else if (problem == QLatin1String("huge")) {
            extra = QStringList{"--block-size", "20", "--border", "5", "--tile-size", "349999998"};
        } else if (problem == QLatin1String("nojpg")) {
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("photo.final_Mosaic.jpg")));
        }
        const Run r = run(QStringList{ref, tileDir, "-o", dir.path()} + extra);
        QCOMPARE(r.exitCode, 1);
        QVERIFY(r.out.isEmpty());
        QVERIFY2(r.err.startsWith(QLatin1String("tesra-render: ")) && r.err.contains(message), qPrintable(r.err));
        QCOMPARE(r.err.count(QLatin1Char('\n')), 1);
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
        const Run r = run({reference, tiles, "-o", dir.path(), "--tile-size", "3"}, QString(), locale);
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.startsWith(message), qPrintable(r.err));
    }

    // A page that cannot be written: the JPEG is still saved and printed, then exit 1.
    void unwritablePageAfterTheMosaic()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("photo.final_Mosaic.html")));
        const Run r = run({reference, tiles, "--web", "-o", dir.path(), "--block-size", "40"});
        QCOMPARE(r.exitCode, 1);
        const QString jpg = dir.filePath(QStringLiteral("photo.final_Mosaic.jpg"));
        QCOMPARE(r.out, jpg + QLatin1Char('\n'));
        QCOMPARE(QImageReader(jpg).size(), QSize(5 * 55, 4 * 55));
        QVERIFY2(r.err.contains(QLatin1String("photo.final_Mosaic.html")), qPrintable(r.err));
        QCOMPARE(r.err.count(QLatin1Char('\n')), 1);
    }
};

QTEST_GUILESS_MAIN(TestRender)
#include "tst_render.moc"
