// settings.ini through a real main window: what a start reads, what a close writes, and what the
// next start makes of it.
#include "windowtestkit.h"

#include "appstate.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>

using namespace WindowTestKit;

class TestWindowSettings : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void firstStartAndFirstClose();
    void startupParametersAreForced();
    void twelveDirectoriesComeBackInOrder();
    void removalLeavesNoStaleKey();
    void outputFolder_data();
    void outputFolder();
    void damagedFile_data();
    void damagedFile();
    void settingsFileKinds_data();
    void settingsFileKinds();
    void libraryReadIsNeverStoredShorter();
    void quitFromTheMenuWritesTheSettings();
    void zoomableExportIsKept_data();
    void zoomableExportIsKept();
    void anotherWindowsWritesAreKept_data();
    void anotherWindowsWritesAreKept();

private:
    QStringList makeDirectories(const QStringList &names, int pictures = 1);
    int closeWindow();

    // Implicit destruction runs in reverse order of declaration, so it follows the same order as
    // cleanup(): window, watcher, then folder.
    std::unique_ptr<QTemporaryDir> tmp;
    std::unique_ptr<DialogWatcher> dialogs;
    std::unique_ptr<FenPrinc> window;
};

void TestWindowSettings::init()
{
    removeSettingsFile();
    // settingsFileKinds() puts a folder under this name and may stop at a failed check before
    // removing it. A leftover would change what the next start finds.
    QDir(QStringLiteral("settings.ini")).removeRecursively();
    resetEngineState();
    installChoosers();
    tmp = std::make_unique<QTemporaryDir>();
    QVERIFY(tmp->isValid());
    // The watcher must stand before a window is made, because a start can already show a message
    // about the settings file.
    dialogs = std::make_unique<DialogWatcher>();
}

void TestWindowSettings::cleanup()
{
    // The window goes first, while the watcher and the folders it works on still exist. A reset of
    // an empty pointer does nothing, so a test that stopped early is cleaned up too.
    window.reset();
    dialogs.reset();
    tmp.reset();
    // Checked last, because a failed QCOMPARE returns at once and would skip the releases above.
    QCOMPARE(answers.unexpected, 0);
}

// Makes one library per name below the temporary folder and returns the paths in the order of the
// names, which the tests compare with the library and with the stored keys. It can be called again
// in a test to add more names.
QStringList TestWindowSettings::makeDirectories(const QStringList &names, int pictures)
{
    QStringList paths;
    for (const QString &name : names)
        paths.append(makeLibrary(tmp->path() + QLatin1Char('/') + name, pictures, 20, 20));
    return paths;
}

int TestWindowSettings::closeWindow()
{
    // The close runs inside an event loop and the loop's result is returned; callers expect 0. The
    // window object outlives its closing, so a test can still look at it or must reset it before
    // the next start.
    return closeInEventLoop([this] { window->close(); });
}

void TestWindowSettings::firstStartAndFirstClose()
{
    window = makeWindow();

    QVERIFY(mosaicState.autoPathSave);
    QVERIFY(mosaicState.pathSave.isEmpty());
    QCOMPARE(mosaicState.nbRendu, 0);
    QCOMPARE(mosaicState.nbExecution, 0);
    // The connection window was closed without "Ok": no statistics.
    QVERIFY(!mosaicState.connexion);
    QVERIFY(mosaicState.baseDirs.isEmpty());
    QCOMPARE(mosaicState.baseDirModel.rowCount(), 0);
    QVERIFY(dialogs->progress.isEmpty());

    QCOMPARE(closeWindow(), 0);

    QSettings file(QStringLiteral("settings.ini"), QSettings::IniFormat);
    QCOMPARE(file.value(QStringLiteral("nbRendu")).toInt(), 0);
    // The start keeps the stored count in memory and the file gets one more after the close: 0
    // becomes 1 here, and 4 becomes 5 in settingsFileKinds().
    QCOMPARE(file.value(QStringLiteral("nbExecution")).toInt(), 1);
    // Compared as text, since a missing key would also convert to the boolean false.
    QCOMPARE(file.value(QStringLiteral("connexion")).toString(), QStringLiteral("false"));
    QCOMPARE(file.value(QStringLiteral("BaseDirPath/nbDir")).toInt(), 0);
    // The two preference keys belong to the preferences dialog.
    QVERIFY(!file.contains(QStringLiteral("autoPathSave")));
    QVERIFY(!file.contains(QStringLiteral("pathSavePerso")));

    // A missing key converts to 0 as well, so the raw text has to show that the section and its
    // zero count were really written.
    const QByteArray text = readSettingsFile();
    QVERIFY(text.contains("[BaseDirPath]"));
    QVERIFY(text.contains("nbDir=0"));
}

