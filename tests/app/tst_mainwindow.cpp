// The main window as the program builds it: menus and their keys, the library table, the status
// bar, and its texts in both languages.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QTableView>
#include <QTranslator>
#include <QtTest>

#include <memory>

#include "appstate.h"
#include "fenprinc.h"
#include "localisation.h"
#include "windowhooks.h"

namespace {

// A start that is not the first, without statistics: nothing opens besides the window.
void writeSettings()
{
    // The path is relative, so the file lies in the working directory. Removing it first discards
    // what the previous test's window may have saved. quitClosesTheWindowAndKeepsTheSettings()
    // relies on nbExecution starting at 1.
    QFile::remove(QStringLiteral("settings.ini"));
    QFile file(QStringLiteral("settings.ini"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[General]\nnbExecution=1\nconnexion=false\n");
}

// Counts the close events of the object it is installed on. Returning false lets each event go on
// to the window, which therefore still runs its own close handler.
struct CloseCounter : QObject {
    int closes = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Close)
            ++closes;
        return false;
    }
};

// Separators are dropped here, so a position in the result matches a position in the action list
// only as long as no separator comes before it.
QStringList texts(const QList<QAction *> &actions)
{
    QStringList out;
    for (const QAction *a : actions)
        if (!a->isSeparator())
            out << a->text();
    return out;
}

} // namespace

// Each test starts from fresh settings written by init() and calls build() itself instead of
// getting a ready window, so that it can first install translators or replace the file choosers.
// cleanup() then undoes all of it, also after a failed check. The library model belongs to the
// global mosaicState, which outlives each window.
class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void menus();
    void menuKeys_data();
    void menuKeys();
    void quitClosesTheWindowAndKeepsTheSettings();
    void libraryTable();
    void libraryColumnsCannotBeDragged();
    void statusBar();
    void growsWithTheWindow_data();
    void growsWithTheWindow();
    void webExportWithoutTheAdvancedGroup();
    void spinBoxJumpsPastItsSlider_data();
    void spinBoxJumpsPastItsSlider();
    void languages_data();
    void languages();

private:
    void build();

    std::unique_ptr<FenPrinc> window;
    // These are members because an installed translator must stay alive for as long as the window
    // may ask for texts; languages() fills them and cleanup() takes them out.
    QTranslator application;
    QTranslator toolkit;
};

void TestMainWindow::init()
{
    writeSettings();
}

void TestMainWindow::cleanup()
{
    // The window goes first, so it does not receive the language change events that removing a
    // translator sends. Removing one that was never installed does nothing, so this suits the
    // tests without translators too.
    window.reset();
    QCoreApplication::removeTranslator(&application);
    QCoreApplication::removeTranslator(&toolkit);
    // menuKeys() installs lambdas that hold references to its local counters. Left in place, they
    // would write to variables that no longer exist.
    WindowHooks::getOpenFileName = WindowHooks::defaultOpenFile();
    WindowHooks::getExistingDirectory = WindowHooks::defaultDirectory();
}

void TestMainWindow::build()
{
    window = std::make_unique<FenPrinc>();
    window->show();
    // Shortcuts of a window work only while it is active, so menuKeys() depends on this wait and
    // not just on the window being shown.
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
}

void TestMainWindow::menus()
{
    build();
    const QList<QAction *> menus = window->menuBar()->actions();
    // No translator is installed here, so the texts are the French source texts.
    QCOMPARE(texts(menus), (QStringList{"&Fichier", "&Options", "À &propos"}));

    const QList<QAction *> file = menus[0]->menu()->actions();
    QCOMPARE(texts(file), (QStringList{"&Nouvelle image à transformer",
                                       "&Ajouter un répertoire de carreaux de mosaïque",
                                       "&Quitter"}));
    // Two empty lists would compare as equal, so the platform must first be shown to have keys for
    // New and Open.
    QVERIFY(!QKeySequence::keyBindings(QKeySequence::New).isEmpty());
    QVERIFY(!QKeySequence::keyBindings(QKeySequence::Open).isEmpty());
    QCOMPARE(file[0]->shortcuts(), QKeySequence::keyBindings(QKeySequence::New));
    QCOMPARE(file[1]->shortcuts(), QKeySequence::keyBindings(QKeySequence::Open));
    QCOMPARE(file[2]->shortcuts(), QKeySequence::keyBindings(QKeySequence::Quit));

    const QList<QAction *> option = menus[1]->menu()->actions();
    QCOMPARE(texts(option), QStringList{"&Préférences"});
    QVERIFY(option[0]->shortcuts().isEmpty());
    const QList<QAction *> about = menus[2]->menu()->actions();
    QCOMPARE(texts(about), QStringList{"À &propos"});
}

