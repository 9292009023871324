#ifndef TESRA_WINDOWTESTKIT_H
#define TESRA_WINDOWTESTKIT_H

// What the window tests share: a real FenPrinc under the offscreen platform, answers for its file
// choosers, a watcher that records every progress dialog and closes every message box from a timer,
// and small generated pictures.

#include "fenprinc.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QAbstractButton;
class QLabel;
class QProgressDialog;

namespace WindowTestKit {

// One progress dialog as it was when it appeared, and the values its bar showed afterwards.
struct ProgressRecord {
    QString title;
    QString label;
    int minimumDuration = -1;
    int minimum = -1;
    int maximum = -1;
    QSize size;
    bool modal = false;
    bool hasCancelButton = true;
    QList<int> values;
    int libraryRowsAtShow = -1;  // rows of the library table when the dialog appeared
};

// One message box, closed with its OK button as soon as the event loop runs after it appeared
// (or with the button DialogWatcher::answers names).
struct MessageRecord {
    int icon = 0; // QMessageBox::Icon
    QString title;
    QString text;
    QString informativeText;
    QStringList buttons; // the texts of its buttons, in the box's order
};

// Installed on the application for the lifetime of the object.
class DialogWatcher : public QObject
{
public:
    DialogWatcher();
    ~DialogWatcher() override;

    QList<ProgressRecord> progress;
    QList<MessageRecord> messages;
    QStringList messageTexts() const;
    // Texts of buttons to click, one per message box that has a button of that text, in order.
    QStringList answers;

    // Called on the GUI thread whenever a progress bar of a recorded dialog changes value.
    std::function<void(int)> onProgressValue;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

// Both file choosers answer from these lists, in order; a call with nothing left answers "" and is
// counted as unexpected (a real dialog would block the test).
struct ChooserAnswers {
    QStringList files;
    QStringList directories;
    int unexpected = 0;
    int fileCalls = 0;
    int directoryCalls = 0;
    QString lastCaption;
    QString lastDir;
    QString lastFilter;
    int lastOptions = 0;
    bool subfolders = false; // the answer to "Inclure les sous-dossiers"
    bool cancelSubfolders = false; // the question cancelled instead (Escape)
    int subfolderCalls = 0;
    int lastOwn = -1;   // the counts the last question gave: pictures in the folder itself
    int lastBelow = -1; // and in its subfolders
};
extern ChooserAnswers answers;
void installChoosers();   // points the window's hooks at `answers`, cleared
void restoreChoosers();   // the toolkit's dialogs again

// Puts the process's one engine state back to how it is before any window exists.
void resetEngineState();

// settings.ini in the current directory.
void removeSettingsFile();
void writeSettingsFile(const QByteArray &content);
QByteArray readSettingsFile();

// A window as the program builds it, its stored folders analysed. Secondary windows that open on a
// first start are closed.
std::unique_ptr<FenPrinc> makeWindow();
// Lets the event loop run until the window's pass over its stored folders has ended; false when it
// had not ended after a minute.
bool waitForStartAnalysis(FenPrinc &window);

// Closes the window inside the application's event loop, the way a running program closes, and
// returns the loop's exit code (-99 when it did not end by itself).
int closeInEventLoop(const std::function<void()> &closer);

// Widgets of the window by object name.
template <typename T>
T *child(FenPrinc &window, const char *name)
{
    return window.findChild<T *>(QString::fromLatin1(name));
}

// The library through the window's own handlers: the button with the directory chooser answering
// `path`.
void addDirectoryThroughButton(FenPrinc &window, const QString &path);
// The reference through the "..." button with the file chooser answering `path`.
void chooseReference(FenPrinc &window, const QString &path);

// The status-bar label that shows where the mosaic went.
QLabel *saveLabel(FenPrinc &window);

// Pictures: a picture of w x h with a pattern of its colour; saved with the format its suffix
// gives. Returns the path.
QString makePicture(const QString &path, int w, int h, const QColor &colour);
// A folder of `count` pictures of distinct colours named img00.png, img01.png, ...
QString makeLibrary(const QString &path, int count, int w = 60, int h = 60);
// A reference picture with smooth colour fields and some detail.
QString makeReference(const QString &path, int w, int h);

// Names of the library directories, in order.
QStringList libraryPaths();
QStringList libraryRows(int column);

} // namespace WindowTestKit

#endif
