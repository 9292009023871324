// The main window's side of the secondary windows: the connection information at the first start,
// and the slots that open each window.
#include "fenprinc.h"

#include "apropos.h"
#include "fenexplicationexportweb.h"
#include "feninfoconnexion.h"
#include "invitenewversion.h"
#include "pref.h"

#include "appstate.h"
#include "config.h"

#include <QApplication>
#include <QCheckBox>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QtTest>

#include <memory>

// Builds a real FenPrinc and looks for the secondary windows among the application's top-level
// widgets, since they have no parent to search from. build() stores the number of earlier runs
// before it constructs the main window, because that number decides whether the connection
// information appears. cleanup() removes the main window and the secondary windows a test leaves
// behind, so the next test counts from zero.
class TestOpenWindows : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void firstStart();
    void laterStart();
    void openingSlots_data();
    void openingSlots();
    void webExportBoxOpensTheExplanation();

private:
    // Top-level windows of class T, visible or not, in creation order.
    template <typename T>
    static QList<T *> windows()
    {
        QList<T *> found;
        for (QWidget *w : QApplication::topLevelWidgets()) {
            // qobject_cast also accepts subclasses of T, and needs T to be declared with Q_OBJECT.
            if (auto *t = qobject_cast<T *>(w))
                found << t;
        }
        return found;
    }
    static QList<QWidget *> windowsOfClass(const QString &className);
    static void closeSecondaryWindows();
    void build(int nbExecution);

    std::unique_ptr<FenPrinc> window;
};

void TestOpenWindows::init()
{
    // No service address: nothing leaves the machine.
    QFile::remove(Config::kFileName);
}

void TestOpenWindows::cleanup()
{
    // The secondary windows have no parent, so destroying the main window leaves them alive; they
    // need the separate call below.
    window.reset();
    closeSecondaryWindows();
}

void TestOpenWindows::build(int nbExecution)
{
    // For 0 nothing is written. init() has removed the file, so the main window finds no count at
    // all, as at a first start.
    if (nbExecution > 0) {
        // The inner block destroys the QSettings, and so writes the count to the file, before
        // FenPrinc is constructed.
        QSettings settings(Config::kFileName, QSettings::IniFormat);
        settings.setValue(QStringLiteral("nbExecution"), nbExecution);
    }
    window = std::make_unique<FenPrinc>();
}

QList<QWidget *> TestOpenWindows::windowsOfClass(const QString &className)
{
    QList<QWidget *> found;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        // The exact class name is compared, so a data row can give the class as text; unlike in
        // windows(), a subclass does not match.
        if (QLatin1String(w->metaObject()->className()) == className)
            found << w;
    }
    return found;
}

void TestOpenWindows::closeSecondaryWindows()
{
    // topLevelWidgets() returns a list of its own, so deleting a window does not change what the
    // loop runs over.
    for (QWidget *w : QApplication::topLevelWidgets()) {
        // Deleted directly and not closed: a closed window goes away only when its deferred
        // deletion is handled, and the counts must be right at once. A new kind of secondary
        // window has to be added to this test.
        if (qobject_cast<Pref *>(w) || qobject_cast<APropos *>(w) || qobject_cast<FenInfoConnexion *>(w)
            || qobject_cast<FenExplicationExportWeb *>(w) || qobject_cast<InviteNewVersion *>(w))
            delete w;
    }
}

