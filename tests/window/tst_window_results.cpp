// The render's control and its results through the real window: cancelling from the progress
// dialog, the question before replacing a mosaic, the files of one run.
#include "windowfixture.h"

#include "appstate.h"
#include "exportweb.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QSemaphore>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cctype>

using namespace WindowTestKit;

class TestWindowResults : public QObject, protected WindowFixture
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void cancelStopsTheRender_data();
    void cancelStopsTheRender();
    void replacingAsks_data();
    void replacingAsks();
    void replacedMosaicTakesItsPage_data();
    void replacedMosaicTakesItsPage();
    void mosaicBeyondTheJpegLimitIsRefused();
    void savingIsTheDialogsLastStep();
    void zoomableFolder_data();
    void zoomableFolder();
    void dialogStaysUntilTheFileIsOnDisk();

private:
    void start();
    void launch();
    QStringList outputs() const
    {
        return QDir(tmp->path()).entryList({QStringLiteral("ref_Mosaic*")}, QDir::Files | QDir::Hidden | QDir::System,
                                           QDir::Name);
    }
};

void TestWindowResults::init()
{
    setUpWindowTest();
}

void TestWindowResults::cleanup()
{
    tearDownWindowTest();
}

void TestWindowResults::start()
{
    writeSettingsFile("nbExecution=1\n");
    window = makeWindow();
    addDirectoryThroughButton(*window, makeLibrary(file(QStringLiteral("carreaux")), 8));
    chooseReference(*window, makeReference(file(QStringLiteral("ref.png")), 160, 120));
}

void TestWindowResults::launch()
{
    auto *button = child<QPushButton>(*window, "LancerMoz");
    QVERIFY(button->isEnabled());
    button->click();
}

// The render's thread is held at a chosen moment (first progress value, or the start of saving)
// until the dialog has been cancelled on the window's thread, so that the cancel always lands in
// the middle of the work. Nothing is saved or counted, the previous mosaic and page stay as they
// were, the status bar says so, and the window is usable again as soon as the click returns.
void TestWindowResults::cancelStopsTheRender_data()
{
    QTest::addColumn<QString>("how");  // "button" or "escape"
    QTest::addColumn<QString>("when"); // "render", "saving" (its start) or "writing" (the mosaic partly written)
    QTest::newRow("Cancel button while rendering") << "button" << "render";
    QTest::newRow("Escape while rendering") << "escape" << "render";
    QTest::newRow("Cancel button while saving") << "button" << "saving";
    QTest::newRow("Cancel button while the mosaic is written") << "button" << "writing";
}

