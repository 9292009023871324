/*
 * Lets a test run a real FenPrinc with nobody at the screen. The hooks set by installChoosers()
 * answer file questions from the queues in `answers`, while a DialogWatcher filters the
 * application's events to record dialogs and close message boxes. Tests share three things that
 * outlive a window: `answers`, mosaicState and settings.ini in the current directory. These are
 * therefore reset before makeWindow(), and an answer is queued before the click that asks for it.
 */
#include "windowtestkit.h"

#include <QSignalSpy>

#include "appstate.h"
#include "windowhooks.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>

namespace WindowTestKit {

// The hook lambdas capture nothing and read this object directly, so a test can change it at any
// time before the next question. Inside DialogWatcher the member of the same name hides it.
ChooserAnswers answers;

DialogWatcher::DialogWatcher()
{
    qApp->installEventFilter(this);
}

DialogWatcher::~DialogWatcher()
{
    qApp->removeEventFilter(this);
}

QStringList DialogWatcher::messageTexts() const
{
    QStringList texts;
    for (const MessageRecord &m : messages)
        texts.append(m.text);
    return texts;
}

// Sees the events of the application's objects before they do, and returns false throughout so
// that the dialogs still get their Show event. A dialog shown twice is recorded twice.
bool DialogWatcher::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Show)
        return false;

    if (auto *dialog = qobject_cast<QProgressDialog *>(watched)) {
        ProgressRecord record;
        record.title = dialog->windowTitle();
        record.label = dialog->labelText();
        record.minimumDuration = dialog->minimumDuration();
        record.minimum = dialog->minimum();
        record.maximum = dialog->maximum();
        record.size = dialog->size();
        record.modal = dialog->isModal() || dialog->windowModality() != Qt::NonModal;
        record.hasCancelButton = !dialog->findChildren<QPushButton *>().isEmpty();
        record.libraryRowsAtShow = mosaicState.baseDirModel.rowCount();
        // The lambda keeps the position, not a reference, because a later append may move the
        // records. Records must therefore not be removed while a watched bar is still alive.
        const int index = progress.size();
        progress.append(record);
        if (auto *bar = dialog->findChild<QProgressBar *>()) {
            connect(bar, &QProgressBar::valueChanged, this, [this, index](int value) {
                if (value < 0)
                    return; // the bar's reset state
                progress[index].values.append(value);
                // Called after the value is stored, so the callback already finds it in
                // `progress`.
                if (onProgressValue)
                    onProgressValue(value);
            });
        }
        return false;
    }

    if (auto *box = qobject_cast<QMessageBox *>(watched)) {
        QStringList buttons;
        QAbstractButton *answer = nullptr;
        for (QAbstractButton *button : box->buttons()) {
            buttons.append(button->text());
            // The comparison is exact, including any mnemonic ampersand in the button's text.
            if (!answers.isEmpty() && button->text() == answers.first())
                answer = button;
        }
        // An answer is used up only by a box that has such a button. With "Non" queued, a box
        // offering just OK is closed by OK and "Non" stays for the next box.
        if (answer)
            answers.removeFirst();
        messages.append({int(box->icon()), box->windowTitle(), box->text(), box->informativeText(), buttons});
        // Show arrives before a modal box enters its own event loop, so the click waits for a zero
        // timer that fires inside that loop. The guarded pointers turn null if the box is
        // destroyed first.
        QPointer<QMessageBox> guard(box);
        QPointer<QAbstractButton> chosen(answer);
        QTimer::singleShot(0, this, [guard, chosen] {
            if (!guard)
                return;
            if (chosen)
                chosen->click();
            else if (QAbstractButton *ok = guard->button(QMessageBox::Ok))
                ok->click();
            else
                guard->reject();
        });
    }
    return false;
}

