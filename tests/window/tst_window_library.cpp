// The tile library through the window's own buttons, chooser and context menu.
#include "windowtestkit.h"

#include "appstate.h"
#include "windowhooks.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace WindowTestKit;

// Drives the main window by clicking its buttons, sending keys and triggering menu actions, then
// compares the table rows, the library paths and mosaicState with what each step should leave.
// Folders and pictures are made in a temporary directory. The chooser and the subfolder question
// are answered from the shared `answers` record, so a test sets its answers before the click that
// needs them. The dialog watcher records progress dialogs and message boxes for later checks. The
// engine state outlives a window, so it is reset before a new one is made.
class TestWindowLibrary : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs init() and cleanup() around every test function, and around every row of a
    // data-driven one, so no row sees the folders, answers or window of another.
    void init();
    void cleanup();

    void addingAnalysesBehindAProgressDialog();
    void cancelledChooserChangesNothing();
    void missingFolderGivesAnEmptyRow();
    void unreadableFolderIsMarked();
    void cutPicturesAreNamed();
    // A slot ending in _data is not run as a test. It fills the table for the slot of the same
    // name, which then runs once per row and reads it with QFETCH.
    void duplicateIsRefused_data();
    void duplicateIsRefused();
    void backslashIsPartOfTheName();
    void rowsShowTheirFullPath();
    void removal_data();
    void removal();
    void launchButtonRule();
    void contextMenu();
    void subfolderQuestion_data();
    void subfolderQuestion();
    void subfolderQuestionKeys_data();
    void subfolderQuestionKeys();
    void otherSubfolderChoiceUpdatesTheRow_data();
    void otherSubfolderChoiceUpdatesTheRow();
    void overlapIsSkipped_data();
    void overlapIsSkipped();
    void renamedFolderIsGreyed();

private:
    QMenu *openContextMenu();

    // Members are destroyed in reverse order, so the window goes before the watcher and the folder
    // its library points to. cleanup() resets them in the same order.
    std::unique_ptr<QTemporaryDir> tmp;
    std::unique_ptr<DialogWatcher> dialogs;
    std::unique_ptr<FenPrinc> window;
};

// The settings, engine state and chooser hooks are put in place before the window is built,
// because the window reads its stored library at start. The watcher also exists by then, so
// dialogs shown during construction would be recorded too.
void TestWindowLibrary::init()
{
    removeSettingsFile();
    writeSettingsFile("nbExecution=1\n");
    resetEngineState();
    installChoosers();
    tmp = std::make_unique<QTemporaryDir>();
    QVERIFY(tmp->isValid());
    dialogs = std::make_unique<DialogWatcher>();
    window = makeWindow();
}

// A test that stops at a failed check can leave its context menu open, so visible menus are closed
// while the window still exists. The last check comes after everything is torn down and fails the
// test if `answers` counted anything unexpected.
void TestWindowLibrary::cleanup()
{
    for (QMenu *menu : window->findChildren<QMenu *>()) {
        if (menu->isVisible() && menu->parent() == window.get())
            menu->close();
    }
    window.reset();
    dialogs.reset();
    tmp.reset();
    QCOMPARE(answers.unexpected, 0);
}

// Emits the view's signal directly instead of sending a mouse event, then looks for the menu the
// handler has left open. This works only while the handler shows the menu without blocking. Menus
// that are hidden, or parented to something other than the window itself, are passed over; with no
// match the result is null, which callers must check.
QMenu *TestWindowLibrary::openContextMenu()
{
    auto *view = child<QTableView>(*window, "baseDir_tableView");
    emit view->customContextMenuRequested(QPoint(10, 10));
    for (QMenu *menu : window->findChildren<QMenu *>()) {
        if (menu->isVisible() && menu->parent() == window.get())
            return menu;
    }
    return nullptr;
}

