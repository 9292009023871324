// The first start through a real window and a local web service: nothing is sent before the user
// has answered the connection window, and only "Ok" with the box ticked allows statistics.
#include "windowtestkit.h"

#include "../online/httpserver.h"

#include "appstate.h"
#include "feninfoconnexion.h"

#include <QApplication>
#include <QCheckBox>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace WindowTestKit;

class TestWindowConsent : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void firstStart_data();
    void firstStart();

private:
    static FenInfoConnexion *connectionWindow();

    HttpServer server;
    std::unique_ptr<QTemporaryDir> tmp;
    std::unique_ptr<DialogWatcher> dialogs;
    std::unique_ptr<FenPrinc> window;
};

void TestWindowConsent::initTestCase()
{
    QVERIFY(server.isListening());
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
}

void TestWindowConsent::init()
{
    removeSettingsFile();
    resetEngineState();
    installChoosers();
    server.requestLines.clear();
    tmp = std::make_unique<QTemporaryDir>();
    QVERIFY(tmp->isValid());
    dialogs = std::make_unique<DialogWatcher>();
}

void TestWindowConsent::cleanup()
{
    window.reset();
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (qobject_cast<FenInfoConnexion *>(w))
            delete w;
    }
    dialogs.reset();
    tmp.reset();
    QCOMPARE(answers.unexpected, 0);
}

FenInfoConnexion *TestWindowConsent::connectionWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *info = qobject_cast<FenInfoConnexion *>(w); info && info->isVisible())
            return info;
    }
    return nullptr;
}

void TestWindowConsent::firstStart_data()
{
    QTest::addColumn<bool>("tick");
    QTest::addColumn<bool>("pressOk"); // else: closed by the title bar
    QTest::addColumn<bool>("agreed");

    QTest::newRow("Ok with the box ticked") << true << true << true;
    QTest::newRow("Ok with the box left unticked") << false << true << false;
    QTest::newRow("closed after ticking") << true << false << false;
    QTest::newRow("closed") << false << false << false;
}

void TestWindowConsent::firstStart()
{
    QFETCH(bool, tick);
    QFETCH(bool, pressOk);
    QFETCH(bool, agreed);

    // No close recorded yet, a folder stored and a consent claimed by the file: still a first start.
    const QString stored = makeLibrary(tmp->path() + QStringLiteral("/stockée"), 2);
    writeSettingsFile("serviceUrl=" + server.base().toUtf8() + "\nconnexion=true\n[BaseDirPath]\nnbDir=1\ndir0="
                      + stored.toUtf8() + "\n");
    window = std::make_unique<FenPrinc>();
    QVERIFY(waitForStartAnalysis(*window));
    QCOMPARE(libraryPaths(), QStringList{stored});

    FenInfoConnexion *info = connectionWindow();
    QVERIFY(info);
    // Not a request on the way: no network access exists yet, not even for the version check.
    QVERIFY(window->findChildren<QNetworkAccessManager *>().isEmpty());
    QVERIFY(!mosaicState.connexion);

    if (tick)
        QTest::mouseClick(info->findChild<QCheckBox *>(QStringLiteral("connexion_checkBox")),
                          Qt::LeftButton);
    if (pressOk)
        info->findChild<QPushButton *>(QStringLiteral("ok_pushButton"))->click();
    else
        QVERIFY(info->close());
    QCOMPARE(mosaicState.connexion, agreed);

    // The version check follows the answer and carries it.
    QTRY_COMPARE(server.requestLines.size(), 1);
    QVERIFY2(server.requestLines[0].startsWith("GET /data/verifVersion.php?")
                 && server.requestLines[0].contains(agreed ? "&c=1&" : "&c=0&"),
             server.requestLines[0].constData());

    // Statistics of a folder added now go out only with the agreement.
    window->show();
    const int managers = window->findChildren<QNetworkAccessManager *>().size();
    addDirectoryThroughButton(*window, makeLibrary(tmp->path() + QStringLiteral("/ajoutée"), 3));
    if (agreed) {
        QTRY_COMPARE(server.requestLines.size(), 2);
        QVERIFY(server.requestLines[1].startsWith("GET /data/donneesUtilisationRepertoire.php?nbImages=3&"));
    } else {
        QCOMPARE(window->findChildren<QNetworkAccessManager *>().size(), managers);
    }

    // What the close stores is the answer.
    QCOMPARE(closeInEventLoop([this] { window->close(); }), 0);
    QVERIFY(readSettingsFile().contains(agreed ? "connexion=true" : "connexion=false"));
}

QTEST_MAIN(TestWindowConsent)
#include "tst_window_consent.moc"
