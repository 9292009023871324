// The main window's requests to the web service, checked on the wire against a local HTTP server,
// and what the window does with the answers.
#include "fenprinc.h"

#include "appstate.h"
#include "config.h"
#include "httpserver.h"
#include "invitenewversion.h"
#include "webservice.h"

#include <QApplication>
#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QPointer>
#include <QSettings>
#include <QtTest>

// One window and one server serve all the tests, and state passes between them through the
// settings file and the global mosaicState. The slots run in the order declared:
// constructorSendsVersionCheck must stay first, because cleanup() empties the recorded requests
// and replaces the run id. cleanup() restores the address, the server's fields and the run id, but
// not connexion or the counters, so a test sets those it depends on.
class TestFenPrincOnline : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void constructorSendsVersionCheck();
    void cleanup();
    void versionCheck_data();
    void versionCheck();
    void directoryStatistics_data();
    void directoryStatistics();
    void renderStatistics_data();
    void renderStatistics();
    void statisticsRefused();
    void noServiceNoRequest();
    void replies_data();
    void replies();
    void cleanupTestCase();

private:
    // Names the window's three kinds of request for sendAndWait(); replies_data() carries it as an
    // int in its table.
    enum class Request { Version, Directory, Render };

    void setServiceUrl(const QString &url);
    QList<QNetworkAccessManager *> managers() const;
    // Sends one request through the window and waits until its reply has been handled; returns
    // false when the window sent nothing.
    bool sendAndWait(Request request, int renderTime = 0);
    int openInvitations() const;
    void closeInvitations();

    HttpServer server;
    FenPrinc *window = nullptr;
    // The clock's seconds just before and just after the window is built; they bound the second
    // its run id was drawn from.
    qint64 constructedBefore = 0;
    qint64 constructedAfter = 0;
    QString constructedRunId;
};

// The settings must be on disk and the language set before the window is built, since its
// constructor already sends a version check made from them.
void TestFenPrincOnline::initTestCase()
{
    QVERIFY(server.isListening());
    // Without this a proxy set up on the machine could take the requests meant for the local
    // server.
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);

    // Not a first start (no connection window), statistics refused, some counters.
    QFile::remove(Config::kFileName);
    {
        // The block ends this object's life before the window is built, and its destructor writes
        // the values to the file.
        QSettings settings(Config::kFileName, QSettings::IniFormat);
        settings.setValue(QStringLiteral("serviceUrl"), server.base());
        settings.setValue(QStringLiteral("nbExecution"), 4);
        settings.setValue(QStringLiteral("nbRendu"), 7);
        settings.setValue(QStringLiteral("connexion"), false);
    }
    mosaicState.langue = QStringLiteral("de");

    constructedBefore = QDateTime::currentSecsSinceEpoch();
    window = new FenPrinc;
    constructedAfter = QDateTime::currentSecsSinceEpoch();
    // Copied now, because cleanup() later overwrites the global run id with a fixed one.
    constructedRunId = mosaicState.runId;
}

void TestFenPrincOnline::constructorSendsVersionCheck()
{
    // The run id is drawn from the clock's second while the window is built.
    QStringList candidates;
    // If the window was built while the clock passed from second 100 to 101, both drawRunId(100)
    // and drawRunId(101) are accepted.
    for (qint64 s = constructedBefore; s <= constructedAfter; ++s)
        candidates << drawRunId(s);
    QVERIFY2(candidates.contains(constructedRunId), qPrintable(constructedRunId));

    // The request leaves only when the event loop runs, which this macro does while it waits for
    // the server to record it.
    QTRY_COMPARE(server.requestLines.size(), 1);
    // n1=4, n2=7 and c=0 come from the settings file written in initTestCase(), and l=de from the
    // language set there.
    QCOMPARE(server.requestLines.first(),
             "GET /data/verifVersion.php?version=1.0&n1=4&n2=7&l=de&s=" + constructedRunId.toLatin1()
                 + "&c=0&k= HTTP/1.1");
}

// Runs after every test, so that the first one still sees what the constructor sent.
void TestFenPrincOnline::cleanup()
{
    // QtTest calls this after each data row as well, so rows of one table don't see each other's
    // requests or windows.
    closeInvitations();
    setServiceUrl(server.base());
    server.requestLines.clear();
    server.mode = HttpServer::Mode::Answer;
    server.status = 200;
    server.body.clear();
    // A fixed run id lets the tables spell out whole request lines, with s=aBzYq in each.
    mosaicState.runId = QStringLiteral("aBzYq");
}

