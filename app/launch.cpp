// Launching a render and handling its result.
#include "fenprinc.h"
#include "ui_fenprinc.h"

#include "appstate.h"
#include "errortext.h"
#include "imageload.h"
#include "parampanel.h"
#include "windowhooks.h"

#include <QDesktopServices>
#include <QFutureWatcher>
#include <QImageWriter>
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

void FenPrinc::lancerMoz()
{
    // Variable tiles need blocks that stay at least 4 pixels each way down to the last pass. The
    // controls keep showing the user's value.
    if (mosaicState.tileVariable)
        mosaicState.blockSize =
            launchBlockSize(mosaicState.blockSize, mosaicState.nbPasse, mosaicState.ratio);

    ++mosaicState.nbRendu;

    saveLabel->hide();
    mosaicState.avancement = 0;
    statusBar()->clearMessage();

    QProgressDialog dialog;
    dialog.setCancelButton(nullptr);
    dialog.setMinimumDuration(50);
    dialog.setRange(0, 100);
    dialog.setFixedHeight(100);
    dialog.setFixedWidth(400);
    dialog.setLabelText(tr("Création de la mosaïque."));
    connect(this, &FenPrinc::avancementComputing, &dialog, &QProgressDialog::setValue);

    QFutureWatcher<void> watcher;
    connect(&watcher, &QFutureWatcher<void>::finished, &dialog, &QProgressDialog::reset);
    connect(&dialog, &QProgressDialog::canceled, &watcher, &QFutureWatcher<void>::cancel);

    int renderTime = 0;
    lastRenderReport = RenderReport();
    watcher.setFuture(QtConcurrent::run(&FenPrinc::calculMoz, this, &renderTime));

    // The window keeps repainting in the dialog's event loop while the render runs.
    dialog.exec();
    watcher.waitForFinished();

    progressBar->hide();

    const RenderReport report = lastRenderReport;
    if (!report.ok) {
        QMessageBox::critical(this, tr("Échec du rendu"),
                              tr("La mosaïque n'a pas pu être créée.") + QStringLiteral("\n\n")
                                  + ErrorText::message(report.error),
                              QMessageBox::Ok);
        return;
    }

    const QString fileName = outputFileName(QStringLiteral("jpg"));
    const QString target = mosaicState.pathSave + fileName;
    QImageWriter writer(target, "jpg");
    writer.setQuality(90);
    const bool saved = writer.write(mosaicState.imgFinal);
    qDebug() << "save :" << saved;

    if (saved) {
        saveLabel->setText(tr("L'image finale a été enregistré sur <a href='")
                           + htmlText(mosaicState.pathSave) + QStringLiteral("'>")
                           + htmlText(mosaicState.pathSave) + QStringLiteral("</a>")
                           + htmlText(fileName));
        saveLabel->show();
    } else {
        QMessageBox::warning(this, tr("Enregistrement impossible"),
                             tr("L'image finale n'a pas pu être enregistrée sous %1.")
                                     .arg(QDir::toNativeSeparators(target))
                                 + QStringLiteral("\n\n") + writer.errorString(),
                             QMessageBox::Ok);
    }

    if (report.pageError.isError()) {
        QMessageBox::critical(this, tr("Page web non écrite"),
                              tr("La page web n'a pas pu être écrite.") + QStringLiteral("\n\n")
                                  + ErrorText::message(report.pageError),
                              QMessageBox::Ok);
    }

    if (mosaicState.connexion)
        sendRenderStatistics(renderTime);

    // Implicitly shared: the preview gets its own copy only if somebody writes to either.
    emit renduFinis(mosaicState.imgFinal);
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
