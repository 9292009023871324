// The keyboard and the mouse beyond the buttons: Return in the editors and elsewhere, Tab out of
// the library table, pictures and folders dropped on the window.
#include "windowfixture.h"

#include "appstate.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGroupBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

using namespace WindowTestKit;

// Drives a real window with synthetic keys and drops, then checks what they changed. QtTest runs
// init() and cleanup() around every data row, so a row starts with a new window and nothing
// carries over from the row before. The keyboard tests call activate() before they set the focus;
// the drop tests build their events by hand and send them straight to the window. Outcomes are
// read from the shared mosaicState and from the fixture's records: answers for the choosers and
// questions, dialogs for message and progress boxes. An answer has to be set before the action
// that asks for it.
class TestWindowInput : public QObject, protected WindowFixture
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void returnKey_data();
    void returnKey();
    void tabLeavesTheLibraryTable_data();
    void tabLeavesTheLibraryTable();
    void drop_data();
    void drop();
    void dropIsACopyOrALink_data();
    void dropIsACopyOrALink();
    void droppedFolderAsksAboutSubfolders_data();
    void droppedFolderAsksAboutSubfolders();

private:
    // Ready to launch: a library and a reference; the advanced parameters on, so that every spin
    // box takes input.
    void readyToLaunch();
    void activate();
};

// The settings text is handed over before the window is made, so the order of the two steps
// matters.
void TestWindowInput::init()
{
    setUpWindowTest("nbExecution=1\n");
    window = makeWindow();
}

void TestWindowInput::cleanup()
{
    tearDownWindowTest();
}

// The render tests count progress boxes: adding the library here accounts for the first, so a
// launch brings the total to two.
void TestWindowInput::readyToLaunch()
{
    addDirectoryThroughButton(*window, makeLibrary(tmp->path() + QStringLiteral("/lib"), 6, 20, 20));
    chooseReference(*window, makeReference(tmp->path() + QStringLiteral("/ref.png"), 480, 360));
    auto *advanced = child<QGroupBox>(*window, "groupBox");
    advanced->setChecked(true);
    // The button being enabled shows that both the folder and the reference were taken; without
    // this check a key that launches nothing could be blamed on the key. A failed QVERIFY returns
    // from this helper only, not from the test that called it.
    QVERIFY(child<QPushButton>(*window, "LancerMoz")->isEnabled());
}

// Qt reports a focus widget only while one of the application's windows is active, and activation
// arrives from the window system some time after the request. Hence the wait, and the need to call
// this before checking QApplication::focusWidget().
void TestWindowInput::activate()
{
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
}