// basePath is appended to the server's address. In the last row "/tesra/service/" must give
// "/tesra/service/data/...", with one slash at the join and not two.
void TestFenPrincOnline::versionCheck_data()
{
    QTest::addColumn<QString>("basePath");
    QTest::addColumn<int>("nbExecution");
    QTest::addColumn<int>("nbRendu");
    QTest::addColumn<QString>("langue");
    QTest::addColumn<bool>("connexion");
    QTest::addColumn<QByteArray>("requestLine");

    QTest::newRow("first start")
        << "" << 0 << 0 << "fr" << true
        << QByteArray("GET /data/verifVersion.php?version=1.0&n1=0&n2=0&l=fr&s=aBzYq&c=1&k= HTTP/1.1");
    QTest::newRow("statistics refused, C locale")
        << "" << 12 << 345 << "C" << false
        << QByteArray("GET /data/verifVersion.php?version=1.0&n1=12&n2=345&l=C&s=aBzYq&c=0&k= HTTP/1.1");
    QTest::newRow("base with a path prefix and a trailing slash")
        << "/tesra/service/" << 1 << 2 << "en" << true
        << QByteArray("GET /tesra/service/data/verifVersion.php?version=1.0&n1=1&n2=2&l=en&s=aBzYq&c=1&k= "
                      "HTTP/1.1");
}

void TestFenPrincOnline::versionCheck()
{
    QFETCH(QString, basePath);
    QFETCH(int, nbExecution);
    QFETCH(int, nbRendu);
    QFETCH(QString, langue);
    QFETCH(bool, connexion);
    QFETCH(QByteArray, requestLine);

    // The address goes only into the settings file, so the test counts on the window reading it
    // when it sends, not just when it is built.
    setServiceUrl(server.base() + basePath);
    mosaicState.nbExecution = nbExecution;
    mosaicState.nbRendu = nbRendu;
    mosaicState.langue = langue;
    mosaicState.connexion = connexion;

    QVERIFY(sendAndWait(Request::Version));
    // Comparing the whole list also proves that exactly one request was sent.
    QCOMPARE(server.requestLines, QList<QByteArray>{requestLine});
}

// The second row shows that zeros are reported as such: an empty folder still sends its request.
void TestFenPrincOnline::directoryStatistics_data()
{
    QTest::addColumn<int>("nbImages");
    QTest::addColumn<qint64>("elapsedMs");
    QTest::addColumn<QByteArray>("requestLine");
    QTest::newRow("some pictures")
        << 12 << qint64(345)
        << QByteArray("GET /data/donneesUtilisationRepertoire.php?nbImages=12&tpsAjoutRep=345&s=aBzYq HTTP/1.1");
    QTest::newRow("empty folder, no time")
        << 0 << qint64(0)
        << QByteArray("GET /data/donneesUtilisationRepertoire.php?nbImages=0&tpsAjoutRep=0&s=aBzYq HTTP/1.1");
}

void TestFenPrincOnline::directoryStatistics()
{
    QFETCH(int, nbImages);
    QFETCH(qint64, elapsedMs);
    QFETCH(QByteArray, requestLine);

    // Reports go out only with this set; statisticsRefused() covers the other case.
    mosaicState.connexion = true;
    const int before = managers().size();
    // A QPointer turns null when its object is deleted, which is how the end of the manager is
    // seen below.
    QPointer<QNetworkAccessManager> manager;
    {
        window->sendDirectoryStatistics(nbImages, elapsedMs);
        const QList<QNetworkAccessManager *> now = managers();
        // A report makes one manager of its own as a direct child of the window. The count is
        // relative, so managers the window already had don't matter.
        QCOMPARE(now.size(), before + 1);
        manager = now.last();
        // The event loop hasn't run since the send, so the signal can't have been missed. The spy
        // is gone at the end of the block, before the manager is deleted.
        QSignalSpy finished(manager.data(), &QNetworkAccessManager::finished);
        QVERIFY(finished.wait(10000));
    }
    QCOMPARE(server.requestLines, QList<QByteArray>{requestLine});

    // The report's manager goes once its only reply is read.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The line above carries out the deletions queued by deleteLater(), so the check needn't wait
    // for the main event loop to do so.
    QVERIFY(manager.isNull());
    QCOMPARE(managers().size(), before);
}

