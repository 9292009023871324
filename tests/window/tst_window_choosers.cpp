// Where the three file choosers open: the reference's, the library's and the preferences' output
// folder chooser, each with a folder of its own that outlives the run.
#include "windowfixture.h"

#include "../dialogs/dialogtestkit.h"

#include "appstate.h"
#include "pref.h"

#include <QFileDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

using namespace WindowTestKit;

class TestWindowChoosers : public QObject, protected WindowFixture
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void startFolder_data();
    void startFolder();
    void lastFolderOutlivesTheRun_data();
    void lastFolderOutlivesTheRun();

private:
    // Opens the chooser ("reference", "library" or "output"), answers `answer` (empty: cancel) and
    // returns the folder it opened in.
    QString useChooser(const QString &chooser, const QString &answer = QString());
    void restart();

    QString home;
};

void TestWindowChoosers::init()
{
    setUpWindowTest("nbExecution=1\n");
    // A home of the test's own, without a Pictures folder until a row makes one.
    home = tmp->path() + QStringLiteral("/maison");
    QVERIFY(QDir().mkpath(home));
    qputenv("HOME", QFile::encodeName(home));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home + QStringLiteral("/.config")));
    window = makeWindow();
}

void TestWindowChoosers::cleanup()
{
    tearDownWindowTest();
}

void TestWindowChoosers::restart()
{
    QCOMPARE(closeInEventLoop([this] { window->close(); }), 0);
    window.reset();
    resetEngineState();
    window = makeWindow();
}

QString TestWindowChoosers::useChooser(const QString &chooser, const QString &answer)
{
    if (chooser == QLatin1String("reference")) {
        chooseReference(*window, answer);
        return answers.lastDir;
    }
    if (chooser == QLatin1String("library")) {
        addDirectoryThroughButton(*window, answer);
        return answers.lastDir;
    }

    // The preferences call the toolkit's own folder dialog.
    Pref pref;
    pref.show();
    pref.findChild<QRadioButton *>(QStringLiteral("radioButton_2"))->click();
    QString start;
    whenModal<QFileDialog>([&start, answer](QFileDialog *dialog) {
        start = dialog->directory().absolutePath();
        if (answer.isEmpty()) {
            dialog->reject();
        } else {
            dialog->setDirectory(answer);
            static_cast<QDialog *>(dialog)->accept();
        }
    });
    pref.findChild<QToolButton *>(QStringLiteral("save_toolButton"))->click();
    if (!answer.isEmpty())
        [&] { QCOMPARE(mosaicState.pathSavePerso, answer); }();
    return start;
}

void TestWindowChoosers::startFolder_data()
{
    QTest::addColumn<QString>("chooser");
    QTest::addColumn<QString>("stored");   // the chooser's key in settings.ini; "<t>": the temporary folder
    QTest::addColumn<bool>("pictures");    // a Pictures folder in the home folder
    QTest::addColumn<QString>("expected"); // "<home>", "<t>"

    for (const char *chooser : {"reference", "library", "output"}) {
        const QString c = QString::fromLatin1(chooser);
        QTest::addRow("%s, first use, no Pictures folder", chooser)
            << c << QString() << false << "<home>";
        QTest::addRow("%s, first use", chooser) << c << QString() << true << "<home>/Pictures";
        QTest::addRow("%s, last folder", chooser) << c << "<t>/dernier" << true << "<t>/dernier";
        QTest::addRow("%s, last folder gone", chooser) << c << "<t>/parti" << true << "<home>/Pictures";
    }
}

void TestWindowChoosers::startFolder()
{
    QFETCH(QString, chooser);
    QFETCH(QString, stored);
    QFETCH(bool, pictures);
    QFETCH(QString, expected);

    QVERIFY(QDir().mkpath(tmp->path() + QStringLiteral("/dernier")));
    if (pictures)
        QVERIFY(QDir().mkpath(home + QStringLiteral("/Pictures")));
    const QString key = chooser == QLatin1String("reference") ? QStringLiteral("lastDirRef")
        : chooser == QLatin1String("library")                 ? QStringLiteral("lastDirBase")
                                                              : QStringLiteral("lastDirSave");
    QByteArray file = "nbExecution=1\n";
    if (!stored.isEmpty())
        file += key.toUtf8() + '=' + stored.replace(QStringLiteral("<t>"), tmp->path()).toUtf8() + '\n';
    writeSettingsFile(file);
    expected.replace(QStringLiteral("<home>"), home).replace(QStringLiteral("<t>"), tmp->path());

    const QString start = useChooser(chooser);
    QCOMPARE(start, expected);
    // Whatever the start, nothing is typed in for the user.
    QVERIFY(QFileInfo(start).isDir());
}

void TestWindowChoosers::lastFolderOutlivesTheRun_data()
{
    QTest::addColumn<QString>("chooser");
    QTest::addColumn<QString>("chosen");   // under the temporary folder
    QTest::addColumn<QString>("expected"); // where the chooser opens next, under the temporary folder

    // A reference: the folder it is in. A library folder: the folder it was picked in, where its
    // neighbours are. The output folder: itself.
    QTest::newRow("reference") << "reference" << "photos/2023/chat.png" << "photos/2023";
    QTest::newRow("library") << "library" << "bibliothèque/vacances" << "bibliothèque";
    QTest::newRow("output") << "output" << "sorties" << "sorties";
}

void TestWindowChoosers::lastFolderOutlivesTheRun()
{
    QFETCH(QString, chooser);
    QFETCH(QString, chosen);
    QFETCH(QString, expected);

    const QString path = tmp->path() + QLatin1Char('/') + chosen;
    if (chooser == QLatin1String("reference")) {
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        makePicture(path, 40, 30, Qt::blue);
    } else {
        QVERIFY(QDir().mkpath(path));
    }
    useChooser(chooser, path);
    expected = tmp->path() + QLatin1Char('/') + expected;
    QCOMPARE(useChooser(chooser), expected);

    // The other choosers keep their own folders.
    for (const char *other : {"reference", "library", "output"}) {
        if (chooser != QLatin1String(other))
            QCOMPARE(useChooser(QString::fromLatin1(other)), home);
    }

    restart();
    QCOMPARE(useChooser(chooser), expected);
}

QTEST_MAIN(TestWindowChoosers)
#include "tst_window_choosers.moc"