// A row has one of three outcomes: the key launches a render, it presses the button named in
// "pressed", or, with both left out, the spin box keeps it to confirm its value. A row that
// launches leaves "pressed" empty, because clicks are counted only where no render is expected.
void TestWindowInput::returnKey_data()
{
    QTest::addColumn<QByteArray>("focus"); // object name of the widget with the focus
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("control");  // with Ctrl held
    QTest::addColumn<bool>("fixed"); // fixed tiles, where the border and tile size boxes show
    QTest::addColumn<bool>("launches");
    QTest::addColumn<QByteArray>("pressed"); // the button the key presses instead, if any

    const int enter = Qt::Key_Enter;
    const int ret = Qt::Key_Return;
    const QByteArray none;
    QTest::newRow("border spin box") << QByteArray("borderSize_spinBox") << ret << false << true << false << none;
    QTest::newRow("tile size spin box, keypad Enter")
        << QByteArray("imgBaseSize_spinBox") << enter << false << true << false << none;
    QTest::newRow("passes spin box") << QByteArray("nbPasse_spinBox") << ret << false << false << false << none;
    QTest::newRow("distance spin box") << QByteArray("distanceMin_spinBox") << ret << false << false << false << none;
    // A focused button is what Return presses: a render started by mistake would replace the
    // mosaic made a minute ago.
    QTest::newRow("fixed tiles button") << QByteArray("tileFixe_button") << ret << false << true << false
                                        << QByteArray("tileFixe_button");
    QTest::newRow("add folder button") << QByteArray("addBaseDir_button") << ret << false << false << false
                                       << QByteArray("addBaseDir_button");
    QTest::newRow("add folder button, keypad Enter")
        << QByteArray("addBaseDir_button") << enter << false << false << false << QByteArray("addBaseDir_button");
    QTest::newRow("remove folder button") << QByteArray("delBaseDir_button") << ret << false << false << false
                                          << QByteArray("delBaseDir_button");
    QTest::newRow("reference chooser button") << QByteArray("toolButton") << ret << false << false << false
                                              << QByteArray("toolButton");
    // "pressed" stays empty although a button is pressed here: the render count already proves it.
    QTest::newRow("launch button itself") << QByteArray("LancerMoz") << ret << false << false << true << none;
    // With Ctrl the launch wins over the focused button. No chooser answer is queued for this row,
    // as the add button must not react.
    QTest::newRow("Ctrl+Return on a button") << QByteArray("addBaseDir_button") << ret << true << false
                                             << true << none;
    QTest::newRow("Ctrl+Return in a spin box") << QByteArray("distanceMin_spinBox") << ret << true << false
                                               << true << none;
    // The table and the read-only path have no edit to confirm, so plain Return launches from
    // them, unlike from the spin boxes.
    QTest::newRow("library table") << QByteArray("baseDir_tableView") << ret << false << false << true << none;
    QTest::newRow("read-only reference path") << QByteArray("pathRef_lineEdit") << ret << false << false << true << none;
}

void TestWindowInput::returnKey()
{
    QFETCH(QByteArray, focus);
    QFETCH(int, key);
    QFETCH(bool, control);
    QFETCH(bool, fixed);
    QFETCH(bool, launches);
    QFETCH(QByteArray, pressed);

    readyToLaunch();
    if (fixed)
        child<QPushButton>(*window, "tileFixe_button")->click();
    // Makes the only folder the current row, so that the remove button has something to remove:
    // the library then goes from 1 folder to 0.
    if (pressed == "delBaseDir_button")
        child<QTableView>(*window, "baseDir_tableView")->setCurrentIndex(mosaicState.baseDirModel.index(0, 0));
    activate();
    auto *target = child<QWidget>(*window, focus.constData());
    // A hidden or disabled widget cannot take the focus. Checking first makes a wrong row fail
    // here, not as a timeout on the focus below.
    QVERIFY(target->isEnabled() && target->isVisible());
    target->setFocus(Qt::OtherFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), target);

    // Null for targets that are not spin boxes; the later steps use it to tell the two kinds
    // apart.
    auto *spinBox = qobject_cast<QSpinBox *>(target);
    const int rendersBefore = mosaicState.nbRendu;
    const int librariesBefore = int(mosaicState.baseDirs.size());
    int typed = 0;
    // The number typed must differ from the one shown, or the check after the key would pass with
    // nothing typed. With a maximum of 10, a value of 4 gives 5, and 10 gives 9.
    if (spinBox && !control) {
        // A value typed, then confirmed.
        typed = spinBox->value() < spinBox->maximum() ? spinBox->value() + 1 : spinBox->value() - 1;
        // Selected text is replaced by the first digit typed; otherwise the new digits would be
        // added to the old ones.
        spinBox->selectAll();
        QTest::keyClicks(spinBox, QString::number(typed));
    }
    // The spy must be connected before the key is sent. It stays null when no button is expected
    // to be pressed.
    std::unique_ptr<QSignalSpy> clicks;
    if (!pressed.isEmpty())
        clicks = std::make_unique<QSignalSpy>(child<QAbstractButton>(*window, pressed.constData()),
                                              &QAbstractButton::clicked);
    // The folder chooser the add button opens is cancelled; nothing else may ask.
    if (pressed == "addBaseDir_button")
        answers.directories.append(QString());
    if (pressed == "toolButton")
        answers.files.append(QString());
    // Through the window system's path, as a real key press comes: the shortcut map sees the key
    // before the focus widget does.
    Qt::KeyboardModifiers modifiers = key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier;
    if (control)
        modifiers |= Qt::ControlModifier;
    QTest::keyClick(window->windowHandle(), Qt::Key(key), modifiers);

    if (launches) {
        // Polled, since the render need not be over when the key click returns.
        QTRY_COMPARE(mosaicState.nbRendu, rendersBefore + 1);
        QTRY_VERIFY(!mosaicState.imgFinal.isNull());
        QCOMPARE(dialogs->progress.size(), 2); // the library's analysis, then the render
    } else {
        if (clicks)
            QTRY_COMPARE(clicks->count(), 1);
        // A shortcut presses the button at once and releases it a moment later, which launches.
        QVERIFY(!child<QPushButton>(*window, "LancerMoz")->isDown());
        // Lets queued work run first, so that a render or a library change started by mistake has
        // a chance to show in the counts below. It comes after the isDown() check, which must see
        // the button before any delayed release.
        QCoreApplication::processEvents();
        if (spinBox)
            QCOMPARE(spinBox->value(), typed);
        if (pressed == "delBaseDir_button")
            QCOMPARE(int(mosaicState.baseDirs.size()), librariesBefore - 1);
        else
            QCOMPARE(int(mosaicState.baseDirs.size()), librariesBefore);
        QCOMPARE(mosaicState.nbRendu, rendersBefore);
        // The one progress box is from the analysis in readyToLaunch(); a render would have added
        // a second.
        QCOMPARE(dialogs->progress.size(), 1);
    }
}