void TestMainWindow::menuKeys_data()
{
    // The key travels as an int and menuKeys() casts it back to the enum.
    QTest::addColumn<int>("key"); // QKeySequence::StandardKey
    QTest::addColumn<int>("openFileCalls");
    QTest::addColumn<int>("directoryCalls");

    QTest::newRow("New chooses the reference") << int(QKeySequence::New) << 1 << 0;
    QTest::newRow("Open adds a tile directory") << int(QKeySequence::Open) << 0 << 1;
}

// The standard keys reach the same handlers as the "..." and "Ajouter un répertoire" buttons.
void TestMainWindow::menuKeys()
{
    QFETCH(int, key);
    QFETCH(int, openFileCalls);
    QFETCH(int, directoryCalls);
    int fileCalls = 0;
    int dirCalls = 0;
    // Both answer as a cancelled chooser would.
    WindowHooks::getOpenFileName = [&](QWidget *, const QString &, const QString &,
                                       const QString &) {
        ++fileCalls;
        return QString();
    };
    WindowHooks::getExistingDirectory = [&](QWidget *, const QString &, const QString &,
                                            QFileDialog::Options) {
        ++dirCalls;
        return QString();
    };
    build();
    const QKeySequence sequence(static_cast<QKeySequence::StandardKey>(key));
    // A QKeySequence made from a standard key holds only the platform's primary binding, such as
    // Ctrl+N for New; that is the one pressed here.
    QTest::keySequence(window.get(), sequence);
    // Both counters are compared in each row, so a key that reaches the wrong handler, or both,
    // fails: New must give 1 and 0, Open 0 and 1.
    QCOMPARE(fileCalls, openFileCalls);
    QCOMPARE(dirCalls, directoryCalls);
}

// "&Quitter" closes the window the way its title-bar button does, so the close handler writes
// settings.ini: the directories and counters of this run are not lost.
void TestMainWindow::quitClosesTheWindowAndKeepsTheSettings()
{
    build();
    CloseCounter counter;
    window->installEventFilter(&counter);
    QAction *quit = nullptr;
    // The action is looked up by its source text, which works because this test installs no
    // translator.
    for (QAction *a : window->menuBar()->actions().first()->menu()->actions())
        if (a->text() == QLatin1String("&Quitter"))
            quit = a;
    QVERIFY(quit);
    quit->trigger();
    QCOMPARE(counter.closes, 1);
    QVERIFY(!window->isVisible());
    QSettings settings(QStringLiteral("settings.ini"), QSettings::IniFormat);
    // The file started with nbExecution=1, so 2 shows that this run was counted and that the value
    // reached the disk.
    QCOMPARE(settings.value(QStringLiteral("nbExecution")).toInt(), 2);
}

