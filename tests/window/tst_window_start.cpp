// The window program's command line: the settings folder it names and the pictures and folders it
// opens, through a real main window.
#include "windowtestkit.h"

#include "appstate.h"
#include "config.h"
#include "startoptions.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

using namespace WindowTestKit;

// Checks a command line in three stages: the parsed options alone, the settings folder they
// select, and the pictures and folders they open in a real window. The tests share global state,
// namely mosaicState, answers, the folder held by Config and XDG_DATA_HOME, so init() and
// cleanup() reset it around each row. The order matters: a settings folder is applied before
// makeWindow(), because the window has read its settings by the time that call returns, and paths
// are opened only after it. The declaration here lets the Action enum travel through the test data
// columns.
Q_DECLARE_METATYPE(StartOptions::Action)

class TestWindowStart : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void parse_data();
    void parse();
    void settingsFolder_data();
    void settingsFolder();
    void settingsFolderThatCannotBeMade();
    void filesGivenToTheWindow_data();
    void filesGivenToTheWindow();
    void laterStartOpensItsFiles();

private:
    // Fresh for each row, so that folders made by one row cannot make a "first start" row find
    // them.
    std::unique_ptr<QTemporaryDir> tmp;
    std::unique_ptr<DialogWatcher> dialogs;
    // Stays null in the tests that only parse or only choose a folder; cleanup() copes, since
    // resetting a null pointer does nothing.
    std::unique_ptr<FenPrinc> window;
    // Only a path: init() does not create the folder, which leaves its creation to the per-user
    // rows of settingsFolder().
    QString dataHome;
};

void TestWindowStart::initTestCase()
{
    // As the program names itself, so that the per-user folder is the program's.
    QCoreApplication::setApplicationName(QStringLiteral("tesra"));
    // The "version" row of parse_data() expects "tesra 1.0", so the name and this number must
    // change together with it.
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0"));
}

void TestWindowStart::init()
{
    removeSettingsFile();
    resetEngineState();
    installChoosers();
    // An empty name puts Config back on its default, settings.ini relative to the current
    // directory, whatever an earlier test selected.
    Config::setFolder(QString());
    tmp = std::make_unique<QTemporaryDir>();
    QVERIFY(tmp->isValid());
    // The per-user data folder of the desktop's rules, inside the test's own folder.
    dataHome = tmp->filePath(QStringLiteral("xdg-data"));
    // Set before any parsing, as the per-user rows expect a path built from this same value:
    // "@data/tesra" becomes dataHome followed by /tesra.
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome));
    dialogs = std::make_unique<DialogWatcher>();
}

void TestWindowStart::cleanup()
{
    // The window goes first: after a failed check it may still stand here, and it must not outlive
    // the dialog watcher or the folder holding its pictures.
    window.reset();
    dialogs.reset();
    Config::setFolder(QString());
    qunsetenv("XDG_DATA_HOME");
    tmp.reset();
    // Kept last because QCOMPARE returns from the function when it fails, which would skip any
    // resetting placed after it.
    QCOMPARE(answers.unexpected, 0);
}