void TestWindowLibrary::addingAnalysesBehindAProgressDialog()
{
    // Eight pictures here plus GRAND.JPG and photo.jpeg make the 10 expected below: the upper-case
    // and .jpeg extensions count. The text file does not, nor do the two pictures in the
    // subfolder.
    const QString lib = makeLibrary(tmp->path() + QStringLiteral("/vacances"), 8);
    makePicture(lib + QStringLiteral("/GRAND.JPG"), 30, 20, Qt::blue);
    makePicture(lib + QStringLiteral("/photo.jpeg"), 30, 20, Qt::green);
    QFile notes(lib + QStringLiteral("/notes.txt"));
    QVERIFY(notes.open(QIODevice::WriteOnly));
    notes.write("not a picture");
    notes.close();
    makeLibrary(lib + QStringLiteral("/sous-dossier"), 2);
    const int tilesBefore = mosaicState.nbTiles;

    addDirectoryThroughButton(*window, lib);

    QCOMPARE(answers.directoryCalls, 1);
    QCOMPARE(answers.lastCaption, QStringLiteral("Sélectionner un dossier"));
    // DontResolveSymlinks keeps a chosen link under its own path instead of the path of its
    // target.
    QCOMPARE(answers.lastOptions,
             int(QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks));

    QCOMPARE(libraryRows(0), QStringList{"vacances"});
    QCOMPARE(libraryRows(1), QStringList{"10"});
    QCOMPARE(libraryPaths(), QStringList{lib});
    QCOMPARE(mosaicState.baseDirs[0].images.size(), 10);
    // nbTiles is compared with its earlier value, so the check holds whatever the count was before
    // the add.
    QCOMPARE(mosaicState.nbTiles, tilesBefore + 10);

    QCOMPARE(dialogs->progress.size(), 1);
    const ProgressRecord &p = dialogs->progress[0];
    QCOMPARE(p.title, QStringLiteral("Analyse de la bibliothèque"));
    QCOMPARE(p.label, QStringLiteral("Analyse des images de « vacances » : 0 / 10"));
    QCOMPARE(p.minimumDuration, 300);
    QCOMPARE(p.minimum, 0);
    QCOMPARE(p.maximum, 100);
    QCOMPARE(p.size, QSize(400, 100));
    QVERIFY(p.modal);
    QVERIFY(p.hasCancelButton);
    // The row is there from the start of the analysis.
    QCOMPARE(p.libraryRowsAtShow, 1);
    // Ten pictures move the bar by 10 each on its 0 to 100 range. The last recorded value is 90; a
    // final 100 is not among them.
    QCOMPARE(p.values, (QList<int>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90}));
    QVERIFY(dialogs->messages.isEmpty());
}

void TestWindowLibrary::cancelledChooserChangesNothing()
{
    // A null string is what QFileDialog returns when the user cancels, so here it plays the part
    // of a dismissed chooser.
    addDirectoryThroughButton(*window, QString());
    QCOMPARE(answers.directoryCalls, 1);
    QVERIFY(mosaicState.baseDirs.isEmpty());
    QCOMPARE(mosaicState.baseDirModel.rowCount(), 0);
    QVERIFY(dialogs->progress.isEmpty());
    QVERIFY(dialogs->messages.isEmpty());
}

void TestWindowLibrary::rowsShowTheirFullPath()
{
    // Two folders of one name: only the tooltip tells them apart.
    const QString first = makeLibrary(tmp->path() + QStringLiteral("/2023/vacances"), 1);
    const QString second = makeLibrary(tmp->path() + QStringLiteral("/2024/vacances"), 2);
    addDirectoryThroughButton(*window, first);
    addDirectoryThroughButton(*window, second);

    QCOMPARE(libraryRows(0), (QStringList{"vacances", "vacances"}));
    for (int column = 0; column < 2; ++column) {
        QCOMPARE(mosaicState.baseDirModel.index(0, column).data(Qt::ToolTipRole).toString(), first);
        QCOMPARE(mosaicState.baseDirModel.index(1, column).data(Qt::ToolTipRole).toString(), second);
        // An invalid foreground means the model sets no colour of its own and the view uses its
        // normal text colour. The greyed rows of the other tests are told apart by this role.
        QVERIFY(!mosaicState.baseDirModel.index(0, column).data(Qt::ForegroundRole).isValid());
    }
}

