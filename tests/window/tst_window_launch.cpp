// Choosing the reference and launching renders through a real main window, on small generated
// libraries: the mosaic on disk, the status-bar link, the preview signal and every failure path.
#include "windowtestkit.h"

#include "appstate.h"
#include "parampanel.h"

#include <QApplication>
#include <QBuffer>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSlider>
#include <QTcpServer>
#include <QTcpSocket>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QtTest>

#include <cerrno>

#include <sys/stat.h>

using namespace WindowTestKit;

// Receives what the window asks the desktop to open.
class UrlCatcher : public QObject
{
    Q_OBJECT

public:
    // Kept in the order of the requests, so a test can check both how many openings were asked for
    // and which URLs they carried.
    QList<QUrl> urls;

public slots:
    // QDesktopServices finds this slot by the name given to setUrlHandler(), so a change of name
    // or of its single QUrl parameter breaks the link test at run time, not at build time.
    void open(const QUrl &url) { urls.append(url); }
};

// A web service on 127.0.0.1 that answers every GET with an empty page and keeps the paths asked.
class LocalService : public QObject
{
public:
    // Serves from the test's own event loop, without a thread: requests are answered while the
    // test waits in a QTRY macro or while the window runs a loop of its own.
    LocalService()
    {
        // Port 0 lets the system pick a free port, so parallel runs do not collide; base() reads
        // back the one obtained. A failed listen shows up through server.isListening(), which the
        // test checks.
        server.listen(QHostAddress::LocalHost, 0);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal may stand for several waiting clients, so the queue is
            // drained until it returns null.
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                // The socket is also the context object, so this handler disappears with it.
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // A request may arrive in several pieces. They are gathered per socket, and
                    // nothing is answered before the blank line that ends the headers.
                    buffer[socket] += socket->readAll();
                    if (!buffer[socket].contains("\r\n\r\n"))
                        return;
                    // The request line reads "GET /data/x.php?n=5 HTTP/1.1", so the second word is
                    // the path together with its query string.
                    const QList<QByteArray> words = buffer[socket].split(' ');
                    if (words.size() > 1)
                        paths.append(QString::fromLatin1(words[1]));
                    // The zero length and the close header tell the client that the reply is
                    // complete, so it does not wait for a body.
                    socket->write("HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                    // Closes once the bytes just written have been sent, so the answer is not cut
                    // off.
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    // Has no trailing slash: the paths asked for bring their own, as in "/data/...". The port is
    // known once the constructor has run.
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort()); }
    // Matches on a prefix because the stored paths keep their query string, whose values may
    // change from run to run.
    QStringList pathsStartingWith(const QString &start) const
    {
        QStringList found;
        for (const QString &p : paths) {
            if (p.startsWith(start))
                found.append(p);
        }
        return found;
    }

    QTcpServer server;
    QStringList paths;
    QHash<QTcpSocket *, QByteArray> buffer;
};

class TestWindowLaunch : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls init() and cleanup() around each data row, not just around each function, so
    // every row gets a new folder, watcher and window.
    void init();
    void cleanup();

    void referenceChooser_data();
    void referenceChooser();
    void refDirectory_data();
    void refDirectory();
    void unreadableReference_data();
    void unreadableReference();
    void nonRegularReference_data();
    void nonRegularReference();
    void renderWritesThePredictedMosaic_data();
    void renderWritesThePredictedMosaic();
    void launchRaisesTheBlockSize_data();
    void launchRaisesTheBlockSize();
    void unsavableMosaicIsReported();
    void unusableFolderIsRefusedBeforeTheRender();
    void missingFolderIsRefusedNotMade();
    void failedRenderSavesNothing();
    void unwrittenPageIsReported();
    void outputFolderLink();
    void afterTheRender();
    void statisticsFollowConsent();

private:
    // Must come first in a test that uses the window: library() and launch() dereference it, and
    // init() does not create it.
    void start(const QByteArray &settings = "nbExecution=1\n");
    QString library(int count = 16);
    void launch();
    static QString plainText(const QString &html);

    std::unique_ptr<QTemporaryDir> tmp;
    std::unique_ptr<DialogWatcher> dialogs;
    std::unique_ptr<FenPrinc> window;
};

void TestWindowLaunch::init()
{
    removeSettingsFile();
    resetEngineState();
    installChoosers();
    tmp = std::make_unique<QTemporaryDir>();
    // A failure here makes QtTest skip the test function, so no test runs without its folder.
    QVERIFY(tmp->isValid());
    dialogs = std::make_unique<DialogWatcher>();
}