void TestWindowInput::tabLeavesTheLibraryTable_data()
{
    QTest::addColumn<bool>("backwards");
    QTest::newRow("Tab") << false;
    QTest::newRow("Shift+Tab") << true;
}

// Item views can use Tab to step from cell to cell. This test requires that Tab moves the focus
// out in either direction and leaves the current row alone.
void TestWindowInput::tabLeavesTheLibraryTable()
{
    QFETCH(bool, backwards);

    // Two folders give two rows, so cell navigation would have somewhere to go and would show up
    // as a changed current index.
    addDirectoryThroughButton(*window, makeLibrary(tmp->path() + QStringLiteral("/a"), 1));
    addDirectoryThroughButton(*window, makeLibrary(tmp->path() + QStringLiteral("/b"), 1));
    activate();
    auto *view = child<QTableView>(*window, "baseDir_tableView");
    view->setFocus(Qt::TabFocusReason);
    view->setCurrentIndex(mosaicState.baseDirModel.index(0, 0));
    QCOMPARE(QApplication::focusWidget(), view);

    // Qt's focus handling takes Tab with Shift as a step backwards, so one key code serves both
    // rows.
    QTest::keyClick(view, Qt::Key_Tab, backwards ? Qt::ShiftModifier : Qt::NoModifier);
    QVERIFY(QApplication::focusWidget() != view);
    // The row chosen stays chosen.
    QCOMPARE(view->currentIndex(), mosaicState.baseDirModel.index(0, 0));
}