void TestMainWindow::libraryTable()
{
    build();
    auto *view = window->findChild<QTableView *>(QStringLiteral("baseDir_tableView"));
    QVERIFY(view);
    // The addresses are compared: the view must show the global model itself, not another model
    // with equal contents.
    QCOMPARE(view->model(), &mosaicState.baseDirModel);
    QCOMPARE(view->contextMenuPolicy(), Qt::CustomContextMenu);
    QCOMPARE(mosaicState.baseDirModel.columnCount(), 2);
    QCOMPARE(mosaicState.baseDirModel.headerData(0, Qt::Horizontal).toString(),
             QStringLiteral("Répertoire"));
    QCOMPARE(mosaicState.baseDirModel.headerData(1, Qt::Horizontal).toString(),
             QStringLiteral("Nombre d'images"));

    QHeaderView *header = view->horizontalHeader();
    QCOMPARE(header->sectionResizeMode(0), QHeaderView::Fixed);
    QCOMPARE(header->sectionResizeMode(1), QHeaderView::Fixed);
    QVERIFY(header->stretchLastSection());
    QCOMPARE(header->sectionSize(0), 200);
    // The second column gets its width from the layout, which may still be pending after the
    // window is shown, hence the retry.
    QTRY_COMPARE(header->sectionSize(1), view->viewport()->width() - 200);
    // The equality above would also hold for a sliver of a column; this asks for a viewport wider
    // than 250 pixels.
    QVERIFY(header->sectionSize(1) > 50);
}

void TestMainWindow::libraryColumnsCannotBeDragged()
{
    build();
    auto *view = window->findChild<QTableView *>(QStringLiteral("baseDir_tableView"));
    QVERIFY(view);
    QHeaderView *header = view->horizontalHeader();
    // A header receives its mouse events on its viewport, so they are sent there and not to the
    // header itself.
    QWidget *area = header->viewport();
    const int y = header->height() / 2;
    // Grab the boundary between the two columns and pull it 60 pixels to the right.
    QTest::mousePress(area, Qt::LeftButton, {}, QPoint(199, y));
    // The press was at x = 199, the last pixel of a first column that covers 0 to 199. Two moves
    // of 30 pixels lead to 259, so a column that could be dragged would end at 260 instead of 200.
    QTest::mouseMove(area, QPoint(229, y));
    QTest::mouseMove(area, QPoint(259, y));
    QTest::mouseRelease(area, Qt::LeftButton, {}, QPoint(259, y));
    QCOMPARE(header->sectionSize(0), 200);
    QCOMPARE(header->sectionSize(1), view->viewport()->width() - 200);
}

void TestMainWindow::statusBar()
{
    build();
    QStatusBar *bar = window->statusBar();
    QCOMPARE(bar->objectName(), QStringLiteral("statusBar"));
    QVERIFY(!bar->isSizeGripEnabled());
    const QList<QProgressBar *> progress = bar->findChildren<QProgressBar *>();
    QCOMPARE(progress.size(), 1);
    QProgressBar *progressBar = progress.first();
    QLabel *saveLabel = nullptr;
    // Only direct children count, which leaves out labels nested inside other widgets of the bar.
    // With several matches the last one would be kept.
    for (QLabel *l : bar->findChildren<QLabel *>(Qt::FindDirectChildrenOnly))
        saveLabel = l;
    QVERIFY(saveLabel);
    // isHidden() tells whether the widget itself is hidden, whereas isVisible() would also be
    // false because of a hidden parent.
    QVERIFY(progressBar->isHidden());
    QVERIFY(saveLabel->isHidden());
    QCOMPARE(progressBar->maximumHeight(), 14);

    // Shown together, the bar takes the free width and the label only what its text needs.
    saveLabel->setText(QStringLiteral("C:/photos/chat_Mosaic.jpg"));
    progressBar->show();
    saveLabel->show();
    // The new layout comes with later events, so this check is retried; the two after it then read
    // settled sizes.
    QTRY_VERIFY(progressBar->width() > bar->width() / 2);
    QCOMPARE(saveLabel->width(), saveLabel->sizeHint().width());
    QVERIFY(progressBar->height() <= 14);
}

// One jump of a spin box past its slider's end keeps the spin box's value; the slider rests at its
// end and still drives the spin box afterwards.
void TestMainWindow::spinBoxJumpsPastItsSlider_data()
{
    QTest::addColumn<QString>("spinBox");
    QTest::addColumn<QString>("slider");
    QTest::addColumn<int>("beyond");
    QTest::addColumn<int>("sliderEnd");
    // This value must differ from sliderEnd, since a slider signals only real changes. For the
    // tile size it is 256 - 8 = 248, one step of 2^3 below the end.
    QTest::addColumn<int>("back");

    QTest::newRow("border up") << "borderSize_spinBox" << "borderSize_slider" << 100 << 20 << 19;
    QTest::newRow("distance up") << "distanceMin_spinBox" << "distanceMin_slider" << 40 << 15 << 14;
    // In variable mode the tile size stays a multiple of 2^(passes - 1): 248 for 4 passes.
    QTest::newRow("tile size up") << "imgBaseSize_spinBox" << "imgBaseSize_slider" << 1024 << 256 << 248;
}