void TestWindowSettings::startupParametersAreForced()
{
    // The three parameters differ from the forced values 5, 20 and 1.0, so a start that took them
    // from the file would be noticed.
    writeSettingsFile("nbExecution=3\nborderSize=12\nblockSize=99\nratio=2.5\n");
    window = makeWindow();

    auto *colour = child<QSlider>(*window, "horizontalSlider_couleur");
    // A slider signals only a change of value. Moving it to 0 first shows that it drives
    // colorLevel, and gives the later return to 2 something to change.
    colour->setValue(0);
    QCOMPARE(mosaicState.colorLevel, 0);
    mosaicState.borderSize = 17;
    mosaicState.blockSize = 77;
    mosaicState.imgBaseSize = 11;
    mosaicState.ratio = 0.5f;
    mosaicState.distanceMin = 9;

    // Called on a standing window and without a close in between, so the file still holds its
    // first content while the values in memory have all been moved.
    window->lireSettings();

    QCOMPARE(mosaicState.borderSize, 5);
    QCOMPARE(mosaicState.blockSize, 20);
    QCOMPARE(mosaicState.imgBaseSize, 50);
    QCOMPARE(mosaicState.ratio, 1.0f);
    QCOMPARE(mosaicState.distanceMin, 1);
    QCOMPARE(colour->value(), 2);
    QCOMPARE(mosaicState.colorLevel, 2);
    QVERIFY(mosaicState.color);
    // Shows that the file really was read: the counter comes from it, although the parameters
    // beside it are ignored.
    QCOMPARE(mosaicState.nbExecution, 3);
}

void TestWindowSettings::twelveDirectoriesComeBackInOrder()
{
    QStringList names;
    for (int i = 0; i < 12; ++i)
        names.append(QStringLiteral("lib%1").arg(i, 2, 10, QLatin1Char('0')));
    // Characters the INI format treats specially must survive the round trip.
    names[3] = QStringLiteral("vacances, été; \"plage\" #2");
    names[7] = QStringLiteral("a=b [c]");
    QStringList paths;
    QStringList counts;
    for (int i = 0; i < names.size(); ++i) {
        paths.append(makeLibrary(tmp->path() + QLatin1Char('/') + names[i], i % 3, 20, 20));
        counts.append(QString::number(i % 3));
    }

    writeSettingsFile("nbExecution=1\n");
    window = makeWindow();
    for (const QString &path : std::as_const(paths))
        addDirectoryThroughButton(*window, path);
    QCOMPARE(libraryPaths(), paths);
    QCOMPARE(closeWindow(), 0);

    {
        QSettings file(QStringLiteral("settings.ini"), QSettings::IniFormat);
        QCOMPARE(file.value(QStringLiteral("BaseDirPath/nbDir")).toInt(), 12);
        for (int i = 0; i < 12; ++i)
            QCOMPARE(file.value(QStringLiteral("BaseDirPath/dir%1").arg(i)).toString(), paths[i]);
        QCOMPARE(file.value(QStringLiteral("nbExecution")).toInt(), 2);
    }

    window.reset();
    resetEngineState();
    dialogs->progress.clear();
    window = makeWindow();

    QCOMPARE(libraryPaths(), paths);
    QCOMPARE(libraryRows(0), names);
    QCOMPARE(libraryRows(1), counts);
    // The stored directories are analysed again in one pass, behind one dialog.
    QCOMPARE(dialogs->progress.size(), 1);
    QCOMPARE(mosaicState.nbExecution, 2);
}