void TestWindowLibrary::missingFolderGivesAnEmptyRow()
{
    // The folder is never created. Adding it still makes a row and a library entry, with a count
    // of 0 and no pictures, rather than an error.
    const QString gone = tmp->path() + QStringLiteral("/parti");
    addDirectoryThroughButton(*window, gone);
    QCOMPARE(libraryRows(0), QStringList{"parti"});
    QCOMPARE(libraryRows(1), QStringList{"0"});
    // Marked as missing: greyed, and said so beside its path.
    const QColor grey = QGuiApplication::palette().color(QPalette::Disabled, QPalette::Text);
    for (int column = 0; column < 2; ++column) {
        const QModelIndex index = mosaicState.baseDirModel.index(0, column);
        QCOMPARE(index.data(Qt::ToolTipRole).toString(), gone + QStringLiteral("\nDossier introuvable"));
        QCOMPARE(index.data(Qt::ForegroundRole).value<QBrush>().color(), grey);
    }
    QCOMPARE(mosaicState.baseDirs.size(), 1);
    QVERIFY(mosaicState.baseDirs[0].images.isEmpty());
    QVERIFY(!child<QPushButton>(*window, "LancerMoz")->isEnabled());
}

void TestWindowLibrary::unreadableFolderIsMarked()
{
    const QString locked = makeLibrary(tmp->path() + QStringLiteral("/fermé"), 2);
    // Leaving only the write bit takes away both listing and entering the folder. Permission bits
    // do not bind root, hence the readability test that follows and the skip.
    QVERIFY(QFile::setPermissions(locked, QFileDevice::WriteOwner));
    if (QFileInfo(locked).isReadable()) {
        QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QSKIP("every folder is readable here (root)");
    }
    addDirectoryThroughButton(*window, locked);
    // The rights come back before the first comparison, because a failed QCOMPARE returns at once
    // and the temporary directory could then not delete the folder's contents. The row is expected
    // to keep the mark it got during the add.
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QCOMPARE(libraryRows(1), QStringList{"0"});
    const QColor grey = QGuiApplication::palette().color(QPalette::Disabled, QPalette::Text);
    for (int column = 0; column < 2; ++column) {
        const QModelIndex index = mosaicState.baseDirModel.index(0, column);
        QCOMPARE(index.data(Qt::ToolTipRole).toString(),
                 locked + QStringLiteral("\nDossier illisible (permission refusée)"));
        QCOMPARE(index.data(Qt::ForegroundRole).value<QBrush>().color(), grey);
    }
}

void TestWindowLibrary::cutPicturesAreNamed()
{
    const QString folder = makeLibrary(tmp->path() + QStringLiteral("/coupées"), 3);
    // A whole JPEG, then the same file cut in the middle of its data.
    QImage photo(64, 48, QImage::Format_RGB32);
    // x * 4 reaches 252 at most and y * 5 reaches 235, so red and green stay within 0 to 255
    // without wrapping; only the product needs the modulo.
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x)
            photo.setPixel(x, y, qRgb(x * 4, y * 5, (x * y) % 256));
    const QString cut = folder + QStringLiteral("/zz-coupée.jpg");
    QVERIFY(photo.save(cut, "JPEG", 90));
    QFile file(cut);
    // ReadWrite matters: WriteOnly alone would empty the file on opening, and half of its size
    // would then be 0.
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.resize(file.size() / 2));
    file.close();

    addDirectoryThroughButton(*window, folder);
    // The three whole pictures and the cut one all count. A partly decoded picture stays in the
    // library and is only listed in decodedInPart.
    QCOMPARE(libraryRows(1), QStringList{"4"});
    QCOMPARE(mosaicState.baseDirs.last().decodedInPart, QStringList{cut});
    const QString message = window->statusBar()->currentMessage();
    // The damage is reported in the status bar, with the number of pictures and the full path, and
    // without a message box to dismiss.
    QVERIFY2(message.startsWith(QStringLiteral("1 image")) && message.contains(cut), qPrintable(message));
    QVERIFY(dialogs->messages.isEmpty());
}

void TestWindowLibrary::duplicateIsRefused_data()
{
    QTest::addColumn<QString>("secondSuffix"); // appended to the first folder's path
    QTest::addColumn<bool>("sameFolder");

    QTest::newRow("same path twice") << QString() << true;
    QTest::newRow("same folder with a trailing slash") << "/" << true;
    QTest::newRow("same folder through its own \".\"") << "/." << true;
    // This path begins with the first folder's path yet leads to its sibling, so comparing the
    // start of the text would wrongly refuse it.
    QTest::newRow("another folder") << "/../deux" << false;
}