void TestWindowStart::parse_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<StartOptions::Action>("action");
    // "@cwd" and "@data" stand for the current directory and XDG_DATA_HOME.
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<QString>("messagePart");

    using A = StartOptions::Action;
    QTest::newRow("nothing: settings in the current directory")
        << QStringList{} << A::Start << QString() << QStringList{} << QString();
    QTest::newRow("named folder, relative")
        << QStringList{"--settings-dir", "conf/tesra"} << A::Start << "@cwd/conf/tesra"
        << QStringList{} << QString();
    // The "a/.." pair cancels out and the final slash is dropped, so /srv/a/../b/ is expected as
    // /srv/b.
    QTest::newRow("named folder, with =, cleaned")
        << QStringList{"--settings-dir=/srv/a/../b/"} << A::Start << "/srv/b" << QStringList{}
        << QString();
    QTest::newRow("per-user folder")
        << QStringList{"--user-settings"} << A::Start << "@data/tesra" << QStringList{}
        << QString();
    QTest::newRow("files, made absolute, in order")
        << QStringList{"photo.jpg", "./lib/../lib2", "/abs/ref.png"} << A::Start << QString()
        << QStringList{"@cwd/photo.jpg", "@cwd/lib2", "/abs/ref.png"} << QString();
    // The address is decoded as well as stripped of its scheme: %20 comes back as a space in the
    // path.
    QTest::newRow("a file: address is its local path")
        << QStringList{"file:///home/u/Mes%20photos/a.jpg"} << A::Start << QString()
        << QStringList{"/home/u/Mes photos/a.jpg"} << QString();
    QTest::newRow("option after a file")
        << QStringList{"a.png", "--user-settings"} << A::Start << "@data/tesra"
        << QStringList{"@cwd/a.png"} << QString();
    // After a lone "--" the next word is a path even though it starts with dashes, so the settings
    // folder stays empty.
    QTest::newRow("a file named like an option, after --")
        << QStringList{"--", "--user-settings"} << A::Start << QString()
        << QStringList{"@cwd/--user-settings"} << QString();
    // From here on the rows do not start the program: parse() checks their action and message
    // only, and their folder and path columns are mere fillers.
    QTest::newRow("help") << QStringList{"--help"} << A::Help << QString() << QStringList{}
                          << "--user-settings";
    QTest::newRow("help tells how folders are added")
        << QStringList{"--help"} << A::Help << QString() << QStringList{}
        << "sous-dossiers.";
    QTest::newRow("version") << QStringList{"-v"} << A::Version << QString() << QStringList{}
                             << "tesra 1.0\n";
    QTest::newRow("both folders") << QStringList{"--user-settings", "--settings-dir", "x"}
                                  << A::Error << QString() << QStringList{} << "--user-settings";
    // An empty value after "=" and a value left out altogether (the next row) are separate cases,
    // and both must end in an error that names the option.
    QTest::newRow("empty folder name") << QStringList{"--settings-dir="} << A::Error << QString()
                                       << QStringList{} << "--settings-dir";
    QTest::newRow("folder name missing") << QStringList{"--settings-dir"} << A::Error << QString()
                                         << QStringList{} << "settings-dir";
    QTest::newRow("unknown option") << QStringList{"--bogus", "a.png"} << A::Error << QString()
                                    << QStringList{} << "bogus";
}

void TestWindowStart::parse()
{
    QFETCH(QStringList, arguments);
    QFETCH(StartOptions::Action, action);
    QFETCH(QString, folder);
    QFETCH(QStringList, paths);
    QFETCH(QString, messagePart);

    // The marks are replaced here and not in the data function, because QtTest runs that function
    // before init() has chosen this row's dataHome. The text is taken by value, so the fetched
    // data stays as it was.
    auto expand = [this](QString text) {
        return text.replace(QLatin1String("@cwd"), QDir::currentPath())
            .replace(QLatin1String("@data"), dataHome);
    };

    // The program's name comes first, as in the argument list Qt gives an application, so the
    // row's own arguments begin at the second place.
    const StartOptions options = StartOptions::parse(QStringList{"tesra"} + arguments);
    QCOMPARE(options.action, action);
    // An empty messagePart is contained in any text, so this line proves nothing for the Start
    // rows; the check that their message is empty follows below.
    QVERIFY2(options.message.contains(messagePart), qPrintable(options.message));
    if (action != StartOptions::Action::Start)
        return;
    QVERIFY(options.message.isEmpty());
    QCOMPARE(options.settingsFolder, expand(folder));
    QStringList expected;
    for (const QString &path : std::as_const(paths))
        expected.append(expand(path));
    QCOMPARE(options.paths, expected);
}

void TestWindowStart::settingsFolder_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("fileDir"); // "@cwd", "@data" or below the test's folder
    // Whether a settings file is there before the start. With one, the run count is read as 4 and
    // written as 5; without one it goes from 0 to 1.
    QTest::addColumn<bool>("earlierFile");

    QTest::newRow("current directory, earlier file") << QStringList{} << "@cwd" << true;
    QTest::newRow("current directory, first start") << QStringList{} << "@cwd" << false;
    QTest::newRow("named folder, earlier file")
        << QStringList{"--settings-dir", "@tmp/conf"} << "@tmp/conf" << true;
    // Two missing levels, so the parent folder has to be made too.
    QTest::newRow("named folder made on the first start")
        << QStringList{"--settings-dir", "@tmp/new/nested"} << "@tmp/new/nested" << false;
    QTest::newRow("per-user folder, earlier file")
        << QStringList{"--user-settings"} << "@data/tesra" << true;
    QTest::newRow("per-user folder made on the first start")
        << QStringList{"--user-settings"} << "@data/tesra" << false;
}