void TestWindowLaunch::cleanup()
{
    // The window goes first, while the dialog watcher and the folder it may still refer to exist.
    window.reset();
    dialogs.reset();
    tmp.reset();
    // Checked last because a failed QCOMPARE returns at once, which would otherwise leave the
    // window and the folder in place for the next row.
    QCOMPARE(answers.unexpected, 0);
}

void TestWindowLaunch::start(const QByteArray &settings)
{
    // The file has to be written before the window is built, since the settings under test (output
    // folder, consent, service address) are expected to be in force from the start.
    writeSettingsFile(settings);
    window = makeWindow();
}

QString TestWindowLaunch::library(int count)
{
    const QString path = makeLibrary(tmp->path() + QStringLiteral("/carreaux"), count);
    // Goes through the window's own button, so the library's progress dialog is recorded too;
    // tests that count progress dialogs have to allow for it.
    addDirectoryThroughButton(*window, path);
    return path;
}

void TestWindowLaunch::launch()
{
    auto *button = child<QPushButton>(*window, "LancerMoz");
    // Clicking a disabled button does nothing, so this tells a refused launch from a render that
    // went wrong. A failure returns from this helper alone: the calling test goes on, already
    // marked as failed.
    QVERIFY(button->isEnabled());
    // The click returns when the launch is over, dialogs included, so callers can look at files,
    // messages and counters on the next line. Signal spies and prepared answers must be set up
    // before it.
    button->click();
}

QString TestWindowLaunch::plainText(const QString &html)
{
    // Lets Qt's own rich text parser drop the tags and resolve the entities, so the comparison is
    // made on what the user reads: "a &amp; b" becomes "a & b".
    QTextDocument doc;
    doc.setHtml(html);
    return doc.toPlainText();
}

void TestWindowLaunch::referenceChooser_data()
{
    QTest::addColumn<QString>("name");         // empty: the chooser is cancelled
    QTest::addColumn<int>("transformation");   // EXIF orientation written into a JPEG
    QTest::addColumn<QSize>("expected");

    QTest::newRow("png") << QStringLiteral("chat.png") << 0 << QSize(80, 60);
    QTest::newRow("jpeg") << QStringLiteral("chat.jpg") << 0 << QSize(80, 60);
    // The pixels are stored as 80 x 60 and the tag asks for a quarter turn, so the window must
    // report 60 x 80, the size as seen.
    QTest::newRow("jpeg turned by its orientation tag")
        << QStringLiteral("tourné.jpg") << int(QImageIOHandler::TransformationRotate90)
        << QSize(60, 80);
    QTest::newRow("cancelled") << QString() << 0 << QSize(0, 0);
}