void TestWindowLibrary::duplicateIsRefused()
{
    QFETCH(QString, secondSuffix);
    QFETCH(bool, sameFolder);

    const QString first = makeLibrary(tmp->path() + QStringLiteral("/un"), 2);
    const QString second = makeLibrary(tmp->path() + QStringLiteral("/deux"), 2);

    addDirectoryThroughButton(*window, first);
    QCOMPARE(libraryPaths(), QStringList{first});
    addDirectoryThroughButton(*window, first + secondSuffix);

    if (sameFolder) {
        QCOMPARE(libraryPaths(), QStringList{first});
        QCOMPARE(mosaicState.baseDirModel.rowCount(), 1);
        // One progress dialog for two adds: the second was refused before any analysis began.
        QCOMPARE(dialogs->progress.size(), 1);
        QCOMPARE(dialogs->messages.size(), 1);
        QCOMPARE(dialogs->messages[0].icon, int(QMessageBox::Warning));
        QCOMPARE(dialogs->messages[0].title, QStringLiteral("Répertoire déjà ajouté"));
        QCOMPARE(dialogs->messages[0].text, QStringLiteral("Ce répertoire a déjà été ajouté."));
    } else {
        // The second folder is listed under its plain path, with the "/../" step resolved.
        QCOMPARE(libraryPaths(), (QStringList{first, second}));
        QVERIFY(dialogs->messages.isEmpty());
    }
}

void TestWindowLibrary::backslashIsPartOfTheName()
{
    // "\" is an ordinary character of a name here: a folder called photos\2023, and a folder
    // photos/2023 that the name must not be mistaken for.
    const QString named = makeLibrary(tmp->path() + QStringLiteral("/photos\\2023"), 3);
    makeLibrary(tmp->path() + QStringLiteral("/photos/2023"), 1);

    addDirectoryThroughButton(*window, named);
    QCOMPARE(libraryPaths(), QStringList{named});
    QCOMPARE(libraryRows(0), QStringList{"photos\\2023"});
    QCOMPARE(libraryRows(1), QStringList{"3"});

    // Closing stores the library, and the engine state is reset before the next window, so the
    // rows checked afterwards have to come from the settings. The name must survive both writing
    // and reading with its backslash.
    QCOMPARE(closeInEventLoop([this] { window->close(); }), 0);
    window.reset();
    resetEngineState();
    window = makeWindow();
    QCOMPARE(libraryPaths(), QStringList{named});
    QCOMPARE(libraryRows(1), QStringList{"3"});
}

void TestWindowLibrary::removal_data()
{
    QTest::addColumn<QStringList>("folders");   // relative to the temporary folder
    QTest::addColumn<int>("row");               // -1: no current row
    QTest::addColumn<int>("column");
    QTest::addColumn<QStringList>("remaining");
    QTest::addColumn<bool>("byKey"); // the Delete key on the table instead of the button

    const QStringList three{"a/alpha", "b/beta", "c/gamma"};
    // Each case runs twice, once with the button and once with the Delete key, so both ways of
    // removing must give the same result: seven cases, fourteen rows.
    for (const bool byKey : {false, true}) {
        const char *how = byKey ? ", Delete key" : "";
        QTest::addRow("%s%s", "middle row, name cell", how) << three << 1 << 0 << QStringList{"a/alpha", "c/gamma"} << byKey;
        QTest::addRow("%s%s", "middle row, count cell", how) << three << 1 << 1 << QStringList{"a/alpha", "c/gamma"} << byKey;
        QTest::addRow("%s%s", "last row", how) << three << 2 << 0 << QStringList{"a/alpha", "b/beta"} << byKey;
        // With no current row the removal does nothing and the three folders stay.
        QTest::addRow("%s%s", "no current row", how) << three << -1 << 0 << three << byKey;
        // Both first rows read "pics". Removing by name would take x/pics, the first match; only
        // the row number leads to y/pics.
        QTest::addRow("%s%s", "same name, second chosen", how)
            << QStringList{"x/pics", "y/pics", "z/other"} << 1 << 0
            << QStringList{"x/pics", "z/other"} << byKey;
        // The current cell is the count, which reads "1" for both folders, and the names match as
        // well, so neither cell's text can identify the row to remove.
        QTest::addRow("%s%s", "same name, second chosen by its count", how)
            << QStringList{"2019/Vacances/Plage", "Autres/Plage"} << 1 << 1
            << QStringList{"2019/Vacances/Plage"} << byKey;
        QTest::addRow("%s%s", "same name, first chosen", how)
            << QStringList{"x/pics", "y/pics", "z/other"} << 0 << 1
            << QStringList{"y/pics", "z/other"} << byKey;
    }
}

