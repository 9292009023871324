// Launching a render and handling its result.
#include "fenprinc.h"
#include "ui_fenprinc.h"

#include "appstate.h"
#include "cancel.h"
#include "resultfiles.h"
#include "errortext.h"
#include "imageload.h"
#include "parampanel.h"
#include "windowhooks.h"
#include "workpool.h"

#include <QApplication>
#include <QDesktopServices>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QFutureWatcher>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QProgressDialog>
#include <QStatusBar>
#include <QUrl>
#include <QtConcurrent>
#include <QDebug>

namespace {

// Text for rich-text labels: a folder name may hold "<", "&" or quotes.
QString htmlText(const QString &text)
{
    return text.toHtmlEscaped().replace(QLatin1Char('\''), QLatin1String("&#39;"));
}

} // namespace

QString FenPrinc::refDirectory() const
{
    const int slash = mosaicState.pathRef.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : mosaicState.pathRef.left(slash);
}

// Asks whether an existing mosaic may be replaced; sets mosaicState.outputStem. False: the user
// cancelled the render.
bool FenPrinc::chooseResultNames()
{
    mosaicState.outputStem = resultNames.settledStem(mosaicState);
    if (!mosaicState.outputStem.isEmpty() || !resultNames.mustAsk(mosaicState))
        return true;

    const QString existing = mosaicState.pathSave + ::outputFileName(mosaicState, QStringLiteral("jpg"));
    const QString keepBoth = resultNames.keepBothStem(mosaicState);
    QMessageBox box(QMessageBox::Question, tr("Remplacer la mosaïque ?"),
                    tr("La mosaïque %1 existe déjà.").arg(QDir::toNativeSeparators(existing)), QMessageBox::NoButton, this);
    QString question = tr("La remplacer, ou garder les deux (la nouvelle s'appellera %1) ?")
                           .arg(keepBoth + QLatin1Char('.') + mosaicSuffix(mosaicState.mosaicFile.format));
    // Its page would show the new mosaic under the old tiles' map.
    const QString page = stalePage();
    if (!page.isEmpty())
        question += QStringLiteral("\n\n")
            + tr("Sa page web %1 sera supprimée si vous la remplacez : cette mosaïque est faite sans exportation web.")
                  .arg(QDir::toNativeSeparators(page));
    box.setInformativeText(question);
    QPushButton *replace = box.addButton(tr("Remplacer"), QMessageBox::AcceptRole);
    QPushButton *both = box.addButton(tr("Garder les deux"), QMessageBox::AcceptRole);
    QPushButton *cancel = box.addButton(tr("Annuler"), QMessageBox::RejectRole);
    box.setDefaultButton(both);
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == replace)
        return true;
    if (box.clickedButton() == both) {
        mosaicState.outputStem = keepBoth;
        return true;
    }
    return false;
}

QString FenPrinc::stalePage() const
{
    if (mosaicState.exportWeb)
        return QString();
    const QString page = mosaicState.pathSave + ::outputFileName(mosaicState, QStringLiteral("html"));
    const QFileInfo info(page);
    return info.isFile() && !info.isSymLink() ? page : QString();
}