void TestWindowInput::drop_data()
{
    QTest::addColumn<QStringList>("dropped");   // under the temporary folder; "http:" kept as is
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("reference");     // expected afterwards, under the temporary folder
    QTest::addColumn<QStringList>("library");   // expected afterwards, under the temporary folder
    // Compared as a whole list, so order and number count too; an empty list means that no box may
    // appear.
    QTest::addColumn<QStringList>("titles");    // the message boxes shown

    // "lib" is in the library before the drop; "ref.png" and "autre.jpg" are pictures, "deux" and
    // "trois" folders, "notes.txt" and "cassée.png" files that are not usable pictures.
    QTest::newRow("a picture") << QStringList{"ref.png"} << true << "ref.png" << QStringList{"lib"}
                               << QStringList();
    QTest::newRow("two pictures: the first") << QStringList{"autre.jpg", "ref.png"} << true
                                             << "autre.jpg" << QStringList{"lib"} << QStringList();
    QTest::newRow("two folders") << QStringList{"deux", "trois"} << true << QString()
                                 << QStringList{"lib", "deux", "trois"} << QStringList();
    // A duplicate is reported but does not stop the rest of the drop: "deux" is still added after
    // "lib" is turned down.
    QTest::newRow("a folder already there, and a new one")
        << QStringList{"lib", "deux"} << true << QString() << QStringList{"lib", "deux"}
        << QStringList{"Répertoire déjà ajouté"};
    QTest::newRow("a folder and a picture") << QStringList{"ref.png", "deux"} << true << "ref.png"
                                            << QStringList{"lib", "deux"} << QStringList();
    // This file and "notes.txt" hold the same bytes, yet only this one is accepted, so the drag is
    // not judged by content. The unreadable picture still becomes the reference path, along with
    // the message.
    QTest::newRow("a picture that cannot be read")
        << QStringList{"cassée.png"} << true << "cassée.png" << QStringList{"lib"}
        << QStringList{"Image illisible"};
    QTest::newRow("a text file") << QStringList{"notes.txt"} << false << QString()
                                 << QStringList{"lib"} << QStringList();
    // Refused despite the picture's extension, because the address is not a local file.
    QTest::newRow("a web address") << QStringList{"http://example.org/ref.png"} << false << QString()
                                   << QStringList{"lib"} << QStringList();
}

void TestWindowInput::drop()
{
    QFETCH(QStringList, dropped);
    QFETCH(bool, accepted);
    QFETCH(QString, reference);
    QFETCH(QStringList, library);
    QFETCH(QStringList, titles);

    const QString t = tmp->path() + QLatin1Char('/');
    addDirectoryThroughButton(*window, makeLibrary(t + QStringLiteral("lib"), 2));
    makeLibrary(t + QStringLiteral("deux"), 3);
    makeLibrary(t + QStringLiteral("trois"), 1);
    makePicture(t + QStringLiteral("ref.png"), 80, 60, Qt::darkGreen);
    makePicture(t + QStringLiteral("autre.jpg"), 60, 80, Qt::darkRed);
    for (const char *name : {"notes.txt", "cassée.png"}) {
        QFile file(t + QString::fromUtf8(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("pas une image");
    }

    QList<QUrl> urls;
    for (const QString &name : std::as_const(dropped))
        urls.append(name.startsWith(QLatin1String("http:")) ? QUrl(name) : QUrl::fromLocalFile(t + name));
    // The events keep only a pointer to this object, so it has to outlive both of them.
    QMimeData mime;
    mime.setUrls(urls);
    const QPoint at = window->rect().center();

    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &enter);
    QCOMPARE(enter.isAccepted(), accepted);
    // Qt delivers a drop only where the drag was accepted, so a refused row ends with the enter
    // event and the checks below confirm that nothing changed.
    if (accepted) {
        QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &drop);
        QVERIFY(drop.isAccepted());
    }

    QStringList expectedLibrary;
    for (const QString &name : std::as_const(library))
        expectedLibrary.append(t + name);
    // Polled, as folders may be added after the drop handler has returned.
    QTRY_COMPARE(libraryPaths(), expectedLibrary);
    QTRY_COMPARE(mosaicState.pathRef, reference.isEmpty() ? QString() : t + reference);
    // Gives a late message box the chance to appear before the titles are compared. In a refused
    // row the polls above succeed at once and would not wait for one.
    QCoreApplication::processEvents();
    QStringList shown;
    for (const MessageRecord &m : std::as_const(dialogs->messages))
        shown.append(m.title);
    QCOMPARE(shown, titles);
    if (!reference.isEmpty())
        QCOMPARE(child<QLineEdit>(*window, "pathRef_lineEdit")->text(), t + reference);
    // A drop asks no chooser anything.
    QCOMPARE(answers.fileCalls, 0);
}