void TestWindowLibrary::removal()
{
    QFETCH(QStringList, folders);
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QStringList, remaining);
    QFETCH(bool, byKey);

    for (const QString &folder : folders)
        addDirectoryThroughButton(*window, makeLibrary(tmp->path() + QLatin1Char('/') + folder, 1));
    // Taken after the adds, which raise nbTiles. The last check then shows that a removal leaves
    // this number as it is, even though the folder's pictures have gone from the list.
    const int tilesBefore = mosaicState.nbTiles;

    auto *view = child<QTableView>(*window, "baseDir_tableView");
    // An invalid index clears the current cell, which is how the -1 of the data table becomes "no
    // current row".
    view->setCurrentIndex(row < 0 ? QModelIndex() : mosaicState.baseDirModel.index(row, column));
    if (byKey)
        QTest::keyClick(view, Qt::Key_Delete);
    else
        child<QPushButton>(*window, "delBaseDir_button")->click();

    QStringList expectedPaths;
    QStringList expectedNames;
    // The name column shows only the last part of the path, so "2019/Vacances/Plage" is expected
    // as "Plage" there and in full in libraryPaths().
    for (const QString &folder : remaining) {
        expectedPaths.append(tmp->path() + QLatin1Char('/') + folder);
        expectedNames.append(folder.section(QLatin1Char('/'), -1));
    }
    QCOMPARE(libraryPaths(), expectedPaths);
    QCOMPARE(libraryRows(0), expectedNames);
    QCOMPARE(mosaicState.nbTiles, tilesBefore);
}

// Launching needs both a reference picture and a library. The steps take away and give back one of
// the two at a time, and the button must follow after each change.
void TestWindowLibrary::launchButtonRule()
{
    auto *launch = child<QPushButton>(*window, "LancerMoz");
    auto *view = child<QTableView>(*window, "baseDir_tableView");
    auto *remove = child<QPushButton>(*window, "delBaseDir_button");
    const QString lib = makeLibrary(tmp->path() + QStringLiteral("/lib"), 2);
    const QString reference = makePicture(tmp->path() + QStringLiteral("/ref.png"), 80, 60, Qt::red);

    QVERIFY(!launch->isEnabled());
    addDirectoryThroughButton(*window, lib);
    QVERIFY2(!launch->isEnabled(), "a library without a reference");

    chooseReference(*window, reference);
    QVERIFY(launch->isEnabled());

    view->setCurrentIndex(mosaicState.baseDirModel.index(0, 0));
    remove->click();
    QVERIFY2(!launch->isEnabled(), "the last directory removed");

    chooseReference(*window, reference);
    QVERIFY2(!launch->isEnabled(), "a reference without a library");

    // The library alone is added again here; the reference chosen just before is still held, so
    // the button comes back at once.
    addDirectoryThroughButton(*window, lib);
    QVERIFY(launch->isEnabled());

    // Cancelling the chooser changes nothing.
    chooseReference(*window, QString());
    QVERIFY2(launch->isEnabled(), "the reference chooser cancelled");
    QCOMPARE(mosaicState.pathRef, reference);
    QVERIFY(dialogs->messages.isEmpty());
}

void TestWindowLibrary::contextMenu()
{
    const QString one = makeLibrary(tmp->path() + QStringLiteral("/un"), 1);
    const QString two = makeLibrary(tmp->path() + QStringLiteral("/deux"), 1);
    const QString three = makeLibrary(tmp->path() + QStringLiteral("/trois"), 1);
    addDirectoryThroughButton(*window, one);
    addDirectoryThroughButton(*window, two);
    auto *view = child<QTableView>(*window, "baseDir_tableView");

    // The count cell is made current, not the name cell. The menu acts on the row of the current
    // cell, so either column must do.
    view->setCurrentIndex(mosaicState.baseDirModel.index(0, 1));
    QMenu *menu = openContextMenu();
    QVERIFY(menu);
    QList<QAction *> actions = menu->actions();
    QCOMPARE(actions.size(), 2);
    QCOMPARE(actions[0]->text(), QStringLiteral("&Supprimer le répertoire"));
    QCOMPARE(actions[1]->text(), QStringLiteral("&Ajouter un répertoire"));
    QVERIFY(actions[0]->isEnabled());
    QVERIFY(actions[1]->isEnabled());
    actions[0]->trigger();
    // trigger() runs the action but leaves the menu open. Without the close, the next
    // openContextMenu() could find this old menu instead of the new one.
    menu->close();
    QCOMPARE(libraryPaths(), QStringList{two});

    // The request point stays the same, but with no current cell there is nothing to remove: the
    // first action depends on the current row, not on where the click fell.
    view->setCurrentIndex(QModelIndex());
    menu = openContextMenu();
    QVERIFY(menu);
    actions = menu->actions();
    QVERIFY2(!actions[0]->isEnabled(), "nothing chosen to remove");
    QVERIFY(actions[1]->isEnabled());
    // The chooser's answer has to be queued first, because trigger() runs the whole add before it
    // returns.
    answers.directories.append(three);
    actions[1]->trigger();
    menu->close();
    QCOMPARE(libraryPaths(), (QStringList{two, three}));
}