void TestWindowSettings::removalLeavesNoStaleKey()
{
    const QStringList paths = makeDirectories({"alpha", "beta", "gamma"});
    writeSettingsFile("nbExecution=1\n");
    window = makeWindow();
    for (const QString &path : paths)
        addDirectoryThroughButton(*window, path);
    QCOMPARE(closeWindow(), 0);

    window.reset();
    resetEngineState();
    window = makeWindow();
    QCOMPARE(libraryPaths(), paths);
    auto *view = child<QTableView>(*window, "baseDir_tableView");
    // The delete button acts on the current row, and row 1 is beta. The close must then move gamma
    // from dir2 down to dir1.
    view->setCurrentIndex(mosaicState.baseDirModel.index(1, 0));
    child<QPushButton>(*window, "delBaseDir_button")->click();
    QCOMPARE(libraryPaths(), (QStringList{paths[0], paths[2]}));
    QCOMPARE(closeWindow(), 0);

    {
        QSettings file(QStringLiteral("settings.ini"), QSettings::IniFormat);
        QCOMPARE(file.value(QStringLiteral("BaseDirPath/nbDir")).toInt(), 2);
        QCOMPARE(file.value(QStringLiteral("BaseDirPath/dir0")).toString(), paths[0]);
        QCOMPARE(file.value(QStringLiteral("BaseDirPath/dir1")).toString(), paths[2]);
        // Gone, so that a count damaged later cannot bring the removed folder back.
        QVERIFY(!file.contains(QStringLiteral("BaseDirPath/dir2")));
        // With an unreadable count the next start follows the keys from dir0 upwards. A leftover
        // dir2 would therefore be read as well. The end of the block destroys the QSettings
        // object, which writes this change before the next window reads the file.
        file.setValue(QStringLiteral("BaseDirPath/nbDir"), QStringLiteral("abc"));
    }

    window.reset();
    resetEngineState();
    window = makeWindow();
    QCOMPARE(libraryPaths(), (QStringList{paths[0], paths[2]}));
    QCOMPARE(libraryRows(0), (QStringList{"alpha", "gamma"}));
}

void TestWindowSettings::outputFolder_data()
{
    // %OUT% stands for a folder below the temporary one, whose path is known only when the test
    // runs.
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("custom");

    QTest::newRow("beside the reference") << QByteArray("nbExecution=1\n") << false;
    // A stored folder has no effect while autoPathSave is true; the path is given here to prove
    // that.
    QTest::newRow("explicitly beside the reference")
        << QByteArray("nbExecution=1\nautoPathSave=true\npathSavePerso=%OUT%\n") << false;
    QTest::newRow("custom folder")
        << QByteArray("nbExecution=1\nautoPathSave=false\npathSavePerso=%OUT%\n") << true;
}

void TestWindowSettings::outputFolder()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, custom);

    // The space and the accented letter check that a path written as plain UTF-8 comes back
    // unchanged.
    const QString out = tmp->path() + QStringLiteral("/mes mosaïques");
    QDir().mkpath(out);
    writeSettingsFile(content.replace("%OUT%", out.toUtf8()));
    const QString refDir = tmp->path() + QStringLiteral("/photos");
    QDir().mkpath(refDir);
    const QString reference = makePicture(refDir + QStringLiteral("/chat.png"), 40, 30, Qt::red);

    window = makeWindow();
    QCOMPARE(mosaicState.autoPathSave, !custom);
    // Without a custom folder the path stays empty until a reference is chosen, and then becomes
    // the folder of that picture. A custom folder is there from the start and survives the choice.
    QCOMPARE(mosaicState.pathSave, custom ? out : QString());

    chooseReference(*window, reference);
    QCOMPARE(mosaicState.pathSave, custom ? out : refDir);
}