void FenPrinc::lancerMoz()
{
    statusBar()->clearMessage();
    refreshLibraryRows();

    // Where the files go is checked before anyone waits for them; the folder is made only when
    // there is a mosaic to put in it.
    const EngineError folderProblem = checkOutputFolder(mosaicState.pathSave);
    if (folderProblem.isError()) {
        QMessageBox::warning(this, tr("Enregistrement impossible"), ErrorText::message(folderProblem), QMessageBox::Ok);
        return;
    }
    // A chosen output folder that has gone since (removed, on a disk unplugged) is not made again
    // where its path leads.
    if (!QFileInfo(mosaicState.pathSave.isEmpty() ? QStringLiteral(".") : mosaicState.pathSave).isDir()) {
        QMessageBox::warning(this, tr("Enregistrement impossible"),
                             tr("Le dossier de destination %1 n'existe pas.")
                                 .arg(QDir::toNativeSeparators(mosaicState.pathSave)),
                             QMessageBox::Ok);
        return;
    }
    // A print size sets the block and tile sizes, refused before any work when its grid cannot be
    // made; the controls keep the user's values, which come back after the render.
    const int userBlockSize = mosaicState.blockSize;
    const int userTileSize = mosaicState.imgBaseSize;
    mosaicState.mosaicFile.dotsPerInch = 0.0;
    const std::optional<PrintPlan> print = currentPrintPlan();
    if (print) {
        if (!print->ok()) {
            QMessageBox::warning(this, tr("Impression impossible"), ErrorText::message(print->error), QMessageBox::Ok);
            return;
        }
        mosaicState.blockSize = print->blockSize;
        mosaicState.imgBaseSize = print->imgBaseSize;
        mosaicState.mosaicFile.dotsPerInch = print->dotsPerInch;
    }
    // The page shows the mosaic's own file, which no browser shows as a TIFF.
    if (mosaicState.exportWeb && mosaicState.mosaicFile.format == MosaicFormat::Tiff) {
        QMessageBox::warning(this, tr("Exportation web impossible"),
                             tr("La page web montre le fichier de la mosaïque lui-même, et les navigateurs n'affichent pas le TIFF : choisissez JPEG ou PNG dans la fenêtre d'impression, ou décochez « Exportation web »."),
                             QMessageBox::Ok);
        return;
    }
    struct SizesBack {
        MosaicState &state;
        bool printed;
        int block;
        int tile;
        ~SizesBack()
        {
            if (!printed)
                return;
            state.blockSize = block;
            state.imgBaseSize = tile;
        }
    } sizesBack{mosaicState, print.has_value(), userBlockSize, userTileSize};

    if (!chooseResultNames())
        return;

    // Variable tiles need blocks that stay at least 4 pixels each way down to the last pass. The
    // controls keep showing the user's value.
    if (mosaicState.tileVariable)
        mosaicState.blockSize =
            launchBlockSize(mosaicState.blockSize, mosaicState.nbPasse, mosaicState.ratio);

    saveLabel->hide();
    mosaicState.avancement = 0;

    CancelToken cancel;
    mosaicState.cancel = &cancel;

    QProgressDialog dialog;
    dialog.setWindowTitle(tr("Création de la mosaïque"));
    // Escape, the title bar or a click cancel; a Return meant for the window must not.
    dialog.setCancelButtonText(tr("Annuler"));
    if (auto *cancelButton = dialog.findChild<QPushButton *>())
        cancelButton->setAutoDefault(false);
    dialog.setMinimumDuration(50);
    dialog.setRange(0, 100);
    dialog.setFixedHeight(100);
    dialog.setFixedWidth(400);
    dialog.setLabelText(tr("Création de la mosaïque."));
    connect(this, &FenPrinc::avancementComputing, &dialog, &QProgressDialog::setValue);
    // The last step, writing the files, has its own label and its own measure; the dialog stays
    // until the files are on disk.
    connect(this, &FenPrinc::enregistrementMosaique, &dialog, [&dialog] {
        dialog.setLabelText(tr("Enregistrement de la mosaïque."));
        // Not setValue(0): a value at the minimum restarts the dialog's timer that shows it. The
        // range's start one below 0 keeps the first value written from being that minimum.
        dialog.setRange(-1, 100);
    });
    connect(this, &FenPrinc::avancementEnregistrement, &dialog, [&dialog](int value) {
        // The last value would reset the dialog, which the render's end does.
        if (value < 100)
            dialog.setValue(value);
    });

    QFutureWatcher<void> watcher;
    // The render's 100 % does not close the dialog: it closes once the files are written.
    dialog.setAutoReset(false);
    dialog.setAutoClose(false);
    connect(&watcher, &QFutureWatcher<void>::finished, &dialog, [&dialog] {
        dialog.reset();
        dialog.hide();
    });
    // The Cancel button, Escape and the title bar's close all come here. The dialog closes at
    // once; the engine stops within a fraction of a second.
    connect(&dialog, &QProgressDialog::canceled, &dialog, [&cancel] { cancel.cancel(); });

    int renderTime = 0;
    lastRenderReport = RenderReport();
    lastSaveError = EngineError();
    watcher.setFuture(WorkPool::run([this, &renderTime] { calculMoz(&renderTime); }));

    // The window keeps repainting in the dialog's event loop while the render runs.
    dialog.exec();
    if (!watcher.isFinished()) {
        // Cancelled: the dialog is gone, the window paints on (taking no input) until the engine
        // has stopped.
        QApplication::setOverrideCursor(Qt::BusyCursor);
        QEventLoop loop;
        connect(&watcher, &QFutureWatcher<void>::finished, &loop, &QEventLoop::quit);
        if (!watcher.isFinished())
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        QApplication::restoreOverrideCursor();
    }
    watcher.waitForFinished();
    mosaicState.cancel = nullptr;

    progressBar->hide();

    const RenderReport report = lastRenderReport;
    const EngineError saveError = lastSaveError;
    if (report.error.kind == EngineError::Kind::Cancelled || saveError.kind == EngineError::Kind::Cancelled) {
        // Nothing saved, nothing counted, the previous files untouched.
        mosaicState.imgFinal = QImage();
        statusBar()->showMessage(tr("Rendu annulé"));
        return;
    }
    // Renders are counted when they ran, saved or not.
    ++mosaicState.nbRendu;
    if (!report.ok) {
        QMessageBox::critical(this, tr("Échec du rendu"),
                              tr("La mosaïque n'a pas pu être créée.") + QStringLiteral("\n\n")
                                  + ErrorText::message(report.error),
                              QMessageBox::Ok);
        return;
    }

    if (const LikenessReport q = report.likenessQuality(); q.valid) {
        statusBar()->showMessage(tr("Ressemblance : PSNR %1 dB, SSIM %2 ; photos utilisées : %3 ; utilisations au plus : %4 ; copies plus proches que la distance : %5")
                                     .arg(QLocale().toString(q.psnr, 'f', 2), QLocale().toString(q.ssim, 'f', 3))
                                     .arg(q.distinct)
                                     .arg(q.largestUse)
                                     .arg(q.closeCopies));
    }

    const QString fileName = outputFileName(QStringLiteral("jpg"));
    const QString target = mosaicState.pathSave + fileName;
    if (!saveError.isError()) {
        resultNames.saved(mosaicState);
        // The mosaic replaced, made without a page: the earlier page beside it goes, or it would
        // show this mosaic under the earlier one's map.
        const QString page = stalePage();
        if (!page.isEmpty() && !QFile::remove(page))
            statusBar()->showMessage(tr("L'ancienne page web %1 n'a pas pu être supprimée.").arg(QDir::toNativeSeparators(page)));
        saveLabel->setText(tr("L'image finale a été enregistrée dans %1")
                               .arg(QStringLiteral("<a href='") + htmlText(mosaicState.pathSave)
                                    + QStringLiteral("'>") + htmlText(mosaicState.pathSave)
                                    + QStringLiteral("</a>") + htmlText(fileName)));
        saveLabel->show();
    } else if (saveError.kind == EngineError::Kind::PageWriteFailed) {
        QMessageBox::critical(this, tr("Page web non écrite"),
                              tr("La page web n'a pas pu être écrite.") + QStringLiteral("\n\n")
                                  + ErrorText::message(saveError),
                              QMessageBox::Ok);
    } else if (saveError.kind == EngineError::Kind::MosaicWriteFailed) {
        QMessageBox::warning(this, tr("Enregistrement impossible"),
                             tr("L'image finale n'a pas pu être enregistrée sous %1.")
                                     .arg(QDir::toNativeSeparators(target))
                                 + QStringLiteral("\n\n") + saveError.arg(1),
                             QMessageBox::Ok);
    } else {
        QMessageBox::warning(this, tr("Enregistrement impossible"), ErrorText::message(saveError), QMessageBox::Ok);
    }

    // Pictures whose file was gone or changed when their tiles were to be drawn: the mosaic was
    // made without them.
    if (!report.leftOut.isEmpty()) {
        QStringList names;
        for (const QString &path : report.leftOut.mid(0, 3))
            names.append(QDir::toNativeSeparators(path));
        if (report.leftOut.size() > 3)
            names.append(QStringLiteral("…"));
        statusBar()->showMessage(tr("%n images illisibles au moment du rendu, laissées de côté : %1", nullptr,
                                    int(report.leftOut.size()))
                                     .arg(names.join(QStringLiteral(", "))));
    }

    if (mosaicState.connexion)
        sendRenderStatistics(renderTime);

    // Implicitly shared: the preview gets its own copy only if somebody writes to either.
    emit renduFinis(mosaicState.imgFinal);
    // The preview comes to the front without the keyboard: Return and Ctrl+Q stay this window's.
    activateWindow();
}

void FenPrinc::ouvrirRepertoire(QString)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(mosaicState.pathSave));
    saveLabel->hide();
}

void FenPrinc::updateProgression(int prct)
{
    progressBar->setValue(prct);
}

void FenPrinc::updateDialogProgress(int avancement)
{
    progressBar->setValue(avancement);
}
