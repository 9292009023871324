// The library with its index, through a real FenPrinc: the analysis dialog (folder, count,
// Cancel), a silent start when nothing changed, and folders whose subfolders are included.
#include "windowfixture.h"

#include "appstate.h"
#include "tilelibrary.h"

#include <QApplication>
#include <QDir>
#include <QProgressDialog>
#include <QPushButton>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>

using namespace WindowTestKit;

class TestWindowLibraryIndex : public QObject, protected WindowFixture
{
    Q_OBJECT

private slots:
    void init()
    {
        setUpWindowTest("nbExecution=1\n");
    }

    void cleanup()
    {
        FenPrinc::analysisDialogDelay = 0;
        FenPrinc::startDialogDelay = 0;
        tearDownWindowTest();
    }

    // Cancel in the dialog: the folder is not added and its row goes; what was analysed until
    // then is in the index, so the next analysis only decodes the rest.
    void cancelLeavesTheLibraryAsItWas()
    {
        window = makeWindow();
        // One thread, held at its first progress past 0 until the dialog's Cancel has been clicked
        // on the window's thread: the click always comes in the middle of the work.
        mosaicState.threads = 1;
        const QString lib = makeLibrary(tmp->path() + QStringLiteral("/grand"), 60, 900, 700);
        std::atomic<bool> clicked{false};
        QSemaphore answered;
        const QMetaObject::Connection hold = connect(window.get(), &FenPrinc::avancementAjoutBaseDir, window.get(), [&](int value) {
            if (value <= 0 || clicked.exchange(true))
                return;
            auto click = [&] {
                if (auto *dialog = qobject_cast<QProgressDialog *>(QApplication::activeModalWidget()))
                    dialog->findChild<QPushButton *>()->click();
                else
                    clicked = false;
            };
            if (QThread::currentThread() == qApp->thread()) {
                click();
                return;
            }
            QMetaObject::invokeMethod(qApp, [&] {
                click();
                answered.release();
            }, Qt::QueuedConnection);
            answered.acquire();
        }, Qt::DirectConnection);
        addDirectoryThroughButton(*window, lib);
        disconnect(hold);
        QVERIFY(clicked);
        QVERIFY(mosaicState.baseDirs.isEmpty());
        QCOMPARE(mosaicState.baseDirModel.rowCount(), 0);
        QVERIFY(!child<QPushButton>(*window, "LancerMoz")->isEnabled());
        IndexSession session(mosaicState.index);
        const int kept = session.picturesIn(lib, false, {}).size();
        QVERIFY2(kept > 0 && kept < 60, qPrintable(QString::number(kept)));

        mosaicState.threads = 0;
        addDirectoryThroughButton(*window, lib);
        QCOMPARE(mosaicState.baseDirs.size(), 1);
        QCOMPARE(mosaicState.baseDirs[0].images.size(), 60);
        QCOMPARE(libraryRows(1), QStringList{"60"});
        // The dialog names the folder and counts its pictures as they are done.
        const ProgressRecord &p = dialogs->progress.last();
        QCOMPARE(p.label, QStringLiteral("Analyse des images de « grand » : 0 / 60"));
        QVERIFY(p.hasCancelButton);
    }

    // With the index warm and the folders unchanged, the window starts without any dialog, and the
    // library keeps no pixels.
    void unchangedCollectionStartsSilently()
    {
        const QString a = makeLibrary(tmp->path() + QStringLiteral("/a"), 12, 200, 150);
        const QString b = makeLibrary(tmp->path() + QStringLiteral("/b"), 12, 150, 200);
        const QByteArray settings = "nbExecution=1\n[BaseDirPath]\nnbDir=2\ndir0=" + a.toUtf8() + "\ndir1=" + b.toUtf8() + "\n";
        writeSettingsFile(settings);
        window = makeWindow(); // cold: the dialogs may show
        QCOMPARE(libraryRows(1), (QStringList{"12", "12"}));
        window.reset();
        resetEngineState();
        FenPrinc::analysisDialogDelay = 300;
        FenPrinc::startDialogDelay = 1000;
        dialogs->progress.clear();
        writeSettingsFile(settings);
        window = makeWindow();
        QCOMPARE(libraryRows(1), (QStringList{"12", "12"}));
        QVERIFY(dialogs->progress.isEmpty());
        for (const BaseDir &dir : std::as_const(mosaicState.baseDirs))
            for (const ImgBase &picture : dir.images)
                QVERIFY(picture.img.isNull() && picture.status == PictureStatus::Decoded);
    }

