// Choosing the reference picture: by its chooser, or by dropping it on the window.
#include "fenprinc.h"
#include "ui_fenprinc.h"

#include "appstate.h"
#include "chooserfolders.h"
#include "errortext.h"
#include "imageload.h"
#include "windowhooks.h"
#include "workpool.h"

#include <QApplication>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QMessageBox>
#include <QStatusBar>
#include <QtConcurrent>
#include <QDebug>

namespace {

struct ReferenceCheck {
    QSize size;             // invalid when the picture cannot be used
    EngineError error;      // why, naming the file
    bool decodedInPart = false; // the file ends before the picture does
};

// A header can be sound while the data behind it is not: only decoding the whole picture tells.
// The pixels are dropped again; the render decodes the reference itself.
ReferenceCheck decodeReference(const QString &path)
{
    ReferenceCheck check;
    const QImage image = loadPicture(path, &check.error, &check.decodedInPart);
    // A picture cut short decodes with its missing part filled in: a mosaic of it would show a
    // grey band the user never saw in the picture.
    if (!image.isNull() && !check.decodedInPart)
        check.size = image.size();
    return check;
}

} // namespace

void FenPrinc::on_toolButton_clicked()
{
    const QString path = WindowHooks::getOpenFileName(
        this, tr("Ouvrir"), ChooserFolders::startFolder(ChooserFolders::Chooser::Reference),
        tr("Images (*.png *.jpg *.jpeg *.bmp)"));
    // Cancelled: the reference, the parameters set by hand and what the window shows stay.
    if (path.isEmpty())
        return;
    ChooserFolders::remember(ChooserFolders::Chooser::Reference, path);
    setReference(path);
}

void FenPrinc::setReference(const QString &path)
{
    mosaicState.pathRef = path;
    ui->pathRef_lineEdit->setText(mosaicState.pathRef);

    if (mosaicState.autoPathSave)
        mosaicState.pathSave = refDirectory();

    // Decoded on the pool with the busy cursor; the window keeps painting but takes no input
    // until the picture is known, so nothing can start from a half-chosen reference.
    ReferenceCheck check;
    if (!path.isEmpty()) {
        statusBar()->showMessage(tr("Chargement de l'image de référence…"));
        QApplication::setOverrideCursor(Qt::WaitCursor);
        QFutureWatcher<ReferenceCheck> watcher;
        QEventLoop loop;
        connect(&watcher, &QFutureWatcher<ReferenceCheck>::finished, &loop, &QEventLoop::quit);
        watcher.setFuture(WorkPool::run([path] { return decodeReference(path); }));
        if (!watcher.isFinished())
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        check = watcher.result();
        QApplication::restoreOverrideCursor();
        statusBar()->clearMessage();
    }

    const bool readable = check.size.isValid() && !check.size.isEmpty();
    mosaicState.refWidth = readable ? check.size.width() : 0;
    mosaicState.refHeight = readable ? check.size.height() : 0;

    qDebug() << mosaicState.pathRef;

    paramAuto();
    ui->LancerMoz->setEnabled(launchPossible());

    updateBlockSizeRange();
    updatePassRange();
    paramAuto();
    updateResolution();

    if (!mosaicState.pathRef.isEmpty() && !readable) {
        // Under the sentence that says the picture cannot be read: which file, and why.
        QString reason = check.error.kind == EngineError::Kind::PictureUnreadable
                             ? (check.error.arg(1).isEmpty()
                                    ? QDir::toNativeSeparators(check.error.arg(0))
                                    : tr("%1 : %2").arg(QDir::toNativeSeparators(check.error.arg(0)), check.error.arg(1)))
                             : ErrorText::message(check.error);
        if (check.decodedInPart)
            reason = tr("%1 : le fichier s'arrête avant la fin de l'image (copie ou téléchargement "
                        "interrompu ?).")
                         .arg(QDir::toNativeSeparators(mosaicState.pathRef));
        if (reason.isEmpty())
            reason = QDir::toNativeSeparators(mosaicState.pathRef);
        QMessageBox::warning(this, tr("Image illisible"),
                             tr("L'image de référence ne peut pas être lue.") + QStringLiteral("\n\n")
                                 + reason,
                             QMessageBox::Ok);
    }
}