void TestMainWindow::spinBoxJumpsPastItsSlider()
{
    QFETCH(QString, spinBox);
    QFETCH(QString, slider);
    QFETCH(int, beyond);
    QFETCH(int, sliderEnd);
    QFETCH(int, back);
    build();
    auto *spin = window->findChild<QSpinBox *>(spinBox);
    auto *bar = window->findChild<QSlider *>(slider);
    QVERIFY(spin && bar);
    // The jump has to start below the slider's end, otherwise it would not cross it.
    QVERIFY(spin->value() < sliderEnd);
    spin->setValue(beyond);
    // The slider cannot follow beyond its end. In the border row it moves to 20 and signals that,
    // and the signal must not come back and turn the spin box's 100 into 20.
    QCOMPARE(spin->value(), beyond);
    QCOMPARE(bar->value(), sliderEnd);
    // Moving the slider must still reach the spin box: in the border row the slider goes from 20
    // to 19 and the spin box from 100 to 19.
    bar->setValue(back);
    QCOMPARE(spin->value(), back);
}

void TestMainWindow::languages_data()
{
    QTest::addColumn<QString>("langue");
    QTest::addColumn<QStringList>("menus");
    QTest::addColumn<QStringList>("fileMenu");
    QTest::addColumn<QStringList>("headers");
    QTest::addColumn<QString>("launch");
    QTest::addColumn<QString>("advanced");

    QTest::newRow("French system")
        << "fr" << QStringList{"&Fichier", "&Options", "À &propos"}
        << QStringList{"&Nouvelle image à transformer",
                       "&Ajouter un répertoire de carreaux de mosaïque", "&Quitter"}
        << QStringList{"Répertoire", "Nombre d'images"} << "Lancer" << "Paramètres avancés";
    // Shared by the English and German rows, since a language other than French gets the English
    // interface.
    const QStringList englishMenus{"&File", "&Settings", "&About"};
    const QStringList englishFile{"&New picture to turn into a mosaic",
                                  "&Add a folder of mosaic tiles", "&Quit"};
    const QStringList englishHeaders{"Folder", "Number of pictures"};
    QTest::newRow("English system") << "en" << englishMenus << englishFile << englishHeaders
                                    << "Launch" << "Advanced settings";
    QTest::newRow("German system") << "de" << englishMenus << englishFile << englishHeaders
                                   << "Launch" << "Advanced settings";
}

void TestMainWindow::languages()
{
    QFETCH(QString, langue);
    QFETCH(QStringList, menus);
    QFETCH(QStringList, fileMenu);
    QFETCH(QStringList, headers);
    QFETCH(QString, launch);
    QFETCH(QString, advanced);

    // Installed before build(), so that the texts the window sets while it is being built are
    // already looked up in the right catalogue.
    Localisation::installTranslators(langue, application, toolkit);
    build();
    const QList<QAction *> bar = window->menuBar()->actions();
    QCOMPARE(texts(bar), menus);
    QCOMPARE(texts(bar[0]->menu()->actions()), fileMenu);
    QCOMPARE(mosaicState.baseDirModel.headerData(0, Qt::Horizontal).toString(), headers[0]);
    QCOMPARE(mosaicState.baseDirModel.headerData(1, Qt::Horizontal).toString(), headers[1]);
    QCOMPARE(window->findChild<QPushButton *>(QStringLiteral("LancerMoz"))->text(), launch);
    QCOMPARE(window->findChild<QGroupBox *>(QStringLiteral("groupBox"))->title(), advanced);
    QCOMPARE(window->windowTitle(), QStringLiteral("Tesra"));
}