// res is the reference's width times its height: 1600 x 1200 gives 1920000, and 6000 x 5000 gives
// 30000000, written out in full. The ratio has six significant digits at most, so 4/3 reads
// 1.33333 while 9/16 reads 0.5625 and 1 reads 1. Flags are sent as 0 or 1.
void TestFenPrincOnline::renderStatistics_data()
{
    QTest::addColumn<QString>("basePath");
    QTest::addColumn<int>("renderTime");
    QTest::addColumn<bool>("paramAvance");
    QTest::addColumn<int>("nbTiles");
    QTest::addColumn<int>("blockSize");
    QTest::addColumn<int>("imgBaseSize");
    QTest::addColumn<float>("ratio");
    QTest::addColumn<int>("borderSize");
    QTest::addColumn<int>("distanceMin");
    QTest::addColumn<int>("flip");
    QTest::addColumn<int>("colorLevel");
    QTest::addColumn<bool>("tileVariable");
    QTest::addColumn<int>("nbPasse");
    QTest::addColumn<bool>("exportWeb");
    QTest::addColumn<int>("refWidth");
    QTest::addColumn<int>("refHeight");
    QTest::addColumn<QByteArray>("requestLine");

    QTest::newRow("variable, 4/3, advanced")
        << "" << 1234 << true << 321 << 22 << 50 << 4.0f / 3.0f << 0 << 3 << 2 << 3 << true << 3
        << false << 1600 << 1200
        << QByteArray("GET /data/donneesUtilisationRendu.php?tpsRendu=1234&paramAvance=1&nbTiles=321"
                      "&blockSize=22&imgBaseSize=50&ratio=1.33333&border=0&distance=3&flip=2&color=3"
                      "&tileVariable=1&nbPasse=3&exportWeb=0&s=aBzYq&res=1920000 HTTP/1.1");
    // Zero values stay in the request instead of being left out, and the path prefix comes before
    // /data.
    QTest::newRow("fixed, square, web page, prefix")
        << "/svc" << 0 << false << 0 << 20 << 50 << 1.0f << 5 << 1 << 0 << 0 << false << 1 << true
        << 0 << 0
        << QByteArray("GET /svc/data/donneesUtilisationRendu.php?tpsRendu=0&paramAvance=0&nbTiles=0"
                      "&blockSize=20&imgBaseSize=50&ratio=1&border=5&distance=1&flip=0&color=0"
                      "&tileVariable=0&nbPasse=1&exportWeb=1&s=aBzYq&res=0 HTTP/1.1");
    QTest::newRow("9/16, big reference")
        << "" << 98765 << true << 4000 << 40 << 113 << 9.0f / 16.0f << 2 << 0 << 1 << 1 << true << 2
        << true << 6000 << 5000
        << QByteArray("GET /data/donneesUtilisationRendu.php?tpsRendu=98765&paramAvance=1&nbTiles=4000"
                      "&blockSize=40&imgBaseSize=113&ratio=0.5625&border=2&distance=0&flip=1&color=1"
                      "&tileVariable=1&nbPasse=2&exportWeb=1&s=aBzYq&res=30000000 HTTP/1.1");
}