void TestWindowLaunch::referenceChooser()
{
    QFETCH(QString, name);
    QFETCH(int, transformation);
    QFETCH(QSize, expected);

    start();
    // With a library present, the reference is what decides whether the launch button is enabled
    // at the end.
    library(2);
    QString path;
    // When cancelled, path stays empty, and this is what the chooser hands back to the window.
    if (!name.isEmpty()) {
        path = tmp->path() + QStringLiteral("/photos/") + name;
        QDir().mkpath(tmp->path() + QStringLiteral("/photos"));
        QImage image(80, 60, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QImageWriter writer(path);
        // The value 0 of the other rows means no transformation, so one writer serves them all.
        writer.setTransformation(QImageIOHandler::Transformations(transformation));
        QVERIFY2(writer.write(image), qPrintable(writer.errorString()));
    }

    chooseReference(*window, path);

    QCOMPARE(answers.fileCalls, 1);
    QCOMPARE(answers.lastCaption, QStringLiteral("Ouvrir"));
    QCOMPARE(answers.lastFilter, QStringLiteral("Images (*.png *.jpg *.jpeg *.bmp)"));
    QCOMPARE(mosaicState.pathRef, path);
    QCOMPARE(child<QLineEdit>(*window, "pathRef_lineEdit")->text(), path);
    QCOMPARE(QSize(mosaicState.refWidth, mosaicState.refHeight), expected);
    // With no custom folder in the settings, the output folder follows the reference:
    // ".../photos/chat.png" gives ".../photos". Cancelling leaves it empty.
    QCOMPARE(mosaicState.pathSave, name.isEmpty() ? QString() : tmp->path() + QStringLiteral("/photos"));
    QCOMPARE(child<QPushButton>(*window, "LancerMoz")->isEnabled(), !name.isEmpty());
    QVERIFY(dialogs->messages.isEmpty());
}

void TestWindowLaunch::refDirectory_data()
{
    QTest::addColumn<QString>("pathRef");
    QTest::addColumn<QString>("expected");

    QTest::newRow("folder") << QStringLiteral("/home/u/photos/chat.png") << QStringLiteral("/home/u/photos");
    QTest::newRow("drive") << QStringLiteral("C:/photos/chat.png") << QStringLiteral("C:/photos");
    // The result is what stands before the last slash. In "/chat.png" that slash is the first
    // character, so nothing is left and the answer is empty, as for a name with no slash.
    QTest::newRow("root") << QStringLiteral("/chat.png") << QString();
    QTest::newRow("no slash") << QStringLiteral("chat.png") << QString();
    QTest::newRow("empty") << QString() << QString();
}

void TestWindowLaunch::refDirectory()
{
    QFETCH(QString, pathRef);
    QFETCH(QString, expected);
    start();
    // Set directly, without the chooser: the method works on the text of the path, so the files
    // named in the rows need not exist.
    mosaicState.pathRef = pathRef;
    QCOMPARE(window->refDirectory(), expected);
}

void TestWindowLaunch::unreadableReference_data()
{
    QTest::addColumn<QByteArray>("content"); // empty with missing true: no file at all
    QTest::addColumn<bool>("missing");

    QTest::newRow("text named .png") << QByteArray("ceci n'est pas une image") << false;
    QTest::newRow("empty file") << QByteArray() << false;
    QTest::newRow("missing file") << QByteArray() << true;

    // Sound headers, broken pictures behind them: only a full decoding finds out.
    QByteArray png;
    {
        // A varied picture compresses badly, which leaves enough data for the damage done below.
        // The factors keep each channel within a byte: x * 2 reaches 238 and y * 2 reaches 178.
        QImage image(120, 90, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, qRgb(x * 2, y * 2, (x * y) % 256));
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
    }
    QByteArray garbled = png;
    // The four letters of the chunk's type are skipped, so data is the offset of the first
    // compressed byte. The signature and the size header before it stay intact.
    const int data = garbled.indexOf("IDAT") + 4;
    // Starts 8 bytes in, past the header of the compressed stream, and changes at most 192 bytes.
    // The last 16 bytes are spared: the 4-byte checksum of the data and the 12-byte closing chunk.
    for (int i = data + 8; i < data + 200 && i < garbled.size() - 16; ++i)
        garbled[i] = char(garbled[i] ^ 0x5a);
    QTest::newRow("png, data garbled") << garbled << false;
    // Keeps 40 bytes of compressed data, so the size can still be read from the header while the
    // pixels run out.
    QTest::newRow("png, cut inside its data") << png.left(data + 40) << false;
    QByteArray jpeg;
    {
        QImage image(160, 120, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, qRgb(x, y * 2, (x ^ y) & 0xff));
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPEG", 90);
    }
    // Decodes, with a grey lower part: refused all the same.
    QTest::newRow("jpeg, cut in the middle") << jpeg.left(jpeg.size() / 2) << false;
}

void TestWindowLaunch::unreadableReference()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, missing);

    start();
    library(2);
    auto *button = child<QPushButton>(*window, "LancerMoz");
    const QString broken = tmp->path() + QStringLiteral("/cassée.png");
    if (!missing) {
        // The file is closed and flushed at the end of this block, before the window tries to read
        // it.
        QFile file(broken);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    chooseReference(*window, broken);

    // Besides checking that the user is told once, this guards the index used on the next line.
    QCOMPARE(dialogs->messages.size(), 1);
    const MessageRecord &m = dialogs->messages[0];
    QCOMPARE(m.icon, int(QMessageBox::Warning));
    QCOMPARE(m.title, QStringLiteral("Image illisible"));
    QVERIFY2(m.text.startsWith(QStringLiteral("L'image de référence ne peut pas être lue.")),
             qPrintable(m.text));
    QVERIFY2(m.text.contains(QStringLiteral("cassée.png")), qPrintable(m.text));
    // Said once: the reason under it names the file and why, not the same sentence again.
    QVERIFY2(m.text.count(QStringLiteral("ne peut pas être lue")) == 1, qPrintable(m.text));
    // The rejected path stays in the state while the size is zero: a non-empty pathRef does not
    // mean a usable reference, and the launch button must not rely on it.
    QCOMPARE(mosaicState.pathRef, broken);
    QCOMPARE(mosaicState.refWidth, 0);
    QCOMPARE(mosaicState.refHeight, 0);
    QVERIFY(!button->isEnabled());

    // Choosing a good picture afterwards must recover fully: the button comes back and the message
    // count stays at one.
    chooseReference(*window, makePicture(tmp->path() + QStringLiteral("/bonne.png"), 80, 60, Qt::red));
    QVERIFY(button->isEnabled());
    QCOMPARE(dialogs->messages.size(), 1);
}