void TestWindowSettings::damagedFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("expected"); // directory names under the temporary folder
    QTest::addColumn<int>("nbRendu");

    // The zero byte is added as a piece of its own, because a QByteArray made from a literal ends
    // at the first zero.
    QTest::newRow("binary garbage")
        << QByteArray("\x01\x02\xff\xfe[[[\n=\n") + QByteArray(1, '\0')
               + QByteArray("\x7f]]\nnbExecution=1\n")
        << QStringList() << 0;
    // A count that cannot be read: the paths are read as long as they follow on from dir0.
    QTest::newRow("words instead of numbers")
        << QByteArray("nbRendu=lots\nnbExecution=1\nconnexion=maybe\n[BaseDirPath]\nnbDir=two\n"
                      "dir0=%T%/A\n")
        << QStringList{"A"} << 0;
    // A negative count is handled like an unreadable one, so both paths come back, and nbRendu in
    // the same file keeps its valid 4.
    QTest::newRow("negative count")
        << QByteArray("nbRendu=4\nnbExecution=1\n[BaseDirPath]\nnbDir=-5\ndir0=%T%/A\ndir1=%T%/B\n")
        << QStringList{"A", "B"} << 4;
    // 99999999999 is above the largest 32-bit int, 2147483647, so the conversion fails and the
    // paths are followed from dir0.
    QTest::newRow("count beyond int")
        << QByteArray("nbExecution=1\n[BaseDirPath]\nnbDir=99999999999\ndir0=%T%/A\ndir1=%T%/B\n")
        << QStringList{"A", "B"} << 0;
    QTest::newRow("count missing")
        << QByteArray("nbExecution=1\n[BaseDirPath]\ndir0=%T%/A\ndir1=%T%/B\n")
        << QStringList{"A", "B"} << 0;
    // Following stops at the first missing key: dir1 is absent, so dir2 is not reached.
    QTest::newRow("count unreadable, a gap after dir0")
        << QByteArray("nbExecution=1\n[BaseDirPath]\nnbDir=abc\ndir0=%T%/A\ndir2=%T%/B\n")
        << QStringList{"A"} << 0;
    // A key with an empty value still counts as present. It adds no folder, but the reading goes
    // on to dir1.
    QTest::newRow("count unreadable, an empty path")
        << QByteArray("nbExecution=1\n[BaseDirPath]\nnbDir=\ndir0=\ndir1=%T%/B\n")
        << QStringList{"B"} << 0;
    // A readable count allows gaps, unlike an unreadable one: indexes 0 to 4 are valid, so dir3 is
    // taken although dir1 and dir2 are missing.
    QTest::newRow("count beyond the stored paths")
        << QByteArray("nbExecution=1\n[BaseDirPath]\nnbDir=5\ndir0=%T%/A\ndir3=%T%/B\n")
        << QStringList{"A", "B"} << 0;
    // This count fits in an int and is therefore valid, but trying each index up to it would take
    // two billion lookups. The keys are written in reverse, and the result must still follow the
    // index.
    QTest::newRow("count in the billions")
        << QByteArray("nbExecution=1\n[BaseDirPath]\nnbDir=2000000000\ndir1=%T%/B\ndir0=%T%/A\n")
        << QStringList{"A", "B"} << 0;
    // dir01 is not another spelling of dir1, so the second index counts as missing.
    QTest::newRow("index spelt with a zero")
        << QByteArray("nbExecution=1\n[BaseDirPath]\nnbDir=2\ndir0=%T%/A\ndir01=%T%/B\n")
        << QStringList{"A"} << 0;
    QTest::newRow("empty path")
        << QByteArray("nbExecution=1\n[BaseDirPath]\nnbDir=2\ndir0=\ndir1=%T%/B\n")
        << QStringList{"B"} << 0;
    // QSettings reads an unquoted comma as a list separator, so the value arrives as a list of two
    // parts that must be joined into one path again.
    QTest::newRow("hand-written comma")
        << QByteArray("nbExecution=1\n[BaseDirPath]\nnbDir=1\ndir0=%T%/C,D\n") << QStringList{"C,D"}
        << 0;
}