namespace {

// A year folder: `own` pictures of its own, 3 in "été" and 2 in "hiver/neige".
QString makeYearFolder(const QString &path, int own)
{
    // Making the subfolders also creates the year folder above them, so with `own` at 0 it exists
    // without pictures of its own. "hiver" holds none directly, so a search one level deep would
    // find 3 of the 5.
    makeLibrary(path + QStringLiteral("/été"), 3);
    makeLibrary(path + QStringLiteral("/hiver/neige"), 2);
    if (own > 0)
        makeLibrary(path, own);
    return path;
}

} // namespace

void TestWindowLibrary::subfolderQuestion_data()
{
    QTest::addColumn<int>("own");
    QTest::addColumn<QString>("answer"); // "include", "exclude", "cancel"
    QTest::addColumn<QStringList>("rows"); // the count column afterwards

    // Including gives own + 5, so 0 becomes 5 and 4 becomes 9. Excluding gives own, and a folder
    // with 0 still gets a row. Cancelling gives no row, hence the empty list.
    QTest::newRow("year folder, subfolders included") << 0 << "include" << QStringList{"5"};
    QTest::newRow("year folder, only its own") << 0 << "exclude" << QStringList{"0"};
    QTest::newRow("folder with pictures, subfolders included") << 4 << "include" << QStringList{"9"};
    QTest::newRow("folder with pictures, only its own") << 4 << "exclude" << QStringList{"4"};
    QTest::newRow("question cancelled") << 0 << "cancel" << QStringList{};
    QTest::newRow("question cancelled, folder with pictures") << 4 << "cancel" << QStringList{};
}

// The question gives what the folder holds itself and below, counted before it is asked.
void TestWindowLibrary::subfolderQuestion()
{
    QFETCH(int, own);
    QFETCH(QString, answer);
    QFETCH(QStringList, rows);

    const QString year = makeYearFolder(tmp->path() + QStringLiteral("/2019"), own);
    // "exclude" is the case where both flags stay false, so the three words cover the three
    // possible answers.
    answers.subfolders = answer == QLatin1String("include");
    answers.cancelSubfolders = answer == QLatin1String("cancel");
    addDirectoryThroughButton(*window, year);

    QCOMPARE(answers.subfolderCalls, 1);
    QCOMPARE(answers.lastOwn, own);
    QCOMPARE(answers.lastBelow, 5);
    QCOMPARE(libraryRows(1), rows);
    QCOMPARE(libraryPaths(), rows.isEmpty() ? QStringList() : QStringList{year});
    if (!rows.isEmpty())
        QCOMPARE(mosaicState.baseDirs.at(0).recursive, answers.subfolders);
    // One dialog per row: even the folder that ends with a count of 0 goes through the analysis,
    // while a cancelled question starts none.
    QCOMPARE(dialogs->progress.size(), rows.size());
    QVERIFY(dialogs->messages.isEmpty());
}

void TestWindowLibrary::subfolderQuestionKeys_data()
{
    QTest::addColumn<int>("own");
    QTest::addColumn<int>("key");
    // The enum travels as int, a type QTest can store and print without any registration.
    QTest::addColumn<int>("expected"); // WindowHooks::SubfolderAnswer

    const int include = int(WindowHooks::SubfolderAnswer::Include);
    const int exclude = int(WindowHooks::SubfolderAnswer::Exclude);
    const int cancel = int(WindowHooks::SubfolderAnswer::Cancel);
    // Return keeps the pictures: those of the subfolders when the folder has none of its own.
    QTest::newRow("Return, no pictures of its own") << 0 << int(Qt::Key_Return) << include;
    QTest::newRow("Return, pictures of its own") << 12 << int(Qt::Key_Return) << exclude;
    QTest::newRow("Escape, no pictures of its own") << 0 << int(Qt::Key_Escape) << cancel;
    QTest::newRow("Escape, pictures of its own") << 12 << int(Qt::Key_Escape) << cancel;
}

