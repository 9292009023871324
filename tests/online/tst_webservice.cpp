// The web service's plain parts: the run identifier, the ratio's text and the reading of answers.
// The request addresses themselves are checked on the wire, in tst_fenprinc_online.
#include "webservice.h"

#include <QtTest>

// QtTest runs the private slots in declaration order and feeds each one the rows of its _data()
// partner. The functions called are plain ones that map input to result, so no window, event loop
// or network takes part.
class TestWebService : public QObject
{
    Q_OBJECT

private slots:
    void runIdLetters();
    void runIdSameSecondSameId();
    void ratioText_data();
    void ratioText();
    void serviceBase_data();
    void serviceBase();
    void announcesNewVersion_data();
    void announcesNewVersion();
};

void TestWebService::runIdLetters()
{
    const QString alphabet =
        QStringLiteral("abcdefghijklmnopqrstuvwyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
    QSet<QChar> seen;
    // Enough seconds that every letter has had its chance to come out.
    for (qint64 second = 1700000000; second < 1700002000; ++second) {
        const QString id = drawRunId(second);
        QCOMPARE(id.size(), 5);
        for (QChar c : id) {
            QVERIFY2(alphabet.contains(c), qPrintable(id));
            seen.insert(c);
        }
    }
    QVERIFY(!seen.contains(QLatin1Char('x')));
    // The alphabet has 26 letters twice, less the small x: 51. The loop draws 2000 ids of 5
    // letters, 10000 in all, or about 196 per letter, so a missing one means that the draw cannot
    // reach it.
    QCOMPARE(seen.size(), 51);
}

void TestWebService::runIdSameSecondSameId()
{
    QCOMPARE(drawRunId(1700000000), drawRunId(1700000000));
    QCOMPARE(drawRunId(0), drawRunId(0));

    // A new second nearly always gives a new id: among a hundred seconds, collisions are rare.
    QSet<QString> ids;
    for (qint64 second = 1700000000; second < 1700000100; ++second)
        ids.insert(drawRunId(second));
    // One collision among the hundred is tolerated, two are not.
    QVERIFY(ids.size() >= 99);
}

void TestWebService::ratioText_data()
{
    QTest::addColumn<float>("ratio");
    QTest::addColumn<QString>("text");
    QTest::newRow("1") << 1.0f << "1";
    QTest::newRow("1/2") << 0.5f << "0.5";
    QTest::newRow("9/16") << 9.0f / 16.0f << "0.5625";
    // The text has six significant digits, and shorter values get no padding zeros.
    QTest::newRow("4/3") << 4.0f / 3.0f << "1.33333";
    QTest::newRow("16/9") << 16.0f / 9.0f << "1.77778";
    QTest::newRow("5/2") << 2.5f << "2.5";
}

void TestWebService::ratioText()
{
    QFETCH(float, ratio);
    QFETCH(QString, text);
    // The :: is needed because the slot of the same name hides the free function.
    QCOMPARE(::ratioText(ratio), text);
}

void TestWebService::serviceBase_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("base");
    QTest::newRow("empty") << "" << "";
    QTest::newRow("blanks only") << "   " << "";
    QTest::newRow("host") << "http://h.test" << "http://h.test";
    QTest::newRow("trailing slash") << "http://h.test/" << "http://h.test";
    // Blanks go from both ends first, then the whole run of trailing slashes, while the path
    // stays.
    QTest::newRow("prefix") << " http://h.test/svc// " << "http://h.test/svc";
}

void TestWebService::serviceBase()
{
    QFETCH(QString, stored);
    QFETCH(QString, base);
    QCOMPARE(::serviceBase(stored), base);
}

void TestWebService::announcesNewVersion_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("announces");
    QTest::newRow("1:") << QByteArray("1:") << true;
    QTest::newRow("1: and more") << QByteArray("1:2.0 is out: get it") << true;
    QTest::newRow("1: then NUL") << QByteArray("1:\0garbage", 10) << true;
    // The part before the colon counts as a number, so a plain prefix test for "1:" would fail
    // here.
    QTest::newRow("01:") << QByteArray("01:") << true;
    QTest::newRow("0:") << QByteArray("0:") << false;
    QTest::newRow("2:") << QByteArray("2:") << false;
    QTest::newRow("1 without colon") << QByteArray("1") << false;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("colon only") << QByteArray(":") << false;
    QTest::newRow("not a number") << QByteArray("yes:1") << false;
    QTest::newRow("colon after NUL") << QByteArray("1\0:", 3) << false;
    // The literal is split because "\01" would be read as one octal escape. The length is explicit
    // because the text would otherwise end at the NUL.
    QTest::newRow("NUL first") << QByteArray("\0" "1:", 3) << false;
    // The "1:" deep in the page must not count, since other text stands before the first colon.
    QTest::newRow("html page") << QByteArray("<html><body>Error: 1:</body></html>") << false;
}

void TestWebService::announcesNewVersion()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, announces);
    QCOMPARE(::announcesNewVersion(body), announces);
}

QTEST_APPLESS_MAIN(TestWebService)
#include "tst_webservice.moc"