void TestWindowResults::cancelStopsTheRender()
{
    QFETCH(QString, how);
    QFETCH(QString, when);
    start();
    mosaicState.exportWeb = true;
    mosaicState.blockSize = 4; // many tiles: progress is reported while drawing
    const QString jpg = file(QStringLiteral("ref_Mosaic.jpg"));
    const QString html = file(QStringLiteral("ref_Mosaic.html"));
    {
        QFile old(jpg);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("previous mosaic");
        QFile page(html);
        QVERIFY(page.open(QIODevice::WriteOnly));
        page.write("previous page");
    }
    dialogs->answers = QStringList{QStringLiteral("Remplacer")};
    const int renders = mosaicState.nbRendu;
    QSignalSpy finished(window.get(), SIGNAL(renduFinis(QImage)));

    QSemaphore cancelled;
    std::atomic<bool> held{false};
    QString cancelButton;
    auto hold = [&] {
        if (held.exchange(true))
            return;
        // On the window's thread: cancel the dialog the way the user would, then let the render go on.
        QMetaObject::invokeMethod(qApp, [&] {
            auto *dialog = qobject_cast<QProgressDialog *>(QApplication::activeModalWidget());
            if (dialog) {
                if (auto *button = dialog->findChild<QPushButton *>())
                    cancelButton = button->text();
                if (how == QLatin1String("escape"))
                    QTest::keyClick(dialog, Qt::Key_Escape);
                else if (auto *button = dialog->findChild<QPushButton *>())
                    button->click();
            }
            cancelled.release();
        }, Qt::QueuedConnection);
        cancelled.acquire();
    };
    if (when == QLatin1String("render"))
        connect(window.get(), &FenPrinc::avancementComputing, window.get(), hold, Qt::DirectConnection);
    else if (when == QLatin1String("writing"))
        connect(window.get(), &FenPrinc::avancementEnregistrement, window.get(), hold, Qt::DirectConnection);
    else
        connect(window.get(), &FenPrinc::enregistrementMosaique, window.get(), hold, Qt::DirectConnection);

    launch();

    QVERIFY(held);
    QCOMPARE(cancelButton, QStringLiteral("Annuler"));
    QCOMPARE(window->statusBar()->currentMessage(), QStringLiteral("Rendu annulé"));
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    QVERIFY(!QApplication::overrideCursor());
    QCOMPARE(finished.size(), 0);
    QCOMPARE(mosaicState.nbRendu, renders);
    QVERIFY(mosaicState.imgFinal.isNull());
    QCOMPARE(mosaicState.cancel, nullptr);
    QFile old(jpg);
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("previous mosaic"));
    QFile page(html);
    QVERIFY(page.open(QIODevice::ReadOnly));
    QCOMPARE(page.readAll(), QByteArray("previous page"));
    QCOMPARE(outputs(), QStringList({"ref_Mosaic.html", "ref_Mosaic.jpg"}));
    QCOMPARE(dialogs->messages.size(), 1); // the question only: a cancel is no failure

    // The next render runs normally; nothing was written, so the question comes again.
    disconnect(window.get(), &FenPrinc::avancementComputing, window.get(), nullptr);
    disconnect(window.get(), &FenPrinc::enregistrementMosaique, window.get(), nullptr);
    disconnect(window.get(), &FenPrinc::avancementEnregistrement, window.get(), nullptr);
    dialogs->answers = QStringList{QStringLiteral("Remplacer")};
    launch();
    QCOMPARE(dialogs->messages.size(), 2);
    QCOMPARE(window->statusBar()->currentMessage(), QString());
    QCOMPARE(finished.size(), 1);
    QCOMPARE(mosaicState.nbRendu, renders + 1);
    QVERIFY(QImageReader(jpg).canRead());
}

// An existing mosaic this run did not write: Remplacer replaces it, Garder les deux writes
// "ref_Mosaic (2)" (the page too, its picture following), Annuler renders nothing. Renders after
// the answer, for the same reference, use the same name without asking again.
void TestWindowResults::replacingAsks_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QStringList>("files");  // afterwards
    QTest::addColumn<QString>("written");    // the mosaic written, or empty
    QTest::newRow("replace") << "Remplacer" << QStringList{"ref_Mosaic (3).jpg", "ref_Mosaic.html", "ref_Mosaic.jpg"}
                             << "ref_Mosaic.jpg";
    QTest::newRow("keep both") << "Garder les deux"
                               << QStringList{"ref_Mosaic (2).html", "ref_Mosaic (2).jpg", "ref_Mosaic (3).jpg",
                                              "ref_Mosaic.jpg"}
                               << "ref_Mosaic (2).jpg";
    QTest::newRow("cancel") << "Annuler" << QStringList{"ref_Mosaic (3).jpg", "ref_Mosaic.jpg"} << "";
}