void TestWindowSettings::damagedFile()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, expected);
    QFETCH(int, nbRendu);

    // All three folders exist in each row, so a path absent from the result was left out because
    // of the file's content, not because the folder is missing.
    makeDirectories({"A", "B", "C,D"});
    writeSettingsFile(content.replace("%T%", tmp->path().toUtf8()));

    window = makeWindow();

    QStringList paths;
    for (const QString &name : expected)
        paths.append(tmp->path() + QLatin1Char('/') + name);
    QCOMPARE(libraryPaths(), paths);
    QCOMPARE(libraryRows(0), expected);
    QCOMPARE(mosaicState.nbRendu, nbRendu);
    QVERIFY(dialogs->messages.isEmpty());

    // The next close leaves a file the following start reads cleanly.
    QCOMPARE(closeWindow(), 0);
    window.reset();
    resetEngineState();
    window = makeWindow();
    // The damaged file has been rewritten by the close, so the same library must now come from a
    // regular count and keys.
    QCOMPARE(libraryPaths(), paths);
}

void TestWindowSettings::settingsFileKinds_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("usable");
    QTest::addColumn<QString>("reason"); // in the warning when it is not usable

    QTest::newRow("missing") << "missing" << true << QString();
    QTest::newRow("regular file") << "file" << true << QString();
    QTest::newRow("link to a regular file") << "link to file" << true << QString();
    QTest::newRow("link to a link to a regular file") << "link to link" << true << QString();
    QTest::newRow("folder") << "folder" << false << "c'est un dossier.";
    QTest::newRow("named pipe") << "fifo" << false << "ce n'est pas un fichier ordinaire";
    // Reached through a link, the text says "qui n'est pas" where the pipe itself gives "ce n'est
    // pas", so the row also checks that the link was recognised.
    QTest::newRow("link to a named pipe") << "link to fifo" << false << "qui n'est pas un fichier ordinaire";
    QTest::newRow("link to a device") << "link to device" << false << "qui n'est pas un fichier ordinaire";
    QTest::newRow("link to a folder") << "link to folder" << false << "c'est un lien symbolique vers le dossier";
    QTest::newRow("dangling link") << "dangling link" << false << "qui n'existe pas";
    QTest::newRow("unreadable file") << "unreadable file" << false << "ne peut pas être lu";
}

