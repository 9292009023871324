// One window per settings folder: a later start hands its files to the running one.
#include "singleinstance.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// Plays several starts of the program against one another, mostly as SingleInstance objects within
// this process and once with the real binary. The first start() on a folder answers First, a later
// one HandedOver, and its paths come out of the first object's pathsReceived signal once ready()
// has been called. Each test makes its own temporary folder, so no test meets an instance of
// another. The QTRY macros keep the event loop running while a signal is awaited.
class TestSingleInstance : public QObject
{
    Q_OBJECT

private slots:
    void laterStartHandsOver_data();
    void laterStartHandsOver();
    void foldersAreApart();
    void freedWhenTheFirstEnds();
    void keptUntilTheWindowIsReady();
    void laterProcessHandsOver();
};

void TestSingleInstance::laterStartHandsOver_data()
{
    QTest::addColumn<QStringList>("paths");
    QTest::newRow("no file") << QStringList();
    QTest::newRow("a picture and a folder") << QStringList{"/photos/chat.png", "/photos/2019"};
    QTest::newRow("names with spaces and accents") << QStringList{"/Mes photos/été 2019/plage.jpg"};
}

void TestSingleInstance::laterStartHandsOver()
{
    QFETCH(QStringList, paths);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());

    SingleInstance first(folder.path());
    QCOMPARE(first.start({}), SingleInstance::Role::First);
    // Attached before ready(), so that no signal can go by uncounted.
    QSignalSpy received(&first, &SingleInstance::pathsReceived);
    first.ready();

    SingleInstance later(folder.path());
    QCOMPARE(later.start(paths), SingleInstance::Role::HandedOver);
    // A start without any file counts too: the "no file" row expects one signal carrying an empty
    // list.
    QTRY_COMPARE(received.size(), 1);
    QCOMPARE(received.at(0).at(0).toStringList(), paths);
}

void TestSingleInstance::foldersAreApart()
{
    QTemporaryDir one;
    QTemporaryDir two;
    SingleInstance first(one.path());
    SingleInstance second(two.path());
    QCOMPARE(first.start({}), SingleInstance::Role::First);
    QCOMPARE(second.start({}), SingleInstance::Role::First);
    QVERIFY(SingleInstance::serverName(one.path()) != SingleInstance::serverName(two.path()));
    // One folder however it is written.
    QCOMPARE(SingleInstance::serverName(one.path() + QStringLiteral("/./")), SingleInstance::serverName(one.path()));
}

void TestSingleInstance::freedWhenTheFirstEnds()
{
    QTemporaryDir folder;
    // Held by pointer so that it can be destroyed half-way through the test. The next object must
    // then answer First and also receive, as the hand-over below shows.
    auto first = std::make_unique<SingleInstance>(folder.path());
    QCOMPARE(first->start({}), SingleInstance::Role::First);
    first.reset();

    SingleInstance next(folder.path());
    QCOMPARE(next.start({}), SingleInstance::Role::First);
    QSignalSpy received(&next, &SingleInstance::pathsReceived);
    next.ready();
    SingleInstance later(folder.path());
    QCOMPARE(later.start({QStringLiteral("/a.png")}), SingleInstance::Role::HandedOver);
    QTRY_COMPARE(received.size(), 1);
}

// Starts that come while the window is still being built wait for it.
void TestSingleInstance::keptUntilTheWindowIsReady()
{
    QTemporaryDir folder;
    SingleInstance first(folder.path());
    QCOMPARE(first.start({}), SingleInstance::Role::First);
    QSignalSpy received(&first, &SingleInstance::pathsReceived);
    for (const char *path : {"/a.png", "/b"}) {
        // Destroyed at the end of each turn, so the paths have to outlive their sender until
        // ready(), and come out in the order of the starts.
        SingleInstance later(folder.path());
        QCOMPARE(later.start({QString::fromLatin1(path)}), SingleInstance::Role::HandedOver);
    }
    // Event loops run meanwhile, as the window's start-up runs its dialogs.
    QTest::qWait(50);
    QCOMPARE(received.size(), 0);
    first.ready();
    QTRY_COMPARE(received.size(), 2);
    QCOMPARE(received.at(0).at(0).toStringList(), QStringList{"/a.png"});
    QCOMPARE(received.at(1).at(0).toStringList(), QStringList{"/b"});
}

// The program itself, started a second time on the folder this test serves: it hands over its
// file, made absolute, and ends without building a window.
void TestSingleInstance::laterProcessHandsOver()
{
    QTemporaryDir folder;
    SingleInstance first(folder.path());
    QCOMPARE(first.start({}), SingleInstance::Role::First);
    QSignalSpy received(&first, &SingleInstance::pathsReceived);
    first.ready();

    QProcess program;
    program.setProgram(QStringLiteral(TESRA_BINARY));
    // The relative photo.jpg is resolved against this folder. The file is not created, as just its
    // path is handed over.
    program.setWorkingDirectory(folder.path());
    program.setArguments({QStringLiteral("--settings-dir"), folder.path(), QStringLiteral("photo.jpg")});
    program.start();
    QVERIFY(program.waitForStarted());
    // The first instance lives in this thread, and waitForFinished() does not run the thread's
    // event loop. The hand-over is therefore awaited before the end of the process.
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), 1, 60000);
    if (program.state() != QProcess::NotRunning && !program.waitForFinished(60000)) {
        program.kill();
        program.waitForFinished();
        QFAIL("the later start did not end");
    }
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QCOMPARE(received.at(0).at(0).toStringList(), QStringList{folder.filePath(QStringLiteral("photo.jpg"))});
    // It wrote nothing: the settings are the running window's.
    QVERIFY(!QFile::exists(folder.filePath(QStringLiteral("settings.ini"))));
}

QTEST_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