// A start reads the file where the options say, the close writes it there, and a settings.ini
// elsewhere (the current directory's) is neither read nor touched.
void TestWindowStart::settingsFolder()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, fileDir);
    QFETCH(bool, earlierFile);

    auto expand = [this](QString text) {
        return text.replace(QLatin1String("@cwd"), QDir::currentPath())
            .replace(QLatin1String("@data"), dataHome)
            .replace(QLatin1String("@tmp"), tmp->path());
    };
    // QFETCH made a local copy, so the arguments can be expanded in place without changing the
    // row.
    for (QString &argument : arguments)
        argument = expand(argument);
    const QString dir = expand(fileDir);
    const QString file = dir + QStringLiteral("/settings.ini");
    // In this case the file under test is the current directory's own, so no decoy is written: it
    // would overwrite the earlier file.
    const bool inCurrentDirectory = dir == QDir::currentPath();

    const QString stored = makeLibrary(tmp->filePath(QStringLiteral("stored")), 2, 20, 20);
    const QString added = makeLibrary(tmp->filePath(QStringLiteral("added")), 1, 20, 20);
    if (earlierFile) {
        QVERIFY(QDir().mkpath(dir));
        // Lives only in this block: its destructor writes the values out, so the file is complete
        // before the window reads it.
        QSettings earlier(file, QSettings::IniFormat);
        earlier.setValue(QStringLiteral("nbExecution"), 4);
        earlier.setValue(QStringLiteral("BaseDirPath/nbDir"), 1);
        earlier.setValue(QStringLiteral("BaseDirPath/dir0"), stored);
    } else {
        // A first start must have to make its folder. The current directory is excused, since it
        // exists anyway.
        QVERIFY(!QFileInfo::exists(dir) || inCurrentDirectory);
    }
    // A file in the current directory that must be left alone when another folder is named.
    const QByteArray decoy = "nbExecution=9\n[BaseDirPath]\nnbDir=0\n";
    // Its run count of 9 matches neither expected value, 4 or 0, so a window reading the wrong
    // file is caught below.
    if (!inCurrentDirectory)
        writeSettingsFile(decoy);

    const StartOptions options = StartOptions::parse(QStringList{"tesra"} + arguments);
    QCOMPARE(options.action, StartOptions::Action::Start);
    QString error;
    // Must come before makeWindow(), otherwise the window would take its settings from the default
    // place.
    QVERIFY2(options.useSettingsFolder(&error), qPrintable(error));
    QVERIFY(QFileInfo(dir).isDir());
    // Both sides are made absolute because the default path is relative: plain settings.ini.
    QCOMPARE(QFileInfo(Config::filePath()).absoluteFilePath(), QFileInfo(file).absoluteFilePath());

    window = makeWindow();
    QCOMPARE(mosaicState.nbExecution, earlierFile ? 4 : 0);
    QCOMPARE(libraryPaths(), earlierFile ? QStringList{stored} : QStringList{});
    // Gives the close something new to write, so the file is proved to be saved and not just left
    // as it was.
    addDirectoryThroughButton(*window, added);
    QCOMPARE(closeInEventLoop([this] { window->close(); }), 0);

    QSettings written(file, QSettings::IniFormat);
    QCOMPARE(written.value(QStringLiteral("nbExecution")).toInt(), earlierFile ? 5 : 1);
    const QStringList library = earlierFile ? QStringList{stored, added} : QStringList{added};
    QCOMPARE(written.value(QStringLiteral("BaseDirPath/nbDir")).toInt(), library.size());
    // The order counts as well: with an earlier file, stored keeps index 0 and added takes index
    // 1.
    for (int i = 0; i < library.size(); ++i)
        QCOMPARE(written.value(Config::baseDirKey(i)).toString(), library.at(i));
    if (!inCurrentDirectory)
        QCOMPARE(readSettingsFile(), decoy);
}