void TestOpenWindows::firstStart()
{
    // Starts from true, so the false found after build() must have been set during construction.
    mosaicState.connexion = true;
    build(0);

    // Shown by the constructor, so before the main window itself.
    QVERIFY(!window->isVisible());
    const QList<FenInfoConnexion *> infos = windows<FenInfoConnexion>();
    QCOMPARE(infos.size(), 1);
    FenInfoConnexion *info = infos.first();
    QVERIFY(info->isVisible());
    QCOMPARE(info->windowModality(), Qt::ApplicationModal);
    QVERIFY(!info->parentWidget());

    // Nothing is allowed before the answer, whatever the program knew before; agreeing there is
    // what the program then goes by.
    QVERIFY(!mosaicState.connexion);
    QTest::mouseClick(info->findChild<QCheckBox *>(QStringLiteral("connexion_checkBox")),
                      Qt::LeftButton);
    // Turns null when the window is destroyed, which the plain pointer info cannot show.
    QPointer<FenInfoConnexion> guard(info);
    info->findChild<QPushButton *>(QStringLiteral("ok_pushButton"))->click();
    QVERIFY(mosaicState.connexion);
    // Closing only posts the deletion, and no event loop is running here to handle it, so the
    // posted DeferredDelete events are delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(guard.isNull()); // a closed window goes away
}

void TestOpenWindows::laterStart()
{
    // One earlier run is enough to keep the connection information from opening.
    build(1);
    QVERIFY(windows<FenInfoConnexion>().isEmpty());
}

void TestOpenWindows::openingSlots_data()
{
    // The slot is called by its name as text. invokeMethod() returns false for a name it does not
    // find, so a renamed slot fails the test.
    QTest::addColumn<QByteArray>("slot");
    QTest::addColumn<QString>("className");
    QTest::newRow("preferences") << QByteArray("ouvrirPref") << "Pref";
    QTest::newRow("about") << QByteArray("ouvrirAPropos") << "APropos";
    QTest::newRow("connection information") << QByteArray("ouvrirInfoConnexion") << "FenInfoConnexion";
    QTest::newRow("web export explanation") << QByteArray("ouvrirExplicationExportWeb")
                                            << "FenExplicationExportWeb";
    QTest::newRow("new-version invitation") << QByteArray("ouvrirInviteNewVersion")
                                            << "InviteNewVersion";
}

void TestOpenWindows::openingSlots()
{
    QFETCH(QByteArray, slot);
    QFETCH(QString, className);
    build(1);

    // Each opening builds a new window of its own, modal for the whole program, without parent.
    QVERIFY(QMetaObject::invokeMethod(window.get(), slot.constData()));
    // The second call must give a second window and not bring the first one back, hence the count
    // of 2.
    QVERIFY(QMetaObject::invokeMethod(window.get(), slot.constData()));
    const QList<QWidget *> opened = windowsOfClass(className);
    QCOMPARE(opened.size(), 2);
    for (QWidget *w : opened) {
        QVERIFY(w->isVisible());
        QVERIFY(!w->parentWidget());
        QCOMPARE(w->windowModality(), Qt::ApplicationModal);
        QVERIFY(!w->windowIcon().pixmap(32).isNull()); // ":/icone"
    }

    // Only one of the two windows is closed: the count falls from 2 to 1, so the other one is
    // independent of it.
    QPointer<QWidget> first(opened.first());
    QVERIFY(first->close());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(first.isNull());
    QCOMPARE(windowsOfClass(className).size(), 1);
}

void TestOpenWindows::webExportBoxOpensTheExplanation()
{
    build(1);
    auto *box = window->findChild<QCheckBox *>(QStringLiteral("exportationWeb_checkBox"));
    QVERIFY(box);
    // setChecked() signals only a real change. Starting unticked makes the next tick a change, and
    // the windows opened up to here are then cleared so that the count starts at zero.
    box->setChecked(false);
    closeSecondaryWindows();

    box->setChecked(true);
    QCOMPARE(windows<FenExplicationExportWeb>().size(), 1);
    // Unticking neither opens a window nor closes the one already there, so the count stays at 1.
    box->setChecked(false);
    QCOMPARE(windows<FenExplicationExportWeb>().size(), 1);
    box->setChecked(true);
    QCOMPARE(windows<FenExplicationExportWeb>().size(), 2);
}

QTEST_MAIN(TestOpenWindows)
#include "tst_openwindows.moc"