void TestWindowSettings::settingsFileKinds()
{
    QFETCH(QString, kind);
    QFETCH(bool, usable);
    QFETCH(QString, reason);

    const QString name = QStringLiteral("settings.ini");
    const QString target = tmp->path() + QStringLiteral("/cible");
    const QByteArray stored = "nbExecution=4\nnbRendu=9\nconnexion=false\n";
    const QString library = makeDirectories({"A"}).first();
    // The leading :: selects the system function, since the lambda has the same name. It returns
    // true when the pipe was made.
    auto mkfifo = [](const QString &path) { return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0; };

    if (kind == QLatin1String("file")) {
        writeSettingsFile(stored);
    } else if (kind == QLatin1String("link to file") || kind == QLatin1String("link to link")) {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(stored);
        file.close();
        if (kind == QLatin1String("link to link")) {
            QVERIFY(QFile::link(target, tmp->path() + QStringLiteral("/relais")));
            QVERIFY(QFile::link(tmp->path() + QStringLiteral("/relais"), name));
        } else {
            QVERIFY(QFile::link(target, name));
        }
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkdir(name));
    } else if (kind == QLatin1String("fifo")) {
        // Opening a pipe for reading normally waits for a writer, so a start that tried to read
        // this one could hang instead of failing.
        QVERIFY(mkfifo(name));
    } else if (kind == QLatin1String("link to fifo")) {
        QVERIFY(mkfifo(target));
        QVERIFY(QFile::link(target, name));
    } else if (kind == QLatin1String("link to device")) {
        // A device node of its own (the null device's numbers), so that a fault cannot harm the
        // machine's.
        if (::mknod(QFile::encodeName(target).constData(), S_IFCHR | 0600, makedev(1, 3)) != 0)
            QSKIP("device nodes cannot be made here (not root)");
        QVERIFY(QFile::link(target, name));
    } else if (kind == QLatin1String("link to folder")) {
        QVERIFY(QDir().mkdir(target));
        QVERIFY(QFile::link(target, name));
    } else if (kind == QLatin1String("dangling link")) {
        // The target is deliberately not created, which leaves the link dangling.
        QVERIFY(QFile::link(target, name));
    } else if (kind == QLatin1String("unreadable file")) {
        writeSettingsFile(stored);
        QVERIFY(QFile::setPermissions(name, QFileDevice::WriteOwner));
        // Asks for the effect rather than the user: for root the file stays readable despite its
        // permissions, and the row would test nothing.
        if (QFileInfo(name).isReadable())
            QSKIP("every file is readable here (root)");
    }
    const QFileInfo before(name);
    const QFileInfo targetBefore(target);

    window = makeWindow();
    // The prefix also matches links to pipes, devices and folders, but the value is used only in
    // usable rows. There it separates the rows that start from a stored count of 4 from the
    // missing file.
    const bool storedRead = kind.startsWith(QLatin1String("link to")) || kind == QLatin1String("file");
    if (usable) {
        QVERIFY2(dialogs->messages.isEmpty(), qPrintable(dialogs->messageTexts().join('\n')));
        QCOMPARE(mosaicState.nbExecution, storedRead ? 4 : 0);
    } else {
        QCOMPARE(dialogs->messages.size(), 1);
        QCOMPARE(dialogs->messages[0].icon, int(QMessageBox::Warning));
        QCOMPARE(dialogs->messages[0].title, QStringLiteral("Paramètres non enregistrés"));
        QVERIFY2(dialogs->messages[0].text.contains(QDir::current().absoluteFilePath(name))
                     && dialogs->messages[0].text.contains(reason),
                 qPrintable(dialogs->messages[0].text));
        // The defaults: a first start.
        QCOMPARE(mosaicState.nbExecution, 0);
        QCOMPARE(mosaicState.nbRendu, 0);
    }

    // Gives the close something new to store, so a file that was wrongly written would not happen
    // to keep its old content.
    addDirectoryThroughButton(*window, library);
    QCOMPARE(closeWindow(), 0);
    // Warned once, at the start, not again at the close.
    QCOMPARE(dialogs->messages.size(), usable ? 0 : 1);

    const QFileInfo after(name);
    QCOMPARE(after.isSymLink(), before.isSymLink());
    if (before.isSymLink())
        QCOMPARE(after.symLinkTarget(), before.symLinkTarget());
    if (usable) {
        QSettings file(name, QSettings::IniFormat);
        QCOMPARE(file.value(QStringLiteral("nbExecution")).toInt(), storedRead ? 5 : 1);
        QCOMPARE(file.value(QStringLiteral("BaseDirPath/dir0")).toString(), library);
    } else {
        // Nothing was written, nothing was replaced.
        QCOMPARE(after.isDir(), before.isDir());
        QCOMPARE(after.isFile(), before.isFile());
        // isFile() is false for folders, pipes, devices and dangling links, so only the unreadable
        // file gets here. Its read permission has to be restored before the content can be
        // compared.
        if (before.isFile()) {
            QVERIFY(QFile::setPermissions(name, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
            QFile file(name);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), stored);
        }
        QCOMPARE(QFileInfo(target).exists(), targetBefore.exists());
        // In the refused rows the target is a folder, a pipe, a device or nothing. A regular file
        // there would mean that the close had written through the link.
        QCOMPARE(QFileInfo(target).isFile(), false);
    }
    // The link, pipe or file goes first, so the recursive removal finds only a real folder under
    // this name and does not enter the target of a link.
    QFile::remove(name);
    QDir(name).removeRecursively();
}

