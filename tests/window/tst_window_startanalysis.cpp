// The start with stored folders, through a real FenPrinc: the window is there before its folders
// are analysed, one pass behind one dialog fills the rows in order, a cancelled pass keeps every
// folder listed and stored, and the window's own thread stays free meanwhile.
#include <QAction>
#include "windowfixture.h"

#include "appstate.h"

#include <QPushButton>
#include <QSemaphore>
#include <QSettings>
#include <QTableView>
#include <QTimer>

#include <atomic>

using namespace WindowTestKit;

class TestWindowStartAnalysis : public QObject, WindowFixture
{
    Q_OBJECT

private slots:
    void init() { setUpWindowTest("nbExecution=1\n"); }
    void cleanup() { tearDownWindowTest(); }

    void windowComesBeforeTheAnalysis();
    void rowsFillInOrderBehindOneDialog();
    void cancelKeepsEveryStoredFolder_data();
    void cancelKeepsEveryStoredFolder();
    void waitingFolderRemovedOrAdded_data();
    void waitingFolderRemovedOrAdded();
    void folderOfferedDuringTheAnalysis();
    void windowAnswersDuringTheAnalysis();

private:
    // Folders of a few small pictures each, stored in settings.ini in this order.
    QStringList storeFolders(int count);
};

QStringList TestWindowStartAnalysis::storeFolders(int count)
{
    QStringList paths;
    QByteArray ini = "nbExecution=1\n[BaseDirPath]\nnbDir=" + QByteArray::number(count) + "\n";
    for (int i = 0; i < count; ++i) {
        paths.append(makeLibrary(file(QStringLiteral("dossier%1").arg(i)), 2 + i, 24, 24));
        ini += "dir" + QByteArray::number(i) + "=" + paths.last().toUtf8() + "\n";
    }
    writeSettingsFile(ini);
    return paths;
}

void TestWindowStartAnalysis::windowComesBeforeTheAnalysis()
{
    const QStringList paths = storeFolders(3);
    window = std::make_unique<FenPrinc>();
    window->show();
    // Built and shown, its folders listed but none analysed: the pass ends in the event loop.
    QVERIFY(window->isVisible());
    QVERIFY(window->startAnalysisRunning());
    QCOMPARE(mosaicState.baseDirModel.rowCount(), 3);
    QCOMPARE(libraryRows(0), (QStringList{"dossier0", "dossier1", "dossier2"}));
    for (int row = 0; row < 3; ++row)
        QVERIFY(mosaicState.baseDirModel.item(row, 0)->data(Qt::ForegroundRole).isValid());
    QVERIFY(!child<QPushButton>(*window, "addBaseDir_button")->isEnabled());
    // The File menu's entry (Ctrl+O) too.
    auto *addAction = window->findChild<QAction *>(QStringLiteral("addBaseDir_action"));
    QVERIFY(addAction);
    QVERIFY(!addAction->isEnabled());

    QVERIFY(waitForStartAnalysis(*window));
    QVERIFY(!window->startAnalysisRunning());
    QCOMPARE(libraryPaths(), paths);
    QCOMPARE(libraryRows(1), (QStringList{"2", "3", "4"}));
    for (int row = 0; row < 3; ++row)
        QVERIFY(!mosaicState.baseDirModel.item(row, 0)->data(Qt::ForegroundRole).isValid());
    QVERIFY(child<QPushButton>(*window, "addBaseDir_button")->isEnabled());
    QVERIFY(addAction->isEnabled());
}