// Replaces `answers` as a whole, dropping queues and counts left by an earlier test. Call it
// before queueing anything.
void installChoosers()
{
    answers = ChooserAnswers();
    WindowHooks::askSubfolders = [](QWidget *, const QString &, int own, int below) {
        ++answers.subfolderCalls;
        answers.lastOwn = own;
        answers.lastBelow = below;
        if (answers.cancelSubfolders)
            return WindowHooks::SubfolderAnswer::Cancel;
        return answers.subfolders ? WindowHooks::SubfolderAnswer::Include
                                  : WindowHooks::SubfolderAnswer::Exclude;
    };
    WindowHooks::getOpenFileName = [](QWidget *, const QString &caption, const QString &dir,
                                      const QString &filter) {
        ++answers.fileCalls;
        answers.lastCaption = caption;
        answers.lastDir = dir;
        answers.lastFilter = filter;
        if (answers.files.isEmpty()) {
            ++answers.unexpected;
            return QString();
        }
        return answers.files.takeFirst();
    };
    WindowHooks::getExistingDirectory = [](QWidget *, const QString &caption, const QString &dir,
                                           QFileDialog::Options options) {
        ++answers.directoryCalls;
        answers.lastCaption = caption;
        answers.lastDir = dir;
        answers.lastOptions = int(options);
        if (answers.directories.isEmpty()) {
            ++answers.unexpected;
            return QString();
        }
        return answers.directories.takeFirst();
    };
}

// Leaves `answers` as it is, so its counts can still be read afterwards.
void restoreChoosers()
{
    WindowHooks::getOpenFileName = WindowHooks::defaultOpenFile();
    WindowHooks::getExistingDirectory = WindowHooks::defaultDirectory();
    WindowHooks::askSubfolders = WindowHooks::defaultAskSubfolders;
}

// mosaicState is global and carries values from one window to the next. The fields are reset one
// by one, so a field not named here keeps what the last test left in it.
void resetEngineState()
{
    // Every analysis shows its dialog at once, so that the tests see it whatever the machine's speed.
    FenPrinc::analysisDialogDelay = 0;
    FenPrinc::startDialogDelay = 0;
    MosaicState &s = mosaicState;
    s.flip = 0;
    s.color = false;
    s.borderSize = 0;
    s.blockSize = 0;
    s.imgBaseSize = 0;
    s.ratio = 0.0f;
    s.distanceMin = 0;
    s.hueFactor = s.saturationFactor = s.valueFactor = 0.0f;
    s.nbPasse = 0;
    s.tileVariable = false;
    s.exportWeb = false;
    s.exportWebZoom = false;
    s.paramAvance = false;
    s.colorLevel = 0;
    s.pathSave.clear();
    s.pathSavePerso.clear();
    s.autoPathSave = false;
    s.connexion = false;
    s.nbRendu = 0;
    s.nbExecution = 0;
    s.pathRef.clear();
    s.refWidth = 0;
    s.refHeight = 0;
    s.baseDirs.clear();
    s.baseDirModel.clear();
    s.numPasse = 0;
    s.listImgBase.clear();
    s.blocks.clear();
    s.avancement = 0;
    s.imgFinal = QImage();
    s.outputStem.clear();
    s.cancel = nullptr;
}

// The result of remove() is ignored, so this may be called whether or not the file exists.
void removeSettingsFile()
{
    QFile::remove(QStringLiteral("settings.ini"));
}

// Replaces the whole content. The file is closed on return, so a window made afterwards reads it
// complete.
void writeSettingsFile(const QByteArray &content)
{
    QFile file(QStringLiteral("settings.ini"));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(content);
}

// An absent file and an empty one both give an empty array.
QByteArray readSettingsFile()
{
    QFile file(QStringLiteral("settings.ini"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The explanation is looked for right after construction, before the window is shown, and
// recognised by its class name. The outcome of the wait is not passed on: the window is returned
// even if its analysis outlasts the minute.
std::unique_ptr<FenPrinc> makeWindow()
{
    auto window = std::make_unique<FenPrinc>();
    // A first start opens the connection explanation on its own; it is not what these tests look at.
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w != window.get() && w->isVisible()
            && QString::fromLatin1(w->metaObject()->className()) == QLatin1String("FenInfoConnexion"))
            w->close();
    }
    window->show();
    waitForStartAnalysis(*window);
    return window;
}

// The state is checked first because a signal sent before the spy exists would never be seen, and
// the wait would last the full minute. It is checked again after a timeout in case the pass has
// ended meanwhile.
bool waitForStartAnalysis(FenPrinc &window)
{
    if (!window.startAnalysisRunning())
        return true;
    QSignalSpy finished(&window, &FenPrinc::startAnalysisFinished);
    return finished.wait(60000) || !window.startAnalysisRunning();
}

// The closer is queued rather than called, since a request to quit made before exec() runs has no
// effect. The guard timer is local, so it goes away with this call and cannot end a later loop.
int closeInEventLoop(const std::function<void()> &closer)
{
    QTimer::singleShot(0, qApp, closer);
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, qApp, [] { QCoreApplication::exit(-99); });
    guard.start(60000);
    return QApplication::exec();
}