void TestWindowSettings::libraryReadIsNeverStoredShorter()
{
    const QStringList paths = makeDirectories({"A", "B", "C"});
    writeSettingsFile("nbExecution=1\n[BaseDirPath]\nnbDir=3\ndir0=" + paths[0].toUtf8() + "\ndir1="
                      + paths[1].toUtf8() + "\ndir2=" + paths[2].toUtf8() + "\n");
    window = makeWindow();
    QCOMPARE(libraryPaths(), paths);

    // B leaves the library without the user asking (an analysis that did not end, say); C is
    // removed by the user; D is added.
    mosaicState.baseDirs.removeAt(1);
    // The path list and the table model are kept row for row, so both lose row 1. What was C is
    // now at row 1, and that is the row the button removes below.
    mosaicState.baseDirModel.removeRow(1);
    auto *view = child<QTableView>(*window, "baseDir_tableView");
    view->setCurrentIndex(mosaicState.baseDirModel.index(1, 0));
    child<QPushButton>(*window, "delBaseDir_button")->click();
    const QString added = makeDirectories({"D"}).first();
    addDirectoryThroughButton(*window, added);
    QCOMPARE(libraryPaths(), (QStringList{paths[0], added}));
    QCOMPARE(closeWindow(), 0);

    QSettings file(QStringLiteral("settings.ini"), QSettings::IniFormat);
    // The library in memory holds two folders but three are stored: A, then B, which nobody
    // removed by hand and which keeps its place, then D. C is gone because the user removed it.
    QCOMPARE(file.value(QStringLiteral("BaseDirPath/nbDir")).toInt(), 3);
    QCOMPARE(file.value(QStringLiteral("BaseDirPath/dir0")).toString(), paths[0]);
    QCOMPARE(file.value(QStringLiteral("BaseDirPath/dir1")).toString(), paths[1]);
    QCOMPARE(file.value(QStringLiteral("BaseDirPath/dir2")).toString(), added);
}

void TestWindowSettings::quitFromTheMenuWritesTheSettings()
{
    const QStringList paths = makeDirectories({"alpha"});
    writeSettingsFile("nbExecution=1\nnbRendu=6\n");
    window = makeWindow();
    addDirectoryThroughButton(*window, paths[0]);

    QAction *quit = nullptr;
    const QList<QAction *> actions = window->menuBar()->findChildren<QAction *>();
    for (QAction *action : actions) {
        // The ampersand marks the menu's shortcut letter and is part of the action's text, so the
        // comparison has to include it.
        if (action->text() == QStringLiteral("&Quitter"))
            quit = action;
    }
    QVERIFY(quit);

    // Quitting must take the same path as closing the window: the loop ends with 0, the window is
    // hidden but still alive, and the file is written.
    QCOMPARE(closeInEventLoop([quit] { quit->trigger(); }), 0);
    QVERIFY(!window->isVisible());

    QSettings file(QStringLiteral("settings.ini"), QSettings::IniFormat);
    QCOMPARE(file.value(QStringLiteral("nbExecution")).toInt(), 2);
    // No mosaic was made, so this counter passes through unchanged while nbExecution goes from 1
    // to 2.
    QCOMPARE(file.value(QStringLiteral("nbRendu")).toInt(), 6);
    QCOMPARE(file.value(QStringLiteral("BaseDirPath/nbDir")).toInt(), 1);
    QCOMPARE(file.value(QStringLiteral("BaseDirPath/dir0")).toString(), paths[0]);
}

// "Exportation web zoomable" comes back as it was left, without its explanation window at the
// start; ticking and unticking it are written at once.
void TestWindowSettings::zoomableExportIsKept_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<bool>("on");
    QTest::newRow("never set") << QByteArray("nbExecution=1\n") << false;
    QTest::newRow("left ticked") << QByteArray("nbExecution=1\nexportWebZoom=true\n") << true;
    QTest::newRow("left unticked") << QByteArray("nbExecution=1\nexportWebZoom=false\n") << false;
    QTest::newRow("not a boolean") << QByteArray("nbExecution=1\nexportWebZoom=maybe\n") << false;
}