void TestWindowResults::replacingAsks()
{
    QFETCH(QString, answer);
    QFETCH(QStringList, files);
    QFETCH(QString, written);
    start();
    mosaicState.exportWeb = true;
    for (const char *name : {"ref_Mosaic.jpg", "ref_Mosaic (3).jpg"}) {
        QFile old(file(QString::fromLatin1(name)));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("previous");
    }
    dialogs->answers = QStringList{answer};
    const int renders = mosaicState.nbRendu;
    QSignalSpy finished(window.get(), SIGNAL(renduFinis(QImage)));

    launch();

    QCOMPARE(dialogs->messages.size(), 1);
    const MessageRecord &m = dialogs->messages[0];
    QCOMPARE(m.icon, int(QMessageBox::Question));
    QCOMPARE(m.title, QStringLiteral("Remplacer la mosaïque ?"));
    QCOMPARE(m.text, QStringLiteral("La mosaïque %1 existe déjà.").arg(QDir::toNativeSeparators(file("ref_Mosaic.jpg"))));
    QVERIFY2(m.informativeText.contains(QStringLiteral("ref_Mosaic (2).jpg")), qPrintable(m.informativeText));
    QCOMPARE(m.buttons.size(), 3);
    for (const QString &button : {QStringLiteral("Remplacer"), QStringLiteral("Garder les deux"), QStringLiteral("Annuler")})
        QVERIFY2(m.buttons.contains(button), qPrintable(m.buttons.join(',')));
    QCOMPARE(outputs(), files);
    if (written.isEmpty()) {
        QCOMPARE(finished.size(), 0);
        QCOMPARE(mosaicState.nbRendu, renders);
        return;
    }
    QCOMPARE(finished.size(), 1);
    QVERIFY(QImageReader(file(written)).canRead());
    QCOMPARE(QFileInfo(file("ref_Mosaic (3).jpg")).size(), 8);
    // The page beside the mosaic shows that mosaic.
    const QString page = QString(written).replace(QStringLiteral(".jpg"), QStringLiteral(".html"));
    QFile html(file(page));
    QVERIFY(html.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(html.readAll());
    QVERIFY2(text.contains(QStringLiteral("<img src=\"") + ExportWeb::escapeAttribute(ExportWeb::siblingUrl(file(written))) + '"'),
             qPrintable(text.left(2000)));
    if (answer == QLatin1String("Garder les deux"))
        QCOMPARE(QFileInfo(file("ref_Mosaic.jpg")).size(), 8);

    // Trying other settings: the same files again, no question.
    const QDateTime before = QFileInfo(file(written)).lastModified();
    QTest::qWait(20);
    launch();
    QCOMPARE(dialogs->messages.size(), 1);
    QCOMPARE(finished.size(), 2);
    QCOMPARE(outputs(), files);
    QVERIFY(QFileInfo(file(written)).lastModified() >= before);
    QCOMPARE(mosaicState.nbRendu, renders + 2);
}

void TestWindowResults::replacedMosaicTakesItsPage_data()
{
    QTest::addColumn<bool>("earlier");   // the mosaic and its page were there before this run
    QTest::addColumn<bool>("web");       // this render writes a page
    QTest::addColumn<QString>("answer"); // to the replace question, when it comes
    QTest::addColumn<QStringList>("files");

    QTest::newRow("replaced without a page: the old page goes")
        << true << false << "Remplacer" << QStringList{"ref_Mosaic.jpg"};
    QTest::newRow("replaced with a page: the page is the new one")
        << true << true << "Remplacer" << QStringList{"ref_Mosaic.html", "ref_Mosaic.jpg"};
    QTest::newRow("both kept: the old page stays with the old mosaic")
        << true << false << "Garder les deux" << QStringList{"ref_Mosaic (2).jpg", "ref_Mosaic.html", "ref_Mosaic.jpg"};
    QTest::newRow("cancelled: nothing changes")
        << true << false << "Annuler" << QStringList{"ref_Mosaic.html", "ref_Mosaic.jpg"};
    QTest::newRow("this run's own page, then a render without one")
        << false << false << QString() << QStringList{"ref_Mosaic.jpg"};
}

// A page left beside a mosaic it no longer describes would show the new picture under the old
// tiles' links.
void TestWindowResults::replacedMosaicTakesItsPage()
{
    QFETCH(bool, earlier);
    QFETCH(bool, web);
    QFETCH(QString, answer);
    QFETCH(QStringList, files);
    start();
    if (earlier) {
        for (const char *name : {"ref_Mosaic.jpg", "ref_Mosaic.html"}) {
            QFile old(file(QString::fromLatin1(name)));
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("previous");
        }
        dialogs->answers = QStringList{answer};
    } else {
        // A first render of this run with its page, without a question.
        mosaicState.exportWeb = true;
        launch();
        QCOMPARE(outputs(), (QStringList{"ref_Mosaic.html", "ref_Mosaic.jpg"}));
    }
    mosaicState.exportWeb = web;

    launch();

    QCOMPARE(outputs(), files);
    if (!earlier) {
        QVERIFY2(dialogs->messages.isEmpty(), qPrintable(dialogs->messageTexts().join('\n')));
        return;
    }
    QCOMPARE(dialogs->messages.size(), 1);
    const QString warning = QStringLiteral("Sa page web %1 sera supprimée").arg(QDir::toNativeSeparators(file("ref_Mosaic.html")));
    QCOMPARE(dialogs->messages[0].informativeText.contains(warning), !web);
    if (files.contains(QStringLiteral("ref_Mosaic.html")))
        QCOMPARE(QFileInfo(file("ref_Mosaic.html")).size() == 8, !web || answer != QLatin1String("Remplacer"));
}

// Too wide for a JPEG: refused before rendering, with the size and the limit, and no file.
void TestWindowResults::mosaicBeyondTheJpegLimitIsRefused()
{
    start();
    mosaicState.imgBaseSize = 20000;
    QSignalSpy finished(window.get(), SIGNAL(renduFinis(QImage)));

    launch();

    QCOMPARE(dialogs->messages.size(), 1);
    const MessageRecord &m = dialogs->messages[0];
    QCOMPARE(m.title, QStringLiteral("Échec du rendu"));
    QVERIFY2(m.text.contains(QStringLiteral("une image JPEG ne peut dépasser 65500 pixels de côté")), qPrintable(m.text));
    QVERIFY2(m.text.contains(QStringLiteral(" x ")), qPrintable(m.text));
    QCOMPARE(finished.size(), 0);
    QCOMPARE(outputs(), QStringList());
}

// The files are written by the render's thread while the dialog stays up, its last step named
// and measured.
void TestWindowResults::savingIsTheDialogsLastStep()
{
    start();
    QString label;
    int minimum = -1;
    int maximum = -1;
    bool modal = false;
    // The render's thread is held at its first saving progress until the window's thread has read
    // the dialog. The step's change was posted to the window's thread before that progress, from
    // the same thread, so the dialog has always taken it in when it is read; a read queued from the
    // window's thread when the step is announced could come before it.
    QSemaphore read;
    std::atomic<bool> held{false};
    connect(window.get(), &FenPrinc::avancementEnregistrement, window.get(), [&] {
        if (held.exchange(true))
            return;
        QMetaObject::invokeMethod(qApp, [&] {
            if (auto *dialog = qobject_cast<QProgressDialog *>(QApplication::activeModalWidget())) {
                label = dialog->labelText();
                minimum = dialog->minimum();
                maximum = dialog->maximum();
                modal = dialog->isVisible();
            }
            read.release();
        }, Qt::QueuedConnection);
        read.acquire();
    }, Qt::DirectConnection);
    QSignalSpy finished(window.get(), SIGNAL(renduFinis(QImage)));

    launch();

    QCOMPARE(finished.size(), 1);
    QVERIFY(QImageReader(file(QStringLiteral("ref_Mosaic.jpg"))).canRead());
    QVERIFY(held);
    QCOMPARE(label, QStringLiteral("Enregistrement de la mosaïque."));
    QVERIFY(minimum < 0);
    QCOMPARE(maximum, 100);
    QVERIFY(modal);
}

// While the mosaic's file is written, the dialog is still up, says so and shows the measure of
// the writing, and the earlier file is still the one on disk; once the dialog is gone the new file
// is there. The render's thread is held at each measure until the window's thread has looked; a
// measure reaches the dialog queued behind that look, so each look reads the one before.
void TestWindowResults::dialogStaysUntilTheFileIsOnDisk()
{
    start();
    const QString jpg = file(QStringLiteral("ref_Mosaic.jpg"));
    {
        QFile old(jpg);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("previous mosaic");
    }
    dialogs->answers = QStringList{QStringLiteral("Remplacer")};
    struct Look {
        int percent;
        QString label;
        int value;
        bool visible;
        QByteArray onDisk;
    };
    QList<Look> looks;
    QSemaphore looked;
    connect(window.get(), &FenPrinc::avancementEnregistrement, window.get(), [&](int percent) {
        QMetaObject::invokeMethod(qApp, [&, percent] {
            Look look{percent, QString(), -2, false, QByteArray()};
            if (auto *dialog = qobject_cast<QProgressDialog *>(QApplication::activeModalWidget())) {
                look.label = dialog->labelText();
                look.value = dialog->value();
                look.visible = dialog->isVisible();
            }
            QFile current(jpg);
            if (current.open(QIODevice::ReadOnly))
                look.onDisk = current.read(16);
            looks.append(look);
            looked.release();
        }, Qt::QueuedConnection);
        looked.acquire();
    }, Qt::DirectConnection);

    launch();

    QVERIFY(looks.size() >= 2);
    QCOMPARE(looks.last().percent, 100);
    QCOMPARE(looks.first().onDisk, QByteArray("previous mosaic"));
    for (int i = 0; i < looks.size(); ++i) {
        QVERIFY(looks[i].visible);
        QCOMPARE(looks[i].label, QStringLiteral("Enregistrement de la mosaïque."));
        if (i > 0)
            QCOMPARE(looks[i].value, looks[i - 1].percent);
    }
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    QVERIFY(QImageReader(jpg).canRead());
}

void TestWindowResults::zoomableFolder_data()
{
    QTest::addColumn<bool>("earlier");      // a folder of that name was there before this run
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("folder");    // the folder written, or empty
    QTest::newRow("first export") << false << "" << "ref_Mosaic_web";
    QTest::newRow("an earlier folder, replaced") << true << "Remplacer" << "ref_Mosaic_web";
    QTest::newRow("an earlier folder, both kept") << true << "Garder les deux" << "ref_Mosaic (2)_web";
    QTest::newRow("an earlier folder, cancelled") << true << "Annuler" << "";
}

// "Exportation web zoomable" writes the zoomable folder beside the mosaic, whose page shows that
// mosaic; a folder of that name that this run did not write is only replaced once the user said
// so, like the mosaic itself.
void TestWindowResults::zoomableFolder()
{
    QFETCH(bool, earlier);
    QFETCH(QString, answer);
    QFETCH(QString, folder);
    start();
    auto *box = child<QCheckBox>(*window, "exportationWebZoom_checkBox");
    box->setChecked(true);
    for (QWidget *w : QApplication::topLevelWidgets())
        if (QByteArray(w->metaObject()->className()) == "FenExplicationExportWeb")
            w->close();
    QVERIFY(mosaicState.exportWebZoom);
    const QString old = file(QStringLiteral("ref_Mosaic_web"));
    if (earlier) {
        QVERIFY(QDir().mkpath(old));
        QFile page(old + QStringLiteral("/index.html"));
        QVERIFY(page.open(QIODevice::WriteOnly));
        page.write("earlier");
    }
    if (!answer.isEmpty())
        dialogs->answers = QStringList{answer};

    launch();

    QCOMPARE(dialogs->messages.size(), earlier ? 1 : 0);
    if (folder.isEmpty()) {
        QCOMPARE(QFileInfo(old + QStringLiteral("/index.html")).size(), 7);
        return;
    }
    const QString written = file(folder);
    QFile page(written + QStringLiteral("/index.html"));
    QVERIFY(page.open(QIODevice::ReadOnly));
    const QByteArray text = page.readAll();
    const QString mosaic = QString(written).replace(QStringLiteral("_web"), QStringLiteral(".jpg"));
    const QSize size = QImageReader(mosaic).size();
    QVERIFY(size.isValid());
    const QByteArray width = "\"width\":" + QByteArray::number(size.width());
    const qsizetype at = text.indexOf(width);
    QVERIFY2(at > 0 && !std::isdigit(static_cast<unsigned char>(text.at(at + width.size()))), text.left(400).constData());
    QVERIFY(QFileInfo::exists(written + QStringLiteral("/mosaic_files/0/0_0.jpeg")));
    QCOMPARE(QDir(written + QStringLiteral("/photos")).entryList(QDir::Files).size(), 8);
    if (earlier && answer == QLatin1String("Garder les deux"))
        QCOMPARE(QFileInfo(old + QStringLiteral("/index.html")).size(), 7);
    QVERIFY(QDir(tmp->path()).entryList({QStringLiteral(".*part-*")}, QDir::AllEntries | QDir::Hidden).isEmpty());
}

QTEST_MAIN(TestWindowResults)
#include "tst_window_results.moc"
