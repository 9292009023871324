// The tile library through the window's own buttons, chooser and context menu.
#include "windowtestkit.h"

#include "appstate.h"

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
#include <QtTest>

using namespace WindowTestKit;

class TestWindowLibrary : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void addingAnalysesBehindAProgressDialog();
    void cancelledChooserChangesNothing();
    void missingFolderGivesAnEmptyRow();
    void unreadableFolderIsMarked();
    void cutPicturesAreNamed();
    void duplicateIsRefused_data();
    void duplicateIsRefused();
    void backslashIsPartOfTheName();
    void rowsShowTheirFullPath();
    void removal_data();
    void removal();
    void launchButtonRule();
    void contextMenu();

private:
    QMenu *openContextMenu();

    std::unique_ptr<QTemporaryDir> tmp;
    std::unique_ptr<DialogWatcher> dialogs;
    std::unique_ptr<FenPrinc> window;
};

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
    QCOMPARE(answers.lastOptions,
             int(QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks));

    QCOMPARE(libraryRows(0), QStringList{"vacances"});
    QCOMPARE(libraryRows(1), QStringList{"10"});
    QCOMPARE(libraryPaths(), QStringList{lib});
    QCOMPARE(mosaicState.baseDirs[0].images.size(), 10);
    QCOMPARE(mosaicState.nbTiles, tilesBefore + 10);

    QCOMPARE(dialogs->progress.size(), 1);
    const ProgressRecord &p = dialogs->progress[0];
    QCOMPARE(p.label, QStringLiteral("Analyse des images de « vacances » : 0 / 10"));
    QCOMPARE(p.minimumDuration, 300);
    QCOMPARE(p.minimum, 0);
    QCOMPARE(p.maximum, 100);
    QCOMPARE(p.size, QSize(400, 100));
    QVERIFY(p.modal);
    QVERIFY(p.hasCancelButton);
    // The row is there from the start of the analysis.
    QCOMPARE(p.libraryRowsAtShow, 1);
    QCOMPARE(p.values, (QList<int>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90}));
    QVERIFY(dialogs->messages.isEmpty());
}

void TestWindowLibrary::cancelledChooserChangesNothing()
{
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
        QVERIFY(!mosaicState.baseDirModel.index(0, column).data(Qt::ForegroundRole).isValid());
    }
}

void TestWindowLibrary::missingFolderGivesAnEmptyRow()
{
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
    QVERIFY(QFile::setPermissions(locked, QFileDevice::WriteOwner));
    if (QFileInfo(locked).isReadable()) {
        QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QSKIP("every folder is readable here (root)");
    }
    addDirectoryThroughButton(*window, locked);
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
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x)
            photo.setPixel(x, y, qRgb(x * 4, y * 5, (x * y) % 256));
    const QString cut = folder + QStringLiteral("/zz-coupée.jpg");
    QVERIFY(photo.save(cut, "JPEG", 90));
    QFile file(cut);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.resize(file.size() / 2));
    file.close();

    addDirectoryThroughButton(*window, folder);
    QCOMPARE(libraryRows(1), QStringList{"4"});
    QCOMPARE(mosaicState.baseDirs.last().decodedInPart, QStringList{cut});
    const QString message = window->statusBar()->currentMessage();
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
        QCOMPARE(dialogs->progress.size(), 1);
        QCOMPARE(dialogs->messages.size(), 1);
        QCOMPARE(dialogs->messages[0].icon, int(QMessageBox::Warning));
        QCOMPARE(dialogs->messages[0].title, QStringLiteral("Répertoire déjà ajouté"));
        QCOMPARE(dialogs->messages[0].text, QStringLiteral("Ce répertoire a déjà été ajouté."));
    } else {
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
    for (const bool byKey : {false, true}) {
        const char *how = byKey ? ", Delete key" : "";
        QTest::addRow("%s%s", "middle row, name cell", how) << three << 1 << 0 << QStringList{"a/alpha", "c/gamma"} << byKey;
        QTest::addRow("%s%s", "middle row, count cell", how) << three << 1 << 1 << QStringList{"a/alpha", "c/gamma"} << byKey;
        QTest::addRow("%s%s", "last row", how) << three << 2 << 0 << QStringList{"a/alpha", "b/beta"} << byKey;
        QTest::addRow("%s%s", "no current row", how) << three << -1 << 0 << three << byKey;
        QTest::addRow("%s%s", "same name, second chosen", how)
            << QStringList{"x/pics", "y/pics", "z/other"} << 1 << 0
            << QStringList{"x/pics", "z/other"} << byKey;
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
    const int tilesBefore = mosaicState.nbTiles;

    auto *view = child<QTableView>(*window, "baseDir_tableView");
    view->setCurrentIndex(row < 0 ? QModelIndex() : mosaicState.baseDirModel.index(row, column));
    if (byKey)
        QTest::keyClick(view, Qt::Key_Delete);
    else
        child<QPushButton>(*window, "delBaseDir_button")->click();

    QStringList expectedPaths;
    QStringList expectedNames;
    for (const QString &folder : remaining) {
        expectedPaths.append(tmp->path() + QLatin1Char('/') + folder);
        expectedNames.append(folder.section(QLatin1Char('/'), -1));
    }
    QCOMPARE(libraryPaths(), expectedPaths);
    QCOMPARE(libraryRows(0), expectedNames);
    QCOMPARE(mosaicState.nbTiles, tilesBefore);
}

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
    menu->close();
    QCOMPARE(libraryPaths(), QStringList{two});

    view->setCurrentIndex(QModelIndex());
    menu = openContextMenu();
    QVERIFY(menu);
    actions = menu->actions();
    QVERIFY2(!actions[0]->isEnabled(), "nothing chosen to remove");
    QVERIFY(actions[1]->isEnabled());
    answers.directories.append(three);
    actions[1]->trigger();
    menu->close();
    QCOMPARE(libraryPaths(), (QStringList{two, three}));
}

QTEST_MAIN(TestWindowLibrary)
#include "tst_window_library.moc"