// The path is queued first because click() runs the handler before returning. A path left over in
// the queue would be handed out ahead of this one.
void addDirectoryThroughButton(FenPrinc &window, const QString &path)
{
    answers.directories.append(path);
    child<QPushButton>(window, "addBaseDir_button")->click();
}

void chooseReference(FenPrinc &window, const QString &path)
{
    answers.files.append(path);
    child<QToolButton>(window, "toolButton")->click();
}

// Labels nested in other widgets of the bar are skipped. Null when the bar has no label of its
// own; the bar itself must exist.
QLabel *saveLabel(FenPrinc &window)
{
    auto *bar = window.findChild<QStatusBar *>(QStringLiteral("statusBar"));
    const QList<QLabel *> labels = bar->findChildren<QLabel *>(Qt::FindDirectChildrenOnly);
    return labels.isEmpty() ? nullptr : labels.first();
}

// The darker diagonal and the lighter ellipse keep the picture from being one flat colour. At 60 x
// 60 the ellipse fills the 30 x 30 square starting at (15, 15).
QString makePicture(const QString &path, int w, int h, const QColor &colour)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    QPainter painter(&image);
    painter.setPen(colour.darker(160));
    painter.drawLine(0, 0, w - 1, h - 1);
    painter.setBrush(colour.lighter(130));
    painter.drawEllipse(QRect(w / 4, h / 4, w / 2, h / 2));
    painter.end();
    image.save(path, nullptr, 95);
    return path;
}

QString makeLibrary(const QString &path, int count, int w, int h)
{
    QDir().mkpath(path);
    for (int i = 0; i < count; ++i) {
        // Hues are spread evenly over the circle, while saturation stays within 80 to 249 and
        // value within 70 to 249, so no picture is grey or black. For i = 5 of 12: hue 150,
        // saturation 80 + 15 = 95, value 70 + 85 = 155.
        const QColor colour = QColor::fromHsv((i * 360 / qMax(count, 1)) % 360, 80 + (i * 37) % 170,
                                              70 + (i * 53) % 180);
        // Numbers are padded to two digits, so name order matches creation order only up to 100
        // pictures: img100.png sorts before img11.png.
        makePicture(path + QStringLiteral("/img%1.png").arg(i, 2, 10, QLatin1Char('0')), w, h,
                    colour);
    }
    return path;
}

QString makeReference(const QString &path, int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        // Red grows from left to right and green from top to bottom, both from 0 to 255, over a
        // constant blue. With w = 101, x = 50 gives 50 * 255 / 100 = 127. The qMax avoids a
        // division by zero for a side of one pixel.
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb(x * 255 / qMax(w - 1, 1), y * 255 / qMax(h - 1, 1), 128));
    }
    QPainter painter(&image);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    painter.drawEllipse(QRect(w / 3, h / 3, w / 4, h / 4));
    painter.setBrush(Qt::white);
    painter.drawRect(QRect(w / 10, h / 2, w / 8, h / 3));
    painter.end();
    image.save(path, nullptr, 95);
    return path;
}

// Reads the engine's list of folders, whereas libraryRows() reads the table's model, so a test can
// check that the two agree.
QStringList libraryPaths()
{
    QStringList paths;
    for (const BaseDir &entry : std::as_const(mosaicState.baseDirs))
        paths.append(entry.dir.absolutePath());
    return paths;
}

QStringList libraryRows(int column)
{
    QStringList rows;
    for (int r = 0; r < mosaicState.baseDirModel.rowCount(); ++r)
        rows.append(mosaicState.baseDirModel.index(r, column).data().toString());
    return rows;
}

} // namespace WindowTestKit