void TestWindowSettings::zoomableExportIsKept()
{
    QFETCH(QByteArray, stored);
    QFETCH(bool, on);
    writeSettingsFile(stored);
    window = makeWindow();
    auto *box = child<QCheckBox>(*window, "exportationWebZoom_checkBox");
    QCOMPARE(box->isChecked(), on);
    QCOMPARE(mosaicState.exportWebZoom, on);
    QVERIFY(!mosaicState.exportWeb);
    auto explanations = [] {
        int count = 0;
        for (QWidget *w : QApplication::topLevelWidgets())
            count += w->isVisible() && QByteArray(w->metaObject()->className()) == "FenExplicationExportWeb";
        return count;
    };
    QCOMPARE(explanations(), 0);

    box->setChecked(!on);
    QCOMPARE(mosaicState.exportWebZoom, !on);
    QCOMPARE(explanations(), on ? 0 : 1);
    {
        QSettings file(QStringLiteral("settings.ini"), QSettings::IniFormat);
        QCOMPARE(file.value(QStringLiteral("exportWebZoom")).toBool(), !on);
    }
    for (QWidget *w : QApplication::topLevelWidgets())
        if (QByteArray(w->metaObject()->className()) == "FenExplicationExportWeb")
            w->close();
}

void TestWindowSettings::anotherWindowsWritesAreKept_data()
{
    QTest::addColumn<bool>("removeFirst"); // this window removes A
    QTest::addColumn<QStringList>("library"); // stored at the close

    QTest::newRow("a folder added on each side") << false << QStringList{"A", "X", "Y"};
    QTest::newRow("and one removed here") << true << QStringList{"X", "Y"};
}

// Two windows on one settings file: the one closed last keeps what the other wrote meanwhile and
// adds its own changes (a folder, renders), instead of writing its own state over it.
void TestWindowSettings::anotherWindowsWritesAreKept()
{
    QFETCH(bool, removeFirst);
    QFETCH(QStringList, library);

    const QStringList paths = makeDirectories({"A", "B", "X", "Y"});
    writeSettingsFile("nbExecution=2\nnbRendu=4\nconnexion=true\n[BaseDirPath]\nnbDir=2\ndir0="
                      + paths[0].toUtf8() + "\ndir1=" + paths[1].toUtf8() + "\n");
    window = makeWindow();
    QCOMPARE(libraryPaths(), (QStringList{paths[0], paths[1]}));

    // The other window closes: it removed B, added X, rendered 3 times, refused the statistics.
    {
        QSettings other(QStringLiteral("settings.ini"), QSettings::IniFormat);
        other.setValue(QStringLiteral("nbExecution"), 3);
        other.setValue(QStringLiteral("nbRendu"), 7);
        other.setValue(QStringLiteral("connexion"), false);
        other.setValue(QStringLiteral("BaseDirPath/nbDir"), 2);
        other.setValue(QStringLiteral("BaseDirPath/dir0"), paths[0]);
        other.setValue(QStringLiteral("BaseDirPath/dir1"), paths[2]);
    }

    addDirectoryThroughButton(*window, paths[3]);
    if (removeFirst) {
        child<QTableView>(*window, "baseDir_tableView")->setCurrentIndex(mosaicState.baseDirModel.index(0, 0));
        child<QPushButton>(*window, "delBaseDir_button")->click();
    }
    mosaicState.nbRendu += 2; // two renders in this window
    QCOMPARE(closeWindow(), 0);

    QSettings file(QStringLiteral("settings.ini"), QSettings::IniFormat);
    QCOMPARE(file.value(QStringLiteral("nbRendu")).toInt(), 9);
    QCOMPARE(file.value(QStringLiteral("nbExecution")).toInt(), 4);
    QCOMPARE(file.value(QStringLiteral("connexion")).toString(), QStringLiteral("false"));
    QStringList stored;
    for (int i = 0; i < file.value(QStringLiteral("BaseDirPath/nbDir")).toInt(); ++i)
        stored.append(QDir(file.value(QStringLiteral("BaseDirPath/dir%1").arg(i)).toString()).dirName());
    QCOMPARE(stored, library);
    QVERIFY(!file.contains(QStringLiteral("BaseDirPath/dir%1").arg(library.size())));
}

QTEST_MAIN(TestWindowSettings)
#include "tst_window_settings.moc"