// The rows fix an order of preference: copy if the source offers it, else link, and a refusal when
// only a move is left. The flags travel as int and are turned back into Qt::DropActions in the
// test.
void TestWindowInput::dropIsACopyOrALink_data()
{
    QTest::addColumn<int>("offered");  // Qt::DropActions the source allows
    QTest::addColumn<int>("expected"); // the action taken; 0: refused

    QTest::newRow("copy, move or link") << int(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction)
                                        << int(Qt::CopyAction);
    QTest::newRow("move or link") << int(Qt::MoveAction | Qt::LinkAction) << int(Qt::LinkAction);
    QTest::newRow("move only") << int(Qt::MoveAction) << 0;
    QTest::newRow("copy only") << int(Qt::CopyAction) << int(Qt::CopyAction);
}

// A file manager deletes what it moved: the window never takes a drop as a move.
void TestWindowInput::dropIsACopyOrALink()
{
    QFETCH(int, offered);
    QFETCH(int, expected);

    const QString picture = makePicture(tmp->path() + QStringLiteral("/ref.png"), 80, 60, Qt::darkGreen);
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(picture)});
    const QPoint at = window->rect().center();
    const auto actions = Qt::DropActions(offered);

    // Unlike in drop(), the three events are sent whatever the first one answers, so that a
    // refusal is checked at every stage of the drag.
    QDragEnterEvent enter(at, actions, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &enter);
    QDragMoveEvent move(at, actions, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &move);
    QDropEvent drop(at, actions, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &drop);
    // The casts give the list a single element type: the enter and move events both derive from
    // QDropEvent.
    for (QDropEvent *event : {static_cast<QDropEvent *>(&enter), static_cast<QDropEvent *>(&move), &drop}) {
        QCOMPARE(event->isAccepted(), expected != 0);
        // The action is compared only for an accepted event; for a refused one there is no action
        // taken to check.
        if (expected != 0)
            QCOMPARE(int(event->dropAction()), expected);
    }
    QTRY_COMPARE(mosaicState.pathRef, expected != 0 ? picture : QString());
    // The source file must still be there, whether the drop was taken or refused.
    QVERIFY(QFile::exists(picture));
}

void TestWindowInput::droppedFolderAsksAboutSubfolders_data()
{
    QTest::addColumn<bool>("include");
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<QStringList>("counts");

    // 4 is the 3 pictures of "mer" plus the 1 of "montagne"; the dropped folder holds none itself.
    QTest::newRow("subfolders included") << true << false << QStringList{"4"};
    // Declining the subfolders still adds the folder, with a count of 0, while cancelling in the
    // next row adds no row at all.
    QTest::newRow("only its own") << false << false << QStringList{"0"};
    QTest::newRow("question cancelled") << false << true << QStringList{};
}

// A dropped folder is asked about the same way as one chosen with the button.
void TestWindowInput::droppedFolderAsksAboutSubfolders()
{
    QFETCH(bool, include);
    QFETCH(bool, cancel);
    QFETCH(QStringList, counts);

    const QString year = tmp->path() + QStringLiteral("/2019");
    makeLibrary(year + QStringLiteral("/mer"), 3);
    makeLibrary(year + QStringLiteral("/montagne"), 1);
    // Set before the drop, since the question is answered from these fields when it comes up.
    answers.subfolders = include;
    answers.cancelSubfolders = cancel;

    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(year)});
    const QPoint at = window->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &drop);
    QVERIFY(drop.isAccepted());

    QTRY_COMPARE(answers.subfolderCalls, 1);
    // The question must have been given the right figures, 0 pictures in the folder itself and 4
    // below it, whichever answer the row gives.
    QCOMPARE(answers.lastOwn, 0);
    QCOMPARE(answers.lastBelow, 4);
    QTRY_COMPARE(libraryRows(1), counts);
}

// The class is declared in a .cpp file, so its moc output has to be included here; without it the
// Q_OBJECT members would have no definition at link time.
QTEST_MAIN(TestWindowInput)
#include "tst_window_input.moc"
