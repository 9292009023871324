// The keyboard in the secondary windows: Escape closes each as its Cancel or close does, Return
// presses the focused button, or the consent window's Ok.
#include "apropos.h"
#include "fenexplicationexportweb.h"
#include "feninfoconnexion.h"
#include "pref.h"

#include "appstate.h"
#include "config.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

#include <memory>

// init() runs before each row of keys(), so consent or a settings file from one row can't decide
// the result of the next.
class TestWindowKeys : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void keys_data();
    void keys();
};

void TestWindowKeys::init()
{
    // keys() ends by checking that this file doesn't exist, so a copy from an earlier run has to
    // go first.
    QFile::remove(Config::kFileName);
    mosaicState.autoPathSave = true;
    mosaicState.pathSavePerso.clear();
    // Consent starts false, so a row that expects true passes only if the window set it.
    mosaicState.connexion = false;
}

void TestWindowKeys::keys_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QByteArray>("focus"); // object name of the widget given the focus; empty: none
    QTest::addColumn<bool>("tick");        // the consent box ticked first
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<bool>("connexion");   // the consent afterwards

    // The "key" column holds int, and the stream into a row checks the type, so the enum values
    // are converted here.
    const int escape = Qt::Key_Escape;
    const int ret = Qt::Key_Return;
    QTest::newRow("about, Escape") << "APropos" << QByteArray() << false << escape << true << false;
    QTest::newRow("web export explanation, Escape") << "FenExplicationExportWeb" << QByteArray() << false << escape
                                                    << true << false;
    QTest::newRow("preferences, Escape") << "Pref" << QByteArray() << false << escape << true << false;
    QTest::newRow("consent, Return on Ok, box ticked") << "FenInfoConnexion" << QByteArray("ok_pushButton") << true
                                                      << ret << true << true;
    QTest::newRow("consent, Return on Ok, box left unticked")
        << "FenInfoConnexion" << QByteArray("ok_pushButton") << false << ret << true << false;
    // Return must accept the window without toggling the focused box, or the consent would come
    // out false.
    QTest::newRow("consent, Return on the box") << "FenInfoConnexion" << QByteArray("connexion_checkBox") << true
                                               << ret << true << true;
    // The box is ticked but the window is left by Escape, so the tick alone must not count as
    // consent.
    QTest::newRow("consent, Escape after ticking") << "FenInfoConnexion" << QByteArray() << true << escape << true
                                                   << false;
}

void TestWindowKeys::keys()
{
    QFETCH(QString, window);
    QFETCH(QByteArray, focus);
    QFETCH(bool, tick);
    QFETCH(int, key);
    QFETCH(bool, closes);
    QFETCH(bool, connexion);

    std::unique_ptr<QWidget> w;
    if (window == QLatin1String("APropos"))
        w = std::make_unique<APropos>();
    else if (window == QLatin1String("FenExplicationExportWeb"))
        w = std::make_unique<FenExplicationExportWeb>();
    else if (window == QLatin1String("Pref"))
        w = std::make_unique<Pref>();
    else
        w = std::make_unique<FenInfoConnexion>();
    w->show();
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    // The click comes before setFocus() because it can itself move the focus to the box.
    if (tick)
        QTest::mouseClick(w->findChild<QCheckBox *>(QStringLiteral("connexion_checkBox")), Qt::LeftButton);
    if (!focus.isEmpty()) {
        auto *target = w->findChild<QWidget *>(QString::fromLatin1(focus));
        target->setFocus(Qt::TabFocusReason);
        // The focus change may arrive through the event loop, so it is waited for before the key
        // is sent.
        QTRY_COMPARE(QApplication::focusWidget(), target);
    }

    // The key goes to the native window, which exists once show() has run, and Qt passes it on to
    // the focused widget as it would a real key press.
    QTest::keyClick(w->windowHandle(), Qt::Key(key));

    QTRY_COMPARE(!w->isVisible(), closes);
    QCOMPARE(mosaicState.connexion, connexion);
    // Nothing is stored by a window the keyboard closed.
    QVERIFY(!QFile::exists(Config::kFileName));
}

QTEST_MAIN(TestWindowKeys)
#include "tst_windowkeys.moc"