// The question box itself, answered from the keyboard by a timer.
void TestWindowLibrary::subfolderQuestionKeys()
{
    QFETCH(int, own);
    QFETCH(int, key);
    QFETCH(int, expected);

    dialogs.reset(); // the keys answer this box, not the watcher
    QString text;
    QString informative;
    QTimer timer;
    timer.setInterval(10);
    // The question blocks in its own event loop, so the key has to come from a timer running
    // inside it. Each tick returns until a visible message box is the active modal widget. The
    // timer stops before the key is sent, so only one key is ever sent.
    connect(&timer, &QTimer::timeout, &timer, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        timer.stop();
        // The texts are copied here because the box is no longer available once the call has
        // returned its answer.
        text = box->text();
        informative = box->informativeText();
        QTest::keyClick(box, Qt::Key(key));
    });
    timer.start();
    const auto answer = WindowHooks::defaultAskSubfolders(window.get(), QStringLiteral("/photos/2019"), own, 1234);

    QCOMPARE(int(answer), expected);
    QCOMPARE(text, QStringLiteral("Inclure aussi les images des sous-dossiers de /photos/2019 ?"));
    // The numbers are formatted as the current locale writes them, since 1234 may carry a group
    // separator.
    QVERIFY2(informative.contains(QLocale().toString(own)) && informative.contains(QLocale().toString(1234)),
             qPrintable(informative));
}

void TestWindowLibrary::otherSubfolderChoiceUpdatesTheRow_data()
{
    QTest::addColumn<bool>("first");  // subfolders included the first time
    QTest::addColumn<QString>("count"); // the row's count after the second add

    // The year folder has 4 pictures of its own and 5 below. Excluding first gives 4, then 9 after
    // the second add; including first gives 9, then 4.
    QTest::newRow("subfolders added to the row") << false << "9";
    QTest::newRow("subfolders taken out of the row") << true << "4";
}

// Adding a listed folder again with the other choice updates its row where it stands.
void TestWindowLibrary::otherSubfolderChoiceUpdatesTheRow()
{
    QFETCH(bool, first);
    QFETCH(QString, count);

    // The year folder is put between two others so that a row removed and appended again would
    // show up as a changed order.
    const QString before = makeLibrary(tmp->path() + QStringLiteral("/avant"), 1);
    const QString year = makeYearFolder(tmp->path() + QStringLiteral("/2019"), 4);
    const QString after = makeLibrary(tmp->path() + QStringLiteral("/après"), 2);
    addDirectoryThroughButton(*window, before);
    answers.subfolders = first;
    addDirectoryThroughButton(*window, year);
    addDirectoryThroughButton(*window, after);

    answers.subfolders = !first;
    addDirectoryThroughButton(*window, year);

    QVERIFY2(dialogs->messages.isEmpty(), qPrintable(dialogs->messageTexts().join('\n')));
    QCOMPARE(libraryPaths(), (QStringList{before, year, after}));
    QCOMPARE(libraryRows(1), (QStringList{"1", count, "2"}));
    QCOMPARE(mosaicState.baseDirs.at(1).recursive, !first);
    QCOMPARE(mosaicState.baseDirs.at(1).images.size(), count.toInt());

    // The same choice again is still refused.
    addDirectoryThroughButton(*window, year);
    QCOMPARE(dialogs->messages.size(), 1);
    QCOMPARE(dialogs->messages[0].title, QStringLiteral("Répertoire déjà ajouté"));
    QCOMPARE(libraryRows(1), (QStringList{"1", count, "2"}));
}

