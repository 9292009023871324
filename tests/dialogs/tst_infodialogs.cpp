// The about window, the new-version invitation, the web-export explanation and the connection
// information: what they show, where their links go, and what their buttons change.
#include "apropos.h"
#include "fenexplicationexportweb.h"
#include "feninfoconnexion.h"
#include "invitenewversion.h"

#include "appstate.h"
#include "config.h"
#include "localisation.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTranslator>
#include <QtTest>

// Builds each of the four windows on the stack, finds its widgets by object name and compares
// texts, modality and effects with expected values. Input reaches the windows by two ways, the
// global mosaicState and the settings file, and init() resets both before every test row. Tests
// that need particular links or state set them before they build the window. A clicked link
// travels through QDesktopServices to openUrl(), which appends it to a list the test then
// compares. The translators and URL handlers are set up once for the whole run.
class TestInfoDialogs : public QObject
{
    Q_OBJECT

public slots:
    // Stands in for the desktop's browser: every link the windows open lands here.
    void openUrl(const QUrl &url) { opened << url; }

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void aboutCounterAndVersion_data();
    void aboutCounterAndVersion();
    void aboutLinks_data();
    void aboutLinks();
    void invitation_data();
    void invitation();
    void exportWebExplanation();
    void connectionInformation_data();
    void connectionInformation();

private:
    static void clickLink(QLabel *label);
    static void setLinks(const QString &site, const QString &social, const QString &example);

    // In click order and emptied by init(), so a test can compare the whole list and notice a link
    // opened twice or not at all.
    QList<QUrl> opened;
    // A French desktop: the French catalogue's singular and plural forms, French numbers.
    QTranslator application;
    // As members, both translators last for the whole run; a QTranslator that is destroyed is
    // removed from the application and its texts are lost.
    QTranslator toolkit;
};

void TestInfoDialogs::initTestCase()
{
    // Set before any window exists, so that numbers formatted with the default locale are grouped
    // the French way whatever the machine's own locale is.
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    Localisation::installTranslators(QStringLiteral("fr"), application, toolkit);
    // Handlers are registered per scheme, and the tests use both: the configured site is https,
    // the social link http. The slot is found by its name, so renaming openUrl() means changing
    // this string too.
    for (const char *scheme : {"http", "https"})
        QDesktopServices::setUrlHandler(QLatin1String(scheme), this, "openUrl");
}

void TestInfoDialogs::cleanupTestCase()
{
    // The handlers refer to this object, so they are taken away while it still exists.
    for (const char *scheme : {"http", "https"})
        QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
}

void TestInfoDialogs::init()
{
    // Without the file the windows start from the defaults, which the "defaults" row of
    // aboutLinks() needs. connectionInformation() also relies on it, since it ends by checking
    // that no file has appeared.
    QFile::remove(Config::kFileName);
    opened.clear();
    mosaicState.nbRendu = 0;
    mosaicState.connexion = true;
}

void TestInfoDialogs::setLinks(const QString &site, const QString &social, const QString &example)
{
    // The settings object is local: its destructor writes the file, so the links are on disk when
    // this function returns and the window is built.
    QSettings settings(Config::kFileName, QSettings::IniFormat);
    settings.setValue(QStringLiteral("siteUrl"), site);
    settings.setValue(QStringLiteral("socialUrl"), social);
    settings.setValue(QStringLiteral("webExampleUrl"), example);
}

// Callers show the window and wait for its exposure first, because the label's height is only
// settled once the layout has run. In a label 20 pixels high the click lands at (4, 10).
void TestInfoDialogs::clickLink(QLabel *label)
{
    // The link is the label's first character, at its left edge.
    QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(4, label->height() / 2));
}

void TestInfoDialogs::aboutCounterAndVersion_data()
{
    QTest::addColumn<int>("nbRendu");
    QTest::addColumn<QString>("sentence");
    QTest::newRow("three renders") << 3 << "Vous avez réalisé 3 rendus de mosaïque.";
    // French counts zero as singular, like one: "0 rendu", and the plural starts at two. An
    // English plural rule would fail on this row.
    QTest::newRow("none yet") << 0 << "Vous avez réalisé 0 rendu de mosaïque.";
    QTest::newRow("one") << 1 << "Vous avez réalisé 1 rendu de mosaïque.";
    // French digits are grouped by a narrow no-break space.
    QTest::newRow("many") << 12345 << "Vous avez réalisé 12\u202F345 rendus de mosaïque.";
}

void TestInfoDialogs::aboutCounterAndVersion()
{
    QFETCH(int, nbRendu);
    QFETCH(QString, sentence);
    mosaicState.nbRendu = nbRendu;

    APropos about;
    QCOMPARE(about.findChild<QLabel *>(QStringLiteral("label_nbRendu"))->text(), sentence);
    QCOMPARE(about.findChild<QLabel *>(QStringLiteral("label_version"))->text(),
             QStringLiteral("Tesra v1.0"));
    QCOMPARE(about.windowModality(), Qt::ApplicationModal);
    QCOMPARE(about.contextMenuPolicy(), Qt::NoContextMenu);

    // Read once, when the window is built.
    mosaicState.nbRendu = nbRendu + 1;
    // In the "three renders" row the counter is now 4 while the label must still say 3.
    QCOMPARE(about.findChild<QLabel *>(QStringLiteral("label_nbRendu"))->text(), sentence);
}

void TestInfoDialogs::aboutLinks_data()
{
    QTest::addColumn<bool>("configured");
    QTest::newRow("defaults") << false;
    QTest::newRow("from settings.ini") << true;
}