// A FIFO chosen as reference is never opened for reading, which would freeze the window until
// some other program writes into it; a folder or a device is refused the same way, each named.
void TestWindowLaunch::nonRegularReference_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("FIFO") << "fifo" << "n'est pas un fichier ordinaire";
    QTest::newRow("character device") << "device" << "n'est pas un fichier ordinaire";
    // The folder gets a reason of its own, while the FIFO and the device share one.
    QTest::newRow("folder") << "folder" << "est un dossier, pas un fichier image";
}

void TestWindowLaunch::nonRegularReference()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);

    start();
    library(2);
    // The name ends in .jpg for the FIFO and the folder, so the extension cannot be what gets them
    // refused.
    QString path = tmp->path() + QStringLiteral("/tube.jpg");
    if (kind == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else if (kind == QLatin1String("device"))
        path = QStringLiteral("/dev/zero");
    else
        QVERIFY(QDir(tmp->path()).mkdir(QStringLiteral("tube.jpg")));

    chooseReference(*window, path);

    // Reaching this line is part of the test: no program writes to the FIFO, so a blocking open
    // for reading would hang above instead of failing.
    QCOMPARE(dialogs->messages.size(), 1);
    const MessageRecord &m = dialogs->messages[0];
    QCOMPARE(m.title, QStringLiteral("Image illisible"));
    QVERIFY2(m.text.contains(reason) && m.text.contains(QDir::toNativeSeparators(path)), qPrintable(m.text));
    QCOMPARE(mosaicState.refWidth, 0);
    QVERIFY(!child<QPushButton>(*window, "LancerMoz")->isEnabled());
}

void TestWindowLaunch::renderWritesThePredictedMosaic_data()
{
    QTest::addColumn<bool>("fixed");
    QTest::addColumn<bool>("customFolder");
    QTest::addColumn<QSize>("referenceSize");

    QTest::newRow("variable tiles, beside the reference") << false << false << QSize(200, 150);
    QTest::newRow("fixed tiles, beside the reference") << true << false << QSize(120, 90);
    QTest::newRow("variable tiles, custom folder") << false << true << QSize(200, 150);
}