void TestWindowStartAnalysis::rowsFillInOrderBehindOneDialog()
{
    storeFolders(4);
    // Each row analysed: its index, and how many folders the library held by then.
    QList<int> filled;
    QList<int> analysedThen;
    QObject::connect(&mosaicState.baseDirModel, &QStandardItemModel::dataChanged, qApp,
                     [&](const QModelIndex &topLeft, const QModelIndex &, const QList<int> &roles) {
                         if (topLeft.column() == 1 && (roles.isEmpty() || roles.contains(Qt::DisplayRole))) {
                             filled.append(topLeft.row());
                             analysedThen.append(int(mosaicState.baseDirs.size()));
                         }
                     });
    window = makeWindow();
    QObject::disconnect(&mosaicState.baseDirModel, &QStandardItemModel::dataChanged, qApp, nullptr);

    QCOMPARE(filled, (QList<int>{0, 1, 2, 3}));
    QCOMPARE(analysedThen, (QList<int>{1, 2, 3, 4}));
    QCOMPARE(dialogs->progress.size(), 1);
    const ProgressRecord &dialog = dialogs->progress.first();
    QCOMPARE(dialog.title, QStringLiteral("Analyse de la bibliothèque"));
    QVERIFY(!dialog.modal);
    QVERIFY(dialog.hasCancelButton);
    QVERIFY2(dialog.label.contains(QStringLiteral(" sur 4")), qPrintable(dialog.label));
}

void TestWindowStartAnalysis::cancelKeepsEveryStoredFolder_data()
{
    QTest::addColumn<int>("cancelAt"); // the folder (from 1) before which the pass is cancelled

    QTest::newRow("before the first folder") << 1;
    QTest::newRow("before the third folder") << 3;
}

void TestWindowStartAnalysis::cancelKeepsEveryStoredFolder()
{
    QFETCH(int, cancelAt);
    const QStringList paths = storeFolders(4);
    window = std::make_unique<FenPrinc>();
    // Heard on the pool's thread as the folder begins: the cancel comes exactly there.
    QObject::connect(window.get(), &FenPrinc::startAnalysisProgress, window.get(),
                     [this, cancelAt](int folder, int, qint64, qint64) {
                         if (folder == cancelAt)
                             window->cancelStartAnalysis();
                     },
                     Qt::DirectConnection);
    window->show();
    QVERIFY(waitForStartAnalysis(*window));

    // The folders done stay; the others are listed, greyed and marked, none dropped.
    const QStringList done = paths.mid(0, cancelAt - 1);
    QCOMPARE(libraryPaths(), done);
    QCOMPARE(mosaicState.baseDirModel.rowCount(), 4);
    QCOMPARE(libraryRows(0), (QStringList{"dossier0", "dossier1", "dossier2", "dossier3"}));
    for (int row = cancelAt - 1; row < 4; ++row) {
        QCOMPARE(mosaicState.baseDirModel.item(row, 1)->text(), QStringLiteral("non analysé"));
        QVERIFY(mosaicState.baseDirModel.item(row, 0)->data(Qt::ForegroundRole).isValid());
    }

    // No render on an incomplete library, even with a reference chosen.
    chooseReference(*window, makeReference(file(QStringLiteral("ref.png")), 64, 48));
    auto *launch = child<QPushButton>(*window, "LancerMoz");
    QVERIFY(!launch->isEnabled());

    // Closed now, the file keeps every folder in its order.
    QCOMPARE(closeInEventLoop([this] { window->close(); }), 0);
    {
        QSettings stored(QStringLiteral("settings.ini"), QSettings::IniFormat);
        QCOMPARE(stored.value(QStringLiteral("BaseDirPath/nbDir")).toInt(), 4);
        for (int i = 0; i < 4; ++i)
            QCOMPARE(stored.value(QStringLiteral("BaseDirPath/dir%1").arg(i)).toString(), paths.at(i));
    }

    // Analysed again from the list's menu: the library is whole and the render possible.
    QObject::disconnect(window.get(), &FenPrinc::startAnalysisProgress, window.get(), nullptr);
    window->analyseWaitingFolders();
    QVERIFY(waitForStartAnalysis(*window));
    QCOMPARE(libraryPaths(), paths);
    QCOMPARE(libraryRows(1), (QStringList{"2", "3", "4", "5"}));
    QVERIFY(launch->isEnabled());
}

void TestWindowStartAnalysis::waitingFolderRemovedOrAdded_data()
{
    QTest::addColumn<bool>("remove"); // the folder's row removed, or the folder added again

    QTest::newRow("removed") << true;
    QTest::newRow("added again") << false;
}