// Each column goes into the global state first, because sendRenderStatistics() takes only the
// render time as an argument and the rest of the request comes from mosaicState.
void TestFenPrincOnline::renderStatistics()
{
    QFETCH(QString, basePath);
    QFETCH(int, renderTime);
    QFETCH(QByteArray, requestLine);

    setServiceUrl(server.base() + basePath);
    mosaicState.connexion = true;
    QFETCH(bool, paramAvance);
    mosaicState.paramAvance = paramAvance;
    QFETCH(int, nbTiles);
    mosaicState.nbTiles = nbTiles;
    QFETCH(int, blockSize);
    mosaicState.blockSize = blockSize;
    QFETCH(int, imgBaseSize);
    mosaicState.imgBaseSize = imgBaseSize;
    QFETCH(float, ratio);
    mosaicState.ratio = ratio;
    QFETCH(int, borderSize);
    mosaicState.borderSize = borderSize;
    QFETCH(int, distanceMin);
    mosaicState.distanceMin = distanceMin;
    QFETCH(int, flip);
    mosaicState.flip = flip;
    QFETCH(int, colorLevel);
    mosaicState.colorLevel = colorLevel;
    QFETCH(bool, tileVariable);
    mosaicState.tileVariable = tileVariable;
    QFETCH(int, nbPasse);
    mosaicState.nbPasse = nbPasse;
    QFETCH(bool, exportWeb);
    mosaicState.exportWeb = exportWeb;
    QFETCH(int, refWidth);
    mosaicState.refWidth = refWidth;
    QFETCH(int, refHeight);
    mosaicState.refHeight = refHeight;

    // The service answers "1:" here too, but this answer is never read.
    server.body = "1:";
    const int before = managers().size();
    QPointer<QNetworkAccessManager> manager;
    {
        window->sendRenderStatistics(renderTime);
        const QList<QNetworkAccessManager *> now = managers();
        QCOMPARE(now.size(), before + 1);
        manager = now.last();
        QSignalSpy finished(manager.data(), &QNetworkAccessManager::finished);
        QVERIFY(finished.wait(10000));
    }
    QCOMPARE(server.requestLines, QList<QByteArray>{requestLine});
    // The same "1:" opens an invitation when it answers a version check or a directory report, as
    // replies() shows, so a count of 0 means that this answer was ignored.
    QCOMPARE(openInvitations(), 0);

    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(manager.isNull());
    QCOMPARE(managers().size(), before);
}

// connexion governs the two reports but not the version check, which goes out regardless and tells
// the service of the refusal with c=0.
void TestFenPrincOnline::statisticsRefused()
{
    mosaicState.connexion = false;
    const int before = managers().size();
    window->sendDirectoryStatistics(5, 10);
    window->sendRenderStatistics(100);
    // No new manager means that neither report got as far as a request.
    QCOMPARE(managers().size(), before);

    // The version check still goes out, and it is the only request the server sees.
    QVERIFY(sendAndWait(Request::Version));
    // Waiting for the version check ran the event loop, so a report sent by mistake above could
    // have shown up here as an extra line.
    QCOMPARE(server.requestLines.size(), 1);
    QVERIFY(server.requestLines.first().contains("/data/verifVersion.php?"));
    QVERIFY(server.requestLines.first().contains("&c=0&k="));
}

void TestFenPrincOnline::noServiceNoRequest()
{
    // Without an address the program works offline: no manager, no request, nothing opens.
    mosaicState.connexion = true;
    // An address of blanks counts as none, just like an empty one.
    for (const QString &url : {QString(), QStringLiteral("  ")}) {
        setServiceUrl(url);
        const int before = managers().size();
        // With no new manager, sendAndWait() returns at once and doesn't use up its ten seconds.
        QVERIFY(!sendAndWait(Request::Version));
        QVERIFY(!sendAndWait(Request::Directory));
        QVERIFY(!sendAndWait(Request::Render));
        // sendAndWait() also returns false when a reply times out, so the unchanged count is what
        // shows that nothing was started.
        QCOMPARE(managers().size(), before);
    }
    QCOMPARE(openInvitations(), 0);
}

// An invitation opens only for an answer that begins with "1:", whatever text follows, and that
// came with a success status. The enums travel as int, so they need no registration as column
// types.
void TestFenPrincOnline::replies_data()
{
    QTest::addColumn<int>("request");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("unreachable");
    QTest::addColumn<int>("invitations");

    const int version = int(Request::Version);
    const int directory = int(Request::Directory);
    const int answer = int(HttpServer::Mode::Answer);
    const int hangUp = int(HttpServer::Mode::HangUp);
    QTest::newRow("1:") << version << answer << 200 << QByteArray("1:") << false << 1;
    QTest::newRow("1: with a message") << version << answer << 200 << QByteArray("1:2.0 est en ligne")
                                       << false << 1;
    QTest::newRow("0:") << version << answer << 200 << QByteArray("0:") << false << 0;
    QTest::newRow("2:") << version << answer << 200 << QByteArray("2:") << false << 0;
    QTest::newRow("1 without colon") << version << answer << 200 << QByteArray("1") << false << 0;
    QTest::newRow("empty answer") << version << answer << 200 << QByteArray() << false << 0;
    // The answer to a directory report is read by the same rule as that of a version check.
    QTest::newRow("directory report answered 1:") << directory << answer << 200 << QByteArray("1:")
                                                  << false << 1;
    QTest::newRow("directory report answered 0:") << directory << answer << 200 << QByteArray("0:")
                                                  << false << 0;
    // A broken service: its error pages and dropped connections change nothing.
    QTest::newRow("server error with 1: body") << version << answer << 500 << QByteArray("1:") << false
                                               << 0;
    // The status and body of this row play no part, since the server closes the connection before
    // building a response.
    QTest::newRow("hang-up without answer") << version << hangUp << 200 << QByteArray() << false << 0;
    QTest::newRow("nobody listening") << version << answer << 200 << QByteArray() << true << 0;
}