void TestInfoDialogs::aboutLinks()
{
    QFETCH(bool, configured);
    // The expected addresses come from Config itself, so the "defaults" row follows a change of
    // the default links.
    QUrl site(Config::defaultValue(Config::Key::SiteUrl).toString());
    QUrl social(Config::defaultValue(Config::Key::SocialUrl).toString());
    if (configured) {
        // The ampersand in the query checks that the address survives being put into the label's
        // rich text: it has to come out of the click exactly as it was stored.
        site = QUrl(QStringLiteral("https://site.test/tesra?a=1&b=2"));
        social = QUrl(QStringLiteral("http://social.test/tesra"));
        setLinks(site.toString(), social.toString(), QString());
    }
    QVERIFY(site.isValid() && !site.isEmpty());
    QVERIFY(social.isValid() && !social.isEmpty());

    APropos about;
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    auto *siteLabel = about.findChild<QLabel *>(QStringLiteral("label_3"));
    auto *socialLabel = about.findChild<QLabel *>(QStringLiteral("label_5"));
    // text() gives the label's source, link target included, so the host may occur in either the
    // target or the visible words.
    QCOMPARE(siteLabel->text().contains(site.host()), true);

    clickLink(siteLabel);
    QCOMPARE(opened, QList<QUrl>{site});
    clickLink(socialLabel);
    // The list has grown to two entries, site first. The outer parentheses keep the preprocessor
    // from taking the comma between the braces as a separator of macro arguments.
    QCOMPARE(opened, (QList<QUrl>{site, social}));
}

void TestInfoDialogs::invitation_data()
{
    QTest::addColumn<QDialogButtonBox::StandardButton>("button");
    QTest::addColumn<bool>("opensSite");
    QTest::newRow("Open") << QDialogButtonBox::Open << true;
    QTest::newRow("Cancel") << QDialogButtonBox::Cancel << false;
}

void TestInfoDialogs::invitation()
{
    QFETCH(QDialogButtonBox::StandardButton, button);
    QFETCH(bool, opensSite);
    setLinks(QStringLiteral("https://site.test/download"), QString(), QString());

    InviteNewVersion invite;
    invite.show();
    QVERIFY(QTest::qWaitForWindowExposed(&invite));
    QVERIFY(invite.isModal());
    QCOMPARE(invite.findChild<QLabel *>(QStringLiteral("label_numVersionActuelle"))->text(),
             QStringLiteral("1.0"));

    // The button is looked up by its standard role, so the test does not depend on its translated
    // caption.
    invite.findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))->button(button)->click();
    QVERIFY(!invite.isVisible());
    QCOMPARE(opened, opensSite ? QList<QUrl>{QUrl(QStringLiteral("https://site.test/download"))}
                               : QList<QUrl>{});
}

void TestInfoDialogs::exportWebExplanation()
{
    setLinks(QString(), QString(), QStringLiteral("https://site.test/example.html"));

    FenExplicationExportWeb explanation;
    explanation.show();
    QVERIFY(QTest::qWaitForWindowExposed(&explanation));
    QCOMPARE(explanation.windowModality(), Qt::ApplicationModal);
    QCOMPARE(explanation.minimumWidth(), 602);
    QCOMPARE(explanation.minimumHeight(), 338);
    QCOMPARE(explanation.maximumHeight(), 338);
    // The width may grow beyond 602, whereas the height is fixed, its minimum and maximum both
    // being 338.
    QVERIFY(explanation.maximumWidth() > 602);

    auto *link = explanation.findChild<QLabel *>(QStringLiteral("label_4"));
    QVERIFY(link->text().contains(QStringLiteral("Un exemple est visible sur ce lien.")));
    clickLink(link);
    QCOMPARE(opened, QList<QUrl>{QUrl(QStringLiteral("https://site.test/example.html"))});

    explanation.findChild<QPushButton *>(QStringLiteral("ok_pushButton"))->click();
    QVERIFY(!explanation.isVisible());
}

void TestInfoDialogs::connectionInformation_data()
{
    QTest::addColumn<bool>("before");
    QTest::addColumn<bool>("tick");
    QTest::addColumn<bool>("pressOk"); // else: the title bar's close button
    QTest::addColumn<bool>("after");

    // The box starts unticked; only "Ok" with the box ticked is an agreement.
    QTest::newRow("Ok, box left unticked") << true << false << true << false;
    QTest::newRow("Ok, box ticked") << false << true << true << true;
    QTest::newRow("closed after ticking") << false << true << false << false;
    QTest::newRow("closed, box left unticked, consent given before") << true << false << false << false;
}

// In each row the result equals "tick and pressOk", whatever the consent was before. "Ok, box left
// unticked" starts from true and ends at false, so confirming without a tick withdraws a consent,
// and closing the window does the same.
void TestInfoDialogs::connectionInformation()
{
    QFETCH(bool, before);
    QFETCH(bool, tick);
    QFETCH(bool, pressOk);
    QFETCH(bool, after);
    mosaicState.connexion = before;

    FenInfoConnexion info;
    info.show();
    QVERIFY(QTest::qWaitForWindowExposed(&info));
    QCOMPARE(info.windowModality(), Qt::ApplicationModal);
    auto *box = info.findChild<QCheckBox *>(QStringLiteral("connexion_checkBox"));
    QVERIFY(!box->isChecked()); // whatever the consent was
    if (tick)
        QTest::mouseClick(box, Qt::LeftButton);

    if (pressOk)
        info.findChild<QPushButton *>(QStringLiteral("ok_pushButton"))->click();
    else
        QVERIFY(info.close());
    QVERIFY(!info.isVisible());
    QCOMPARE(mosaicState.connexion, after);
    // Stored by the main window when it closes, not here.
    QVERIFY(!QFile::exists(Config::kFileName));
}

QTEST_MAIN(TestInfoDialogs)
#include "tst_infodialogs.moc"