void TestWindowStartAnalysis::waitingFolderRemovedOrAdded()
{
    QFETCH(bool, remove);
    const QStringList paths = storeFolders(3);
    window = std::make_unique<FenPrinc>();
    QObject::connect(window.get(), &FenPrinc::startAnalysisProgress, window.get(),
                     [this](int, int, qint64, qint64) { window->cancelStartAnalysis(); }, Qt::DirectConnection);
    window->show();
    QVERIFY(waitForStartAnalysis(*window));
    QObject::disconnect(window.get(), &FenPrinc::startAnalysisProgress, window.get(), nullptr);
    QVERIFY(libraryPaths().isEmpty());
    QCOMPARE(mosaicState.baseDirModel.rowCount(), 3);

    if (remove) {
        // The user's removal is the one way a stored folder leaves the file.
        child<QTableView>(*window, "baseDir_tableView")->setCurrentIndex(mosaicState.baseDirModel.index(1, 0));
        child<QPushButton>(*window, "delBaseDir_button")->click();
        QCOMPARE(libraryRows(0), (QStringList{"dossier0", "dossier2"}));
        QCOMPARE(closeInEventLoop([this] { window->close(); }), 0);
        QSettings stored(QStringLiteral("settings.ini"), QSettings::IniFormat);
        QCOMPARE(stored.value(QStringLiteral("BaseDirPath/nbDir")).toInt(), 2);
        QCOMPARE(stored.value(QStringLiteral("BaseDirPath/dir0")).toString(), paths.at(0));
        QCOMPARE(stored.value(QStringLiteral("BaseDirPath/dir1")).toString(), paths.at(2));
    } else {
        // Analysed through the button, it takes the first row; the others still wait after it.
        addDirectoryThroughButton(*window, paths.at(1));
        QCOMPARE(libraryPaths(), QStringList{paths.at(1)});
        QCOMPARE(libraryRows(0), (QStringList{"dossier1", "dossier0", "dossier2"}));
        QCOMPARE(libraryRows(1), (QStringList{"3", "non analysé", "non analysé"}));
        QVERIFY(!child<QPushButton>(*window, "LancerMoz")->isEnabled());
    }
}

void TestWindowStartAnalysis::folderOfferedDuringTheAnalysis()
{
    const QStringList paths = storeFolders(2);
    const QString offered = makeLibrary(file(QStringLiteral("donné")), 3, 24, 24);
    window = std::make_unique<FenPrinc>();
    window->show();
    // As the command line gives it, right after the window shows: it joins once the pass is over,
    // after the stored folders, which keep their rows.
    window->offerLibraryFolder(offered, FenPrinc::SubfolderRule::Automatic);
    QCOMPARE(mosaicState.baseDirModel.rowCount(), 2);
    QVERIFY(waitForStartAnalysis(*window));
    QCOMPARE(libraryPaths(), (QStringList{paths.at(0), paths.at(1), offered}));
    QCOMPARE(libraryRows(1), (QStringList{"2", "3", "3"}));
}

void TestWindowStartAnalysis::windowAnswersDuringTheAnalysis()
{
    storeFolders(3);
    // The pass waits in its second folder until a timer of the window's thread has fired: with
    // that thread held by the analysis the timer never fires and the pass gives up waiting.
    QSemaphore ticked;
    std::atomic<bool> waitedForTick{false};
    std::atomic<bool> sawTick{false};
    window = std::make_unique<FenPrinc>();
    QObject::connect(window.get(), &FenPrinc::startAnalysisProgress, window.get(),
                     [&](int folder, int, qint64, qint64) {
                         if (folder == 2 && !waitedForTick.exchange(true))
                             sawTick = ticked.tryAcquire(1, 20000);
                     },
                     Qt::DirectConnection);
    QTimer tick;
    int ticks = 0;
    bool runningAtTick = false;
    QObject::connect(&tick, &QTimer::timeout, qApp, [&] {
        if (ticks++ == 0) {
            runningAtTick = window->startAnalysisRunning();
            ticked.release();
        }
    });
    tick.start(10);
    window->show();
    QVERIFY(waitForStartAnalysis(*window));
    tick.stop();

    QVERIFY(waitedForTick);
    QVERIFY(sawTick);
    QVERIFY(runningAtTick);
    QCOMPARE(mosaicState.baseDirs.size(), 3);
}

QTEST_MAIN(TestWindowStartAnalysis)
#include "tst_window_startanalysis.moc"