void TestWindowLaunch::renderWritesThePredictedMosaic()
{
    QFETCH(bool, fixed);
    QFETCH(bool, customFolder);
    QFETCH(QSize, referenceSize);

    // The space, the ampersand and the accents of the two folders go through the settings file,
    // the file system and the HTML of the link.
    const QString out = tmp->path() + QStringLiteral("/sorties & co");
    const QString refFolder = tmp->path() + QStringLiteral("/références");
    // The custom folder must exist beforehand, since a missing one is refused at launch.
    QDir().mkpath(out);
    QDir().mkpath(refFolder);
    start(customFolder ? "nbExecution=1\nautoPathSave=false\npathSavePerso=" + out.toUtf8() + "\n"
                       : QByteArray("nbExecution=1\n"));
    library();
    if (fixed)
        child<QPushButton>(*window, "tileFixe_button")->click();
    QCOMPARE(mosaicState.tileVariable, !fixed);

    const QString reference =
        makeReference(refFolder + QStringLiteral("/ref.png"), referenceSize.width(), referenceSize.height());
    chooseReference(*window, reference);

    // What the information group announces, from the parameters it shows.
    const MosaicState &s = mosaicState;
    // The prediction below and the size in the label hold for whatever ratio is set, but the rows
    // are meant for square tiles.
    QCOMPARE(s.ratio, 1.0f);
    // Both divisions round down, so a partial block at the right or bottom edge gives no tile.
    // With blocks of 16, a 200 x 150 reference gives 12 columns and 9 rows.
    const int columns = int(s.refWidth / (double(s.ratio) * s.blockSize));
    const int rows = s.refHeight / s.blockSize;
    // The tile width is cut to an integer before the border is added. With tiles of 50 and a
    // border of 2, 12 columns and 9 rows make 624 x 468, announced as 0.292 Mpx.
    const QSize predicted((int(s.imgBaseSize * double(s.ratio)) + s.borderSize) * columns,
                          (s.imgBaseSize + s.borderSize) * rows);
    const QString announced = plainText(child<QLabel>(*window, "label_8")->text());
    QCOMPARE(announced,
             QString::number(float(predicted.width()) * predicted.height() / 1000000.0f, 'g', 3)
                 + QStringLiteral(" Mpx"));
    // Copied because s refers to the live state: comparing s with itself after the launch would
    // prove nothing.
    const int blockSize = s.blockSize;
    const int imgBaseSize = s.imgBaseSize;
    const int borderSize = s.borderSize;
    const int renders = s.nbRendu;

    QSignalSpy finished(window.get(), SIGNAL(renduFinis(QImage)));
    // Progress reaching the window while the dialog is still up shows the event loop running
    // during the render.
    int progressWhileOpen = 0;
    // Values that arrive when the active modal widget is not a progress dialog are not counted, so
    // the final check cannot be met by progress reported after closing.
    dialogs->onProgressValue = [&progressWhileOpen](int) {
        if (qobject_cast<QProgressDialog *>(QApplication::activeModalWidget()))
            ++progressWhileOpen;
    };

    launch();

    QVERIFY2(dialogs->messages.isEmpty(), qPrintable(dialogs->messageTexts().join('\n')));
    const QString folder = customFolder ? out : refFolder;
    const QString written = folder + QStringLiteral("/ref_Mosaic.jpg");
    QImageReader reader(written);
    QCOMPARE(reader.format(), QByteArray("jpeg"));
    QCOMPARE(reader.size(), predicted);

    QCOMPARE(finished.size(), 1);
    const QImage image = finished[0][0].value<QImage>();
    QCOMPARE(image.size(), predicted);
    // Saved at quality 90: the file holds exactly what the JPEG writer makes of the image at 90.
    QBuffer encoded;
    encoded.open(QIODevice::WriteOnly);
    QImageWriter writer(&encoded, "jpg");
    writer.setQuality(90);
    QVERIFY(writer.write(image));
    QFile file(written);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll() == encoded.data());

    QLabel *link = saveLabel(*window);
    // Asks whether the label would show if the window did, so the answer does not depend on the
    // window being on screen.
    QVERIFY(link && link->isVisibleTo(window.get()));
    // The raw HTML is checked here because the plain text compared next no longer has the anchor.
    QVERIFY2(link->text().startsWith(QStringLiteral("L'image finale a été enregistrée dans <a href='")),
             qPrintable(link->text()));
    QCOMPARE(plainText(link->text()),
             QStringLiteral("L'image finale a été enregistrée dans ") + folder
                 + QStringLiteral("/ref_Mosaic.jpg"));

    QCOMPARE(s.nbRendu, renders + 1);
    QCOMPARE(s.blockSize, blockSize);
    QCOMPARE(s.imgBaseSize, imgBaseSize);
    QCOMPARE(s.borderSize, borderSize);

    // Also guards the index 1 used next. A further dialog opened while adding the library would
    // shift the render's record.
    QCOMPARE(dialogs->progress.size(), 2); // the library's, then the render's
    const ProgressRecord &p = dialogs->progress[1];
    // Titled by what it does, not by the program's name.
    QCOMPARE(p.title, QStringLiteral("Création de la mosaïque"));
    QCOMPARE(p.label, QStringLiteral("Création de la mosaïque."));
    QCOMPARE(p.minimumDuration, 50);
    QCOMPARE(p.minimum, 0);
    QCOMPARE(p.maximum, 100);
    QCOMPARE(p.size, QSize(400, 100));
    QVERIFY(p.modal);
    QVERIFY(p.hasCancelButton);
    QVERIFY(!p.values.isEmpty());
    QVERIFY(progressWhileOpen > 0);
    for (int v : p.values)
        QVERIFY(v >= 0 && v <= 100);
}

void TestWindowLaunch::launchRaisesTheBlockSize_data()
{
    QTest::addColumn<bool>("fixed");
    QTest::addColumn<int>("nbPasse");
    QTest::addColumn<int>("blockSize");
    QTest::addColumn<bool>("raised");

    // The raised column states the outcome independently of launchBlockSize(), from which the test
    // takes the exact value.
    QTest::newRow("variable, too small for 3 passes") << false << 3 << 8 << true;
    QTest::newRow("variable, large enough") << false << 2 << 16 << false;
    QTest::newRow("fixed, never raised") << true << 3 << 6 << false;
}