void TestWindowStart::settingsFolderThatCannotBeMade()
{
    // A plain file stands where a folder is wanted. No folder can be made at its path or below it,
    // whatever rights the user running the test has.
    const QString blocker = tmp->filePath(QStringLiteral("a-file"));
    QFile file(blocker);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    for (const QString &folder : {blocker, blocker + QStringLiteral("/below")}) {
        const StartOptions options =
            StartOptions::parse({QStringLiteral("tesra"), QStringLiteral("--settings-dir"), folder});
        QString error;
        QVERIFY(!options.useSettingsFolder(&error));
        QVERIFY2(error.contains(folder), qPrintable(error));
        // A refused folder must leave Config on its default path, not half switched to the new
        // one.
        QCOMPARE(Config::filePath(), QStringLiteral("settings.ini"));
    }
}

void TestWindowStart::filesGivenToTheWindow_data()
{
    // Names below the test's folder: ref.png and other.jpg are pictures, stored/ is in the library
    // before the start, lib2/ is not, broken.png is not a picture, missing.png does not exist.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("reference");     // "" when none is chosen
    QTest::addColumn<bool>("referenceReadable");
    QTest::addColumn<QStringList>("library");
    QTest::addColumn<QStringList>("warnings");  // titles of the message boxes, in order

    QTest::newRow("picture becomes the reference")
        << QStringList{"ref.png"} << "ref.png" << true << QStringList{"stored"} << QStringList{};
    QTest::newRow("folder joins the library")
        << QStringList{"lib2"} << "" << false << QStringList{"stored", "lib2"} << QStringList{};
    // A year folder holds its pictures in its event folders: they come with it, unasked.
    QTest::newRow("folder without pictures of its own")
        << QStringList{"2019"} << "" << false << QStringList{"stored", "2019"} << QStringList{};
    QTest::newRow("folder already in the library")
        << QStringList{"stored"} << "" << false << QStringList{"stored"}
        << QStringList{"Répertoire déjà ajouté"};
    // Paths are handled in turn: ref.png is chosen first and then replaced by other.jpg, while the
    // folder between them joins the library.
    QTest::newRow("folders and pictures: the last picture is the reference")
        << QStringList{"ref.png", "lib2", "other.jpg"} << "other.jpg" << true
        << QStringList{"stored", "lib2"} << QStringList{};
    // The path is still kept as the reference and shown in its field, but no size is read from it,
    // so the launch button stays disabled.
    QTest::newRow("not a picture") << QStringList{"broken.png"} << "broken.png" << false
                                   << QStringList{"stored"} << QStringList{"Image illisible"};
    QTest::newRow("missing path") << QStringList{"missing.png"} << "missing.png" << false
                                  << QStringList{"stored"} << QStringList{"Image illisible"};
}