void TestWindowLibrary::overlapIsSkipped_data()
{
    QTest::addColumn<QStringList>("added");   // under the temporary folder, in order; "+": with subfolders
    QTest::addColumn<QStringList>("paths");   // the library afterwards
    QTest::addColumn<QStringList>("counts");
    QTest::addColumn<QStringList>("titles");  // the message boxes shown

    // 2019 has 2 pictures of its own, 3 in été and 2 in hiver/neige, 7 in all. Adding été
    // afterwards would count its 3 twice, so it is refused with a message.
    QTest::newRow("a subfolder of a folder listed with its subfolders")
        << QStringList{"+2019", "2019/été"} << QStringList{"2019"} << QStringList{"7"}
        << QStringList{"Dossier déjà compris"};
    QTest::newRow("a deeper subfolder")
        << QStringList{"+2019", "2019/hiver/neige"} << QStringList{"2019"} << QStringList{"7"}
        << QStringList{"Dossier déjà compris"};
    // In the other order nothing is refused: été keeps its 3 and the parent takes the remaining 4
    // of its 7, without a message.
    QTest::newRow("the parent of a listed folder, with its subfolders")
        << QStringList{"2019/été", "+2019"} << QStringList{"2019/été", "2019"} << QStringList{"3", "4"}
        << QStringList{};
    // "2019-bis" starts with the text "2019" but is not inside it. The test for being inside must
    // respect the separator, or these 2 pictures would be lost.
    QTest::newRow("a folder whose name starts like a listed one")
        << QStringList{"+2019", "2019-bis"} << QStringList{"2019", "2019-bis"} << QStringList{"7", "2"}
        << QStringList{};
}

// A picture is in the library once, whatever the order the folders were added in.
void TestWindowLibrary::overlapIsSkipped()
{
    QFETCH(QStringList, added);
    QFETCH(QStringList, paths);
    QFETCH(QStringList, counts);
    QFETCH(QStringList, titles);

    makeYearFolder(tmp->path() + QStringLiteral("/2019"), 2);
    makeLibrary(tmp->path() + QStringLiteral("/2019-bis"), 2);
    // Each name is taken as a copy because the "+" is cut off it. The mark sets the answer for
    // that folder alone, so it is set again on every pass.
    for (QString folder : std::as_const(added)) {
        answers.subfolders = folder.startsWith(QLatin1Char('+'));
        if (answers.subfolders)
            folder.remove(0, 1);
        addDirectoryThroughButton(*window, tmp->path() + QLatin1Char('/') + folder);
    }

    QStringList expected;
    for (const QString &path : std::as_const(paths))
        expected.append(tmp->path() + QLatin1Char('/') + path);
    QCOMPARE(libraryPaths(), expected);
    QCOMPARE(libraryRows(1), counts);
    QStringList shown;
    for (const MessageRecord &m : std::as_const(dialogs->messages))
        shown.append(m.title);
    QCOMPARE(shown, titles);

    // The next start counts each picture once too.
    QCOMPARE(closeInEventLoop([this] { window->close(); }), 0);
    window.reset();
    resetEngineState();
    window = makeWindow();
    QCOMPARE(libraryPaths(), expected);
    QCOMPARE(libraryRows(1), counts);
}

// A listed folder renamed behind the window's back is greyed without a restart, and ungreyed
// when it comes back.
void TestWindowLibrary::renamedFolderIsGreyed()
{
    const QString folder = makeLibrary(tmp->path() + QStringLiteral("/vacances"), 2);
    addDirectoryThroughButton(*window, folder);
    // One index serves the whole test. A plain QModelIndex does not follow rows that move or go,
    // so this relies on the row being updated in place.
    const QModelIndex index = mosaicState.baseDirModel.index(0, 0);
    QVERIFY(!index.data(Qt::ForegroundRole).isValid());

    QVERIFY(QDir().rename(folder, folder + QStringLiteral("-2019")));
    const QColor grey = QGuiApplication::palette().color(QPalette::Disabled, QPalette::Text);
    // The change is noticed through the event loop some time after the rename, so the check is
    // repeated while events run until it holds or times out.
    QTRY_COMPARE(index.data(Qt::ForegroundRole).value<QBrush>().color(), grey);
    QVERIFY(index.data(Qt::ToolTipRole).toString().endsWith(QStringLiteral("Dossier introuvable")));

    QVERIFY(QDir().rename(folder + QStringLiteral("-2019"), folder));
    QTRY_VERIFY(!index.data(Qt::ForegroundRole).isValid());
    // The tooltip must match the bare path again, with no missing-folder line left behind.
    QCOMPARE(index.data(Qt::ToolTipRole).toString(), folder);
}

// The class is declared in a .cpp file, so the .moc file has to be included below it; without that
// its meta-object code would be missing at link time.
QTEST_MAIN(TestWindowLibrary)
#include "tst_window_library.moc"