void TestWindowLaunch::launchRaisesTheBlockSize()
{
    QFETCH(bool, fixed);
    QFETCH(int, nbPasse);
    QFETCH(int, blockSize);
    QFETCH(bool, raised);

    start();
    library(8);
    if (fixed)
        child<QPushButton>(*window, "tileFixe_button")->click();
    chooseReference(*window, makeReference(tmp->path() + QStringLiteral("/ref.png"), 160, 120));
    auto *slider = child<QSlider>(*window, "blockSize_slider");
    // Recorded before the state is changed behind the panel's back, to show later that the launch
    // does not move the slider.
    const int shown = slider->value();

    // Written into the state after the reference is chosen, so that nothing the window does on
    // choosing it can replace these values.
    mosaicState.nbPasse = nbPasse;
    mosaicState.blockSize = blockSize;
    // The panel's rule, the one the command line applies too.
    const int expected = fixed ? blockSize : launchBlockSize(blockSize, nbPasse, mosaicState.ratio);
    // Keeps the rows honest: if the rule changed so that 8 pixels were enough for 3 passes, the
    // first row would fail here instead of passing without testing a raise.
    QCOMPARE(expected > blockSize, raised);

    launch();

    QVERIFY2(dialogs->messages.isEmpty(), qPrintable(dialogs->messageTexts().join('\n')));
    QCOMPARE(mosaicState.blockSize, expected);
    QCOMPARE(slider->value(), shown);
    QVERIFY(QFile::exists(tmp->path() + QStringLiteral("/ref_Mosaic.jpg")));
}

void TestWindowLaunch::unsavableMosaicIsReported()
{
    start();
    library(8);
    chooseReference(*window, makeReference(tmp->path() + QStringLiteral("/ref.png"), 120, 90));
    // A folder where the mosaic should go; told to replace it, the save fails with the reason.
    const QString target = tmp->path() + QStringLiteral("/ref_Mosaic.jpg");
    QVERIFY(QDir().mkpath(target));
    // The name is already taken, so the window asks first. This answer is the button the watcher
    // presses; the save is then tried and fails.
    dialogs->answers = QStringList{QStringLiteral("Remplacer")};
    QSignalSpy finished(window.get(), SIGNAL(renduFinis(QImage)));
    const int renders = mosaicState.nbRendu;

    launch();

    QCOMPARE(dialogs->messages.size(), 2); // the question, then the failure
    const MessageRecord &m = dialogs->messages[1];
    QCOMPARE(m.icon, int(QMessageBox::Warning));
    QCOMPARE(m.title, QStringLiteral("Enregistrement impossible"));
    // The reason is built from EISDIR at run time, so the comparison follows the system's own
    // wording and language.
    QCOMPARE(m.text, QStringLiteral("L'image finale n'a pas pu être enregistrée sous %1.\n\n%2")
                         .arg(QDir::toNativeSeparators(target), qt_error_string(EISDIR)));
    QVERIFY(!saveLabel(*window)->isVisibleTo(window.get()));
    // Agreeing to replace must not delete a folder that bears the mosaic's name.
    QVERIFY(QFileInfo(target).isDir());
    // The preview signal is sent even though nothing was saved, unlike after a failed render.
    QCOMPARE(finished.size(), 1);
    // Renders are counted when they ran, saved or not.
    QCOMPARE(mosaicState.nbRendu, renders + 1);
}