// Each path does what its chooser would have done with it, once the window stands.
void TestWindowStart::filesGivenToTheWindow()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, reference);
    QFETCH(bool, referenceReadable);
    QFETCH(QStringList, library);
    QFETCH(QStringList, warnings);

    const QString base = tmp->path() + QLatin1Char('/');
    makeReference(base + QStringLiteral("ref.png"), 120, 90);
    makeReference(base + QStringLiteral("other.jpg"), 100, 100);
    makeLibrary(base + QStringLiteral("stored"), 2, 20, 20);
    makeLibrary(base + QStringLiteral("lib2"), 2, 20, 20);
    makeLibrary(base + QStringLiteral("lib2/sous-dossier"), 1, 20, 20);
    // No picture is put in 2019 itself, only in its two subfolders: 2 + 1 gives the 3 images
    // checked below.
    makeLibrary(base + QStringLiteral("2019/mer"), 2, 20, 20);
    makeLibrary(base + QStringLiteral("2019/neige"), 1, 20, 20);
    QFile broken(base + QStringLiteral("broken.png"));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write("not a picture");
    broken.close();
    writeSettingsFile("nbExecution=1\n[BaseDirPath]\nnbDir=1\ndir0=" + base.toUtf8() + "stored\n");

    // Relative arguments, as a terminal would give them.
    const QString here = QDir::currentPath();
    // Relative names are resolved during parsing, so the test's folder has to be current at that
    // moment.
    QVERIFY(QDir::setCurrent(tmp->path()));
    const StartOptions options = StartOptions::parse(QStringList{"tesra"} + arguments);
    // Put back before the window is made, because settings.ini is itself looked up relative to the
    // current directory.
    QVERIFY(QDir::setCurrent(here));
    QCOMPARE(options.action, StartOptions::Action::Start);

    window = makeWindow();
    options.openPaths(*window);

    const QString referencePath = reference.isEmpty() ? QString() : base + reference;
    QCOMPARE(mosaicState.pathRef, referencePath);
    QCOMPARE(child<QLineEdit>(*window, "pathRef_lineEdit")->text(), referencePath);
    QCOMPARE(mosaicState.refWidth > 0 && mosaicState.refHeight > 0, referenceReadable);
    // Choosing a readable reference also sets the save folder to the one that holds the picture.
    if (referenceReadable)
        QCOMPARE(mosaicState.pathSave, tmp->path());

    QStringList expectedLibrary;
    for (const QString &name : std::as_const(library))
        expectedLibrary.append(base + name);
    QCOMPARE(libraryPaths(), expectedLibrary);
    // Neither lib2 nor 2019 may raise the question about subfolders, though the first leaves its
    // subfolder out and the second takes its own in.
    QCOMPARE(answers.subfolderCalls, 0);
    for (int i = 0; i < library.size(); ++i) {
        // lib2 holds 2 pictures and a subfolder of 1 that stays out; 2019 only subfolders.
        if (library.at(i) == QLatin1String("2019"))
            QCOMPARE(mosaicState.baseDirs.at(i).images.size(), 3);
        if (library.at(i) == QLatin1String("lib2"))
            QCOMPARE(mosaicState.baseDirs.at(i).images.size(), 2);
    }
    // The stored folder already gives every row a library with pictures, so only the reference
    // decides whether a render can start.
    QCOMPARE(child<QPushButton>(*window, "LancerMoz")->isEnabled(), referenceReadable);

    QStringList titles;
    for (const MessageRecord &m : std::as_const(dialogs->messages))
        titles.append(m.title);
    // Comparing whole lists also fails on an extra box, so rows without warnings prove that
    // nothing was shown.
    QCOMPARE(titles, warnings);
    QCOMPARE(answers.fileCalls + answers.directoryCalls, 0);
}

// A second start of the program on the same settings hands its files to this window, which comes
// to the front and opens them as the command line would; during an analysis they wait for it.
void TestWindowStart::laterStartOpensItsFiles()
{
    const QString base = tmp->path() + QLatin1Char('/');
    makeReference(base + QStringLiteral("ref.png"), 120, 90);
    makeLibrary(base + QStringLiteral("2019/mer"), 2, 20, 20);
    makeLibrary(base + QStringLiteral("lib"), 3, 20, 20);
    // No folder is stored, so the only analysis running at the hand-over is that of the folder
    // added through the button.
    writeSettingsFile("nbExecution=1\n");
    window = makeWindow();
    window->show();
    // Takes the activation away from the main window; without it the last check could pass
    // although nothing came to the front.
    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));

    // Handed over while the library's analysis runs: taken once it has ended.
    FenPrinc::analysisDialogDelay = 0;
    // An empty library beside a single listed row means that lib has its row but its analysis has
    // not ended, which is the moment wanted for the hand-over.
    dialogs->onProgressValue = [this, base](int) {
        if (libraryPaths().isEmpty() && mosaicState.baseDirModel.rowCount() == 1)
            window->openFromLaterStart({base + QStringLiteral("2019"), base + QStringLiteral("ref.png")});
    };
    addDirectoryThroughButton(*window, base + QStringLiteral("lib"));
    // Removed before the waits below, so the analysis of 2019 runs without the hook.
    dialogs->onProgressValue = nullptr;
    FenPrinc::analysisDialogDelay = 300;

    // Waits in the event loop, as the files are opened after the analysis. lib comes first
    // although 2019 was handed over before lib was done.
    QTRY_COMPARE(libraryPaths(), (QStringList{base + QStringLiteral("lib"), base + QStringLiteral("2019")}));
    QTRY_COMPARE(mosaicState.pathRef, base + QStringLiteral("ref.png"));
    QCOMPARE(mosaicState.baseDirs.at(1).images.size(), 2);
    QCOMPARE(answers.subfolderCalls, 0);
    QTRY_COMPARE(QApplication::activeWindow(), window.get());
}

QTEST_MAIN(TestWindowStart)
#include "tst_window_start.moc"