    // The stored folders are listed together before they are analysed: rows and library still
    // follow the stored order, each row counts its own folder (subfolders included where stored
    // so, nothing for a folder that is gone), and each folder's pictures are its own, in order.
    void storedFoldersKeepTheirOrder_data()
    {
        QTest::addColumn<bool>("warm");
        QTest::newRow("cold index") << false;
        QTest::newRow("warm index") << true;
    }

    void storedFoldersKeepTheirOrder()
    {
        QFETCH(bool, warm);
        const QString base = tmp->path();
        const QString b = makeLibrary(base + QStringLiteral("/b"), 5);
        const QString a = makeLibrary(base + QStringLiteral("/a"), 2);
        const QString tree = makeLibrary(base + QStringLiteral("/arbre"), 1);
        makeLibrary(tree + QStringLiteral("/2023"), 3);
        const QString gone = base + QStringLiteral("/parti");
        const QString c = makeLibrary(base + QStringLiteral("/c"), 4);
        const QStringList stored{b, a, tree, gone, c};
        QByteArray settings = "nbExecution=1\n[BaseDirPath]\nnbDir=5\n";
        for (int i = 0; i < stored.size(); ++i)
            settings += "dir" + QByteArray::number(i) + "=" + stored.at(i).toUtf8() + "\n";
        settings += "subfolders=" + tree.toUtf8() + "\n";
        writeSettingsFile(settings);
        if (warm) {
            window = makeWindow();
            window.reset();
            resetEngineState();
            writeSettingsFile(settings);
        }
        window = makeWindow();

        QCOMPARE(libraryRows(0), (QStringList{"b", "a", "arbre", "parti", "c"}));
        QCOMPARE(libraryRows(1), (QStringList{"5", "2", "4", "0", "4"}));
        QCOMPARE(mosaicState.baseDirs.size(), 5);
        for (int i = 0; i < stored.size(); ++i) {
            const BaseDir &entry = mosaicState.baseDirs.at(i);
            QCOMPARE(entry.dir.absolutePath(), stored.at(i));
            QStringList expected;
            for (const QFileInfo &file : libraryFiles(QDir(stored.at(i)), i == 2))
                expected.append(file.filePath());
            QStringList paths;
            for (const ImgBase &picture : entry.images)
                paths.append(picture.path);
            QCOMPARE(paths, expected);
        }
        QCOMPARE(mosaicState.baseDirs.at(2).images.at(1).path, tree + QStringLiteral("/2023/img00.png"));
    }

    // "Inclure les sous-dossiers": asked only for a folder that has some; the row counts their
    // pictures; the choice is stored under a key of its own and read back at the next start.
    void subfolders_data()
    {
        QTest::addColumn<bool>("include");
        QTest::newRow("included") << true;
        QTest::newRow("not included") << false;
    }

    void subfolders()
    {
        QFETCH(bool, include);
        const QString root = makeLibrary(tmp->path() + QStringLiteral("/photos"), 3);
        makeLibrary(root + QStringLiteral("/2024"), 4);
        makeLibrary(root + QStringLiteral("/2024/juin"), 2);
        makeLibrary(root + QStringLiteral("/.cache"), 5);
        const QString flat = makeLibrary(tmp->path() + QStringLiteral("/plat"), 2);
        window = makeWindow();
        answers.subfolders = include;
        addDirectoryThroughButton(*window, flat);
        QCOMPARE(answers.subfolderCalls, 0);
        addDirectoryThroughButton(*window, root);
        QCOMPARE(answers.subfolderCalls, 1);
        const QString count = include ? QStringLiteral("9") : QStringLiteral("3");
        QCOMPARE(libraryRows(1), (QStringList{"2", count}));
        QCOMPARE(mosaicState.baseDirs.at(1).images.size(), count.toInt());

        QCOMPARE(closeInEventLoop([this] { window->close(); }), 0);
        window.reset();
        const QByteArray written = readSettingsFile();
        QVERIFY2(written.contains("nbDir=2"), written.constData());
        QCOMPARE(written.contains("subfolders="), include);

        resetEngineState();
        window = makeWindow();
        QCOMPARE(libraryRows(1), (QStringList{"2", count}));
        QCOMPARE(answers.subfolderCalls, 1);
    }
};

QTEST_MAIN(TestWindowLibraryIndex)
#include "tst_window_libraryindex.moc"
