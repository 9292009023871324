// The working files a save keeps beside its target: a later save cleans those that a killed
// process left (and puts back an earlier file it had moved aside), never those of a save still
// running, nor files that only look alike.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

#include "resultfiles.h"
#include "workingfile.h"
#include "../testfiles.h"

using namespace testfiles;

namespace {

// The id of a process that has ended.
qint64 deadProcess()
{
    QProcess process;
    process.start(QStringLiteral("true"), {});
    if (!process.waitForFinished(30000))
        qFatal("true did not end");
    return process.processId();
}

QImage mosaic()
{
    QImage img(40, 30, QImage::Format_RGB666);
    img.fill(qRgb(200, 40, 40));
    return img;
}

} // namespace

class TestWorkingFile : public QObject
{
    Q_OBJECT

    QTemporaryDir tmp;
    int serial = 0;

private slots:
    void initTestCase() { QVERIFY(tmp.isValid()); }

    // As a save killed at each of its steps leaves them: the next save of the same names leaves
    // only its two files, the mosaic and page it was asked for.
    void nextSaveCleansWhatAKilledOneLeft_data()
    {
        QTest::addColumn<QStringList>("left");
        QTest::addColumn<bool>("targetsThere");
        QTest::newRow("earlier files kept aside, new ones half written")
            << QStringList{"m.jpg.previous-%1-0~", "m.html.previous-%1-0~", "m.jpg.part-%1-0~", "m.html.part-%1-0~"} << true;
        QTest::newRow("killed after the mosaic was in place") << QStringList{"m.jpg.previous-%1-0~", "m.html.previous-%1-0~"} << true;
        QTest::newRow("the naming without a process id") << QStringList{"m.jpg.previous-0~", "m.html.previous-0~"} << true;
        QTest::newRow("another writer's temporary file") << QStringList{".m.jpg.%1-0.part"} << true;
        QTest::newRow("links moved aside, nothing in their place") << QStringList{"m.jpg.previous-%1-0~", "m.html.previous-%1-1~"} << false;
    }
    void nextSaveCleansWhatAKilledOneLeft()
    {
        QFETCH(QStringList, left);
        QFETCH(bool, targetsThere);
        const QString dir = tmp.filePath(QStringLiteral("case%1").arg(++serial));
        QVERIFY(QDir().mkpath(dir));
        const QString jpg = dir + QStringLiteral("/m.jpg");
        const QString html = dir + QStringLiteral("/m.html");
        if (targetsThere) {
            writeFile(jpg, "earlier mosaic");
            writeFile(html, "earlier page");
        }
        const qint64 dead = deadProcess();
        for (const QString &name : left)
            writeFile(dir + QLatin1Char('/') + name.arg(dead), "left by a killed save");
        // Alike, but not a working file of these names: left alone.
        writeFile(dir + QStringLiteral("/m.jpg.previous-0~.bak"), "mine");
        writeFile(dir + QStringLiteral("/other.jpg.previous-%1-0~").arg(dead), "another's");

        if (!targetsThere) {
            // A save killed after moving the links aside: the next look puts them back.
            cleanStaleWorkingFiles(jpg);
            cleanStaleWorkingFiles(html);
            QCOMPARE(readAll(jpg), QByteArray("left by a killed save"));
            QCOMPARE(readAll(html), QByteArray("left by a killed save"));
        }
        const EngineError e = writeResults(mosaic(), jpg, "new page", html, nullptr);
        QVERIFY2(!e.isError(), qPrintable(e.debugText()));
        QCOMPARE(entries(dir), QStringList({"m.html", "m.jpg", "m.jpg.previous-0~.bak", QStringLiteral("other.jpg.previous-%1-0~").arg(dead)}));
        QCOMPARE(readAll(html), QByteArray("new page"));
        QVERIFY(readAll(jpg).startsWith("\xFF\xD8"));
    }

    // The working files of a save still running (this process) are not touched.
    void runningSavesAreLeftAlone()
    {
        const QString dir = tmp.filePath(QStringLiteral("running"));
        QVERIFY(QDir().mkpath(dir));
        const QString jpg = dir + QStringLiteral("/m.jpg");
        writeFile(jpg, "earlier mosaic");
        const QString mine = workingFileName(jpg, QStringLiteral("previous"), 7);
        writeFile(mine, "kept by a save under way");
        cleanStaleWorkingFiles(jpg);
        QCOMPARE(readAll(mine), QByteArray("kept by a save under way"));
        QCOMPARE(readAll(jpg), QByteArray("earlier mosaic"));
    }
};

QTEST_GUILESS_MAIN(TestWorkingFile)
#include "tst_workingfile.moc"