void TestMainWindow::growsWithTheWindow_data()
{
    QTest::addColumn<QSize>("size");
    // Measured against the starting size of 775 x 583, this row adds 317 pixels of height and no
    // width; the next one adds 425 of width and 217 of height.
    QTest::newRow("taller") << QSize(775, 900);
    QTest::newRow("wider and taller") << QSize(1200, 800);
}

// The window starts at the form's size and grows: the library table takes the extra room, and
// every control stays whole and inside the window.
void TestMainWindow::growsWithTheWindow()
{
    QFETCH(QSize, size);
    build();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QCOMPARE(window->size(), QSize(775, 583));
    // QWIDGETSIZE_MAX is Qt's value for a widget without a maximum size, so the form must not set
    // one.
    QCOMPARE(window->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    QVERIFY(window->windowFlags() & Qt::WindowMaximizeButtonHint);
    auto *table = window->findChild<QTableView *>(QStringLiteral("baseDir_tableView"));
    auto *launch = window->findChild<QPushButton *>(QStringLiteral("LancerMoz"));
    // Taken before the resize, as the checks below compare growth and not absolute sizes.
    const QSize tableBefore = table->size();
    const int launchHeight = launch->height();

    window->resize(size);
    QTRY_COMPARE(window->size(), size);
    // The table must take the whole difference: for 775 x 900 it grows by 317 pixels in height and
    // 0 in width, while the launch button keeps its height.
    QTRY_COMPARE(table->height() - tableBefore.height(), size.height() - 583);
    QCOMPARE(table->width() - tableBefore.width(), size.width() - 775);
    QCOMPARE(launch->height(), launchHeight);
    const QRect area = window->centralWidget()->rect();
    // The cast gives all the list's elements the type QWidget *, without which the loop could not
    // deduce the list's type.
    for (QWidget *w : {static_cast<QWidget *>(launch), window->findChild<QWidget *>(QStringLiteral("groupBox")),
                       window->findChild<QWidget *>(QStringLiteral("groupBox_3")),
                       window->findChild<QWidget *>(QStringLiteral("exportationWeb_checkBox"))}) {
        // A widget's own position is relative to its parent, and these may sit at different
        // depths, so each is mapped to the central widget before the comparison.
        const QRect at(w->mapTo(window->centralWidget(), QPoint()), w->size());
        QVERIFY2(area.contains(at), qPrintable(w->objectName()));
    }
    // The library's picture stays over its group's title.
    auto *group = window->findChild<QWidget *>(QStringLiteral("groupBox_7"));
    auto *picture = window->findChild<QWidget *>(QStringLiteral("label_4"));
    // The picture lies 13 pixels right of the group's corner and 10 above it. Subtracting the
    // positions makes sense only while both widgets have the same parent.
    QCOMPARE(picture->pos() - group->pos(), QPoint(13, -10));
}

// The web export is outside the advanced group: usable and effective while the group is off.
void TestMainWindow::webExportWithoutTheAdvancedGroup()
{
    build();
    auto *group = window->findChild<QGroupBox *>(QStringLiteral("groupBox"));
    auto *box = window->findChild<QCheckBox *>(QStringLiteral("exportationWeb_checkBox"));
    QVERIFY(!group->isChecked());
    // Unchecking a checkable group box disables everything inside it, so the check box must not be
    // a descendant of the group.
    QVERIFY(!group->isAncestorOf(box));
    QVERIFY(box->isEnabled());
    box->setChecked(true);
    QVERIFY(mosaicState.exportWeb);
    // Switching the group on and off again would disable a check box inside it, and could reset
    // the option through the group's handler. Neither the box nor mosaicState.exportWeb may
    // change.
    group->setChecked(true);
    group->setChecked(false);
    QVERIFY(box->isEnabled());
    QVERIFY(mosaicState.exportWeb);
    // Other windows still open at this point are closed, so that they do not stay around for the
    // next test, whose build() waits for its own window to become active.
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w != window.get() && w->isVisible())
            w->close();
    }
}

// Provides main() with a QApplication, which must exist before any widget is created.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