// A folder that cannot be used is refused before anything is rendered, and nothing is counted.
void TestWindowLaunch::unusableFolderIsRefusedBeforeTheRender()
{
    // A plain file used as a parent folder makes creation fail for any user, which withdrawn
    // permissions would not do for root.
    QFile file(tmp->path() + QStringLiteral("/fichier"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    const QString below = tmp->path() + QStringLiteral("/fichier/sorties");
    start("nbExecution=1\nautoPathSave=false\npathSavePerso=" + below.toUtf8() + "\n");
    library(8);
    chooseReference(*window, makeReference(tmp->path() + QStringLiteral("/ref.png"), 120, 90));
    QSignalSpy finished(window.get(), SIGNAL(renduFinis(QImage)));
    const int renders = mosaicState.nbRendu;
    // The library has already opened its dialog. An unchanged count after the launch shows that
    // the render did not open one.
    const int dialogsBefore = dialogs->progress.size();

    launch();

    QCOMPARE(dialogs->messages.size(), 1);
    const MessageRecord &m = dialogs->messages[0];
    QCOMPARE(m.icon, int(QMessageBox::Warning));
    QCOMPARE(m.title, QStringLiteral("Enregistrement impossible"));
    // Checks just the beginning, which leaves room for a reason after this sentence.
    QVERIFY2(m.text.startsWith(QStringLiteral("Le dossier de destination %1 n'existe pas et ne peut pas être créé.")
                                   .arg(QDir::toNativeSeparators(below))),
             qPrintable(m.text));
    QCOMPARE(dialogs->progress.size(), dialogsBefore);
    QCOMPARE(finished.size(), 0);
    QCOMPARE(mosaicState.nbRendu, renders);
}

// A custom folder that has gone since it was chosen is refused, not made again where its path
// leads.
void TestWindowLaunch::missingFolderIsRefusedNotMade()
{
    // Neither the folder nor its parent exists, as when a disk is unplugged. The check on the
    // parent at the end shows that no part of the path was made.
    const QString gone = tmp->path() + QStringLiteral("/débranché/Out");
    start("nbExecution=1\nautoPathSave=false\npathSavePerso=" + gone.toUtf8() + "\n");
    library(8);
    chooseReference(*window, makeReference(tmp->path() + QStringLiteral("/ref.png"), 120, 90));
    QSignalSpy finished(window.get(), SIGNAL(renduFinis(QImage)));
    const int dialogsBefore = dialogs->progress.size();

    launch();

    QCOMPARE(dialogs->messages.size(), 1);
    QCOMPARE(dialogs->messages[0].icon, int(QMessageBox::Warning));
    QCOMPARE(dialogs->messages[0].text,
             QStringLiteral("Le dossier de destination %1 n'existe pas.").arg(QDir::toNativeSeparators(gone)));
    QVERIFY(!QFileInfo::exists(tmp->path() + QStringLiteral("/débranché")));
    QCOMPARE(dialogs->progress.size(), dialogsBefore);
    QCOMPARE(finished.size(), 0);
}

void TestWindowLaunch::failedRenderSavesNothing()
{
    start();
    // A library whose only picture does not decode: nothing to build tiles from.
    const QString lib = tmp->path() + QStringLiteral("/vide");
    QDir().mkpath(lib);
    // The extension gets the file listed as a picture although its content is plain text.
    QFile bad(lib + QStringLiteral("/faux.png"));
    QVERIFY(bad.open(QIODevice::WriteOnly));
    bad.write("pas une image");
    bad.close();
    addDirectoryThroughButton(*window, lib);
    // The file counts as one picture when added, so the launch is allowed and the failure comes
    // from the render itself.
    QCOMPARE(libraryRows(1), QStringList{"1"});
    chooseReference(*window, makeReference(tmp->path() + QStringLiteral("/ref.png"), 120, 90));
    QSignalSpy finished(window.get(), SIGNAL(renduFinis(QImage)));

    launch();

    QCOMPARE(dialogs->messages.size(), 1);
    const MessageRecord &m = dialogs->messages[0];
    QCOMPARE(m.icon, int(QMessageBox::Critical));
    QCOMPARE(m.title, QStringLiteral("Échec du rendu"));
    // The engine's reason, worded in the interface's language.
    QCOMPARE(m.text, QStringLiteral("La mosaïque n'a pas pu être créée.\n\n"
                                    "La bibliothèque ne contient aucune image utilisable."));
    QVERIFY(!QFile::exists(tmp->path() + QStringLiteral("/ref_Mosaic.jpg")));
    QVERIFY(!saveLabel(*window)->isVisibleTo(window.get()));
    // No image was produced, so there is nothing to send to the preview.
    QCOMPARE(finished.size(), 0);
}

void TestWindowLaunch::unwrittenPageIsReported()
{
    start();
    library(8);
    chooseReference(*window, makeReference(tmp->path() + QStringLiteral("/ref.png"), 120, 90));
    // Set in the state after the window is built, so the page is requested without going through
    // the panel.
    mosaicState.exportWeb = true;
    // A folder where the page should go.
    QVERIFY(QDir().mkpath(tmp->path() + QStringLiteral("/ref_Mosaic.html")));
    dialogs->answers = QStringList{QStringLiteral("Remplacer")};

    launch();

    QCOMPARE(dialogs->messages.size(), 2);
    const MessageRecord &m = dialogs->messages[1];
    QCOMPARE(m.icon, int(QMessageBox::Critical));
    QCOMPARE(m.title, QStringLiteral("Page web non écrite"));
    QVERIFY2(m.text.startsWith(QStringLiteral("La page web n'a pas pu être écrite.\n\n")),
             qPrintable(m.text));
    // The system's reason must close the message, in brackets; what stands between the two checked
    // ends is left open.
    QVERIFY2(m.text.endsWith(QStringLiteral("(%1)").arg(qt_error_string(EISDIR))), qPrintable(m.text));
    // The mosaic and its page go together: no JPEG without its page.
    QVERIFY(!QFileInfo::exists(tmp->path() + QStringLiteral("/ref_Mosaic.jpg")));
    QVERIFY(!saveLabel(*window)->isVisibleTo(window.get()));
}

void TestWindowLaunch::outputFolderLink()
{
    start();
    UrlCatcher catcher;
    // While this handler is set, file URLs go to the catcher and no file manager opens on the
    // machine running the tests.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    // Pasted raw into a URL, "#" would start a fragment and "%" an escape, and the folder would be
    // lost. QUrl::fromLocalFile() encodes both.
    const QString folder = tmp->path() + QStringLiteral("/dossier #1 & 50% été");
    mosaicState.pathSave = folder;
    QLabel *link = saveLabel(*window);
    // No render has run here, so the link is shown by hand in order to check that following it
    // hides it again.
    link->show();

    // The argument is no path at all: the folder opened has to come from mosaicState.pathSave, not
    // from the link's text.
    emit link->linkActivated(QStringLiteral("ignored"));

    // Done before the comparisons, because a failed one returns at once and would leave the
    // handler pointing at a destroyed catcher.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    QCOMPARE(catcher.urls.size(), 1);
    QCOMPARE(catcher.urls[0], QUrl::fromLocalFile(folder));
    QCOMPARE(catcher.urls[0].toLocalFile(), folder);
    QVERIFY(!link->isVisibleTo(window.get()));
}

// After a render the window keeps the keyboard, and the link to the mosaic outlives the notices
// shown after it.
void TestWindowLaunch::afterTheRender()
{
    start();
    library(8);
    chooseReference(*window, makeReference(tmp->path() + QStringLiteral("/ref.png"), 120, 90));
    window->activateWindow();
    // Activation is granted asynchronously by the window system; without the wait, the final check
    // could fail for a reason that has nothing to do with the render.
    QVERIFY(QTest::qWaitForWindowActive(window.get()));

    launch();

    QVERIFY2(dialogs->messages.isEmpty(), qPrintable(dialogs->messageTexts().join('\n')));
    QVERIFY(saveLabel(*window)->isVisibleTo(window.get()));
    // A temporary message hides the ordinary widgets of a QStatusBar but not the permanent ones,
    // so the link has to be visible both during and after it.
    window->statusBar()->showMessage(QStringLiteral("une autre nouvelle"));
    QVERIFY(saveLabel(*window)->isVisibleTo(window.get()));
    window->statusBar()->clearMessage();
    QVERIFY(saveLabel(*window)->isVisibleTo(window.get()));
    // Retried because the focus comes back through the event loop after the progress dialog has
    // closed.
    QTRY_COMPARE(QApplication::activeWindow(), window.get());
}

void TestWindowLaunch::statisticsFollowConsent()
{
    // Created before the window because its port, known once it listens, goes into the settings.
    // The reports then stay on this machine.
    LocalService service;
    QVERIFY(service.server.isListening());
    start("nbExecution=1\nconnexion=false\nserviceUrl=" + service.base().toUtf8() + "\n");
    QVERIFY(!mosaicState.connexion);
    // The two libraries differ in size so that the report itself tells which addition it came
    // from: 5 pictures, not 3.
    const QString three = makeLibrary(tmp->path() + QStringLiteral("/trois"), 3);
    const QString five = makeLibrary(tmp->path() + QStringLiteral("/cinq"), 5);
    const QString reference = makeReference(tmp->path() + QStringLiteral("/ref.png"), 120, 90);

    // Without consent: a directory and a render, and no report of either.
    addDirectoryThroughButton(*window, three);
    chooseReference(*window, reference);
    launch();

    // Consent is given on the running window, so the second round shows that it is looked at when
    // a report is due, not just at startup.
    mosaicState.connexion = true;
    addDirectoryThroughButton(*window, five);
    launch();
    QVERIFY(dialogs->messages.isEmpty());

    const QString directoryReport = QStringLiteral("/data/donneesUtilisationRepertoire.php");
    const QString renderReport = QStringLiteral("/data/donneesUtilisationRendu.php");
    // Requests complete in the event loop, hence the retry. Two additions and two renders were
    // made, and one report of each kind is expected.
    QTRY_COMPARE_WITH_TIMEOUT(service.pathsStartingWith(directoryReport).size(), 1, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(service.pathsStartingWith(renderReport).size(), 1, 20000);
    // The "&" after the 5 closes the number, so a count such as 50 would not match.
    QVERIFY2(service.pathsStartingWith(directoryReport)[0].startsWith(directoryReport
                                                                       + QStringLiteral("?nbImages=5&")),
             qPrintable(service.pathsStartingWith(directoryReport)[0]));
    // The value itself differs from run to run, so the check stops at the parameter's name.
    QVERIFY(service.pathsStartingWith(renderReport)[0].startsWith(renderReport
                                                                  + QStringLiteral("?tpsRendu=")));
}

// Supplies the main() with the QApplication that widgets need. The .moc include after it is
// required because classes using Q_OBJECT are defined in a .cpp file.
QTEST_MAIN(TestWindowLaunch)
#include "tst_window_launch.moc"