void TestFenPrincOnline::replies()
{
    QFETCH(int, request);
    QFETCH(int, mode);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, unreachable);
    QFETCH(int, invitations);

    mosaicState.connexion = true;
    server.mode = HttpServer::Mode(mode);
    server.status = status;
    server.body = body;
    if (unreachable) {
        // A port that was free a moment ago: the connection is refused.
        QTcpServer probe;
        // Listening on port 0 only serves to learn the number of a free port.
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        // Read before close(), after which the server no longer reports a port.
        const quint16 port = probe.serverPort();
        probe.close();
        setServiceUrl(QStringLiteral("http://127.0.0.1:") + QString::number(port));
    }

    // The manager signals the end of failed requests too, so this holds for the hang-up and the
    // refused connection as well.
    QVERIFY(sendAndWait(Request(request)));
    QCOMPARE(openInvitations(), invitations);
    // Qt sends a GET once more when the first connection was dropped without an answer.
    if (unreachable)
        QCOMPARE(server.requestLines.size(), 0);
    else
        QVERIFY(!server.requestLines.isEmpty());
}

void TestFenPrincOnline::cleanupTestCase()
{
    closeInvitations();
    // The window has no parent to delete it. If initTestCase() stopped before building it, the
    // pointer is still null and delete does nothing.
    delete window;
}

// Changes this one key and keeps the others; the temporary settings object writes the file when it
// is destroyed on return.
void TestFenPrincOnline::setServiceUrl(const QString &url)
{
    QSettings settings(Config::kFileName, QSettings::IniFormat);
    settings.setValue(QStringLiteral("serviceUrl"), url);
}

QList<QNetworkAccessManager *> TestFenPrincOnline::managers() const
{
    // Direct children only, so managers held by objects further down in the window aren't counted.
    return window->findChildren<QNetworkAccessManager *>(Qt::FindDirectChildrenOnly);
}

// Finds the request's manager by comparing the window's managers before and after the send, so it
// depends on each request creating a new one. It returns false when none appeared, and also when
// no reply came within ten seconds. renderTime is used only for Request::Render; the directory
// report has fixed values.
bool TestFenPrincOnline::sendAndWait(Request request, int renderTime)
{
    const QList<QNetworkAccessManager *> before = managers();
    switch (request) {
    case Request::Version:
        window->sendVersionCheck();
        break;
    case Request::Directory:
        window->sendDirectoryStatistics(3, 40);
        break;
    case Request::Render:
        window->sendRenderStatistics(renderTime);
        break;
    }
    QNetworkAccessManager *manager = nullptr;
    for (QNetworkAccessManager *m : managers()) {
        if (!before.contains(m))
            manager = m;
    }
    if (!manager)
        return false;
    // Connected after the window's own handler, so the handler has run when the spy fires.
    QSignalSpy finished(manager, &QNetworkAccessManager::finished);
    // wait() runs the event loop, in which the request is sent, the server in this same process
    // answers it and the window handles the reply.
    return finished.wait(10000);
}

int TestFenPrincOnline::openInvitations() const
{
    // Invitations are looked for among all top-level widgets of the application, so the window
    // needn't give access to them. Hidden ones don't count, as a closed dialog can outlive its
    // closing for a while.
    int count = 0;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (qobject_cast<InviteNewVersion *>(w) && w->isVisible())
            ++count;
    }
    return count;
}

void TestFenPrincOnline::closeInvitations()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (qobject_cast<InviteNewVersion *>(w))
            w->close();
    }
    // Carries out all pending deleteLater() calls, whatever their object, so that leftovers of one
    // test don't reach the next one's counts.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QTEST_MAIN(TestFenPrincOnline)
#include "tst_fenprinc_online.moc"
