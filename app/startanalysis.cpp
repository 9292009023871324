// The analysis of the stored library folders at start: one pass on the pool, behind one progress
// dialog, while the window is already there and answers.
#include <QAction>
#include "fenprinc.h"
#include "ui_fenprinc.h"

#include "appstate.h"
#include "cancel.h"
#include "parallel.h"
#include "tilelibrary.h"
#include "windowhooks.h"
#include "workpool.h"

#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QLocale>
#include <QMenuBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QStandardItem>
#include <QStatusBar>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace {

// "about 3 min", "about 40 s": what is left of the pass at the pace of the pictures done so far.
QString timeLeft(qint64 elapsedMs, qint64 done, qint64 total)
{
    if (done <= 0 || elapsedMs < 1000 || done >= total)
        return QString();
    const qint64 seconds = elapsedMs * (total - done) / done / 1000;
    if (seconds >= 120)
        return FenPrinc::tr("encore environ %L1 min").arg((seconds + 30) / 60);
    return FenPrinc::tr("encore environ %L1 s").arg(std::max<qint64>(seconds, 1));
}

} // namespace

bool FenPrinc::startAnalysisRunning() const
{
    return startWatcher != nullptr || startScheduled;
}

// The library's own controls, the File menu's entry included: none of them may change the
// library while the stored folders are analysed.
void FenPrinc::setLibraryEditable(bool on)
{
    ui->addBaseDir_button->setEnabled(on);
    ui->delBaseDir_button->setEnabled(on);
    if (auto *add = findChild<QAction *>(QStringLiteral("addBaseDir_action")))
        add->setEnabled(on);
}

void FenPrinc::scheduleWaitingFolders()
{
    if (startAnalysisRunning() || waitingFolders.isEmpty())
        return;
    // Begun from the event loop: the window is built and shown first.
    startScheduled = true;
    setLibraryEditable(false);
    ui->LancerMoz->setEnabled(false);
    QTimer::singleShot(0, this, &FenPrinc::analyseWaitingFolders);
}

bool FenPrinc::launchPossible() const
{
    return launchAllowed(mosaicState) && waitingFolders.isEmpty() && !startAnalysisRunning();
}

void FenPrinc::listWaitingFolders(const QList<WaitingFolder> &folders)
{
    const QBrush grey = QGuiApplication::palette().brush(QPalette::Disabled, QPalette::Text);
    for (const WaitingFolder &folder : folders) {
        const QDir dir(folder.path);
        const QString name = dir.dirName().isEmpty() ? QDir::toNativeSeparators(dir.absolutePath()) : dir.dirName();
        const QList<QStandardItem *> row{new QStandardItem(name), new QStandardItem(tr("non analysé"))};
        for (QStandardItem *item : row) {
            item->setToolTip(QDir::toNativeSeparators(dir.absolutePath()) + QLatin1Char('\n') + tr("Dossier pas encore analysé"));
            item->setForeground(grey);
        }
        mosaicState.baseDirModel.appendRow(row);
        waitingFolders.append(folder);
    }
    ui->LancerMoz->setEnabled(launchPossible());
}

void FenPrinc::analyseWaitingFolders()
{
    if (startWatcher)
        return;
    if (waitingFolders.isEmpty()) {
        // Nothing left (the window closed before the pass began, say).
        if (std::exchange(startScheduled, false)) {
            setLibraryEditable(true);
            ui->LancerMoz->setEnabled(launchPossible());
            emit startAnalysisFinished();
        }
        return;
    }
    startScheduled = false;
    useLibraryIndex();

    const QList<WaitingFolder> folders = waitingFolders;
    // The rows analysed already: a folder taking its subfolders leaves out the pictures they hold.
    QList<BaseDir> before;
    for (const BaseDir &entry : std::as_const(mosaicState.baseDirs)) {
        BaseDir row;
        row.dir = entry.dir;
        row.recursive = entry.recursive;
        before.append(row);
    }

    startCancel = std::make_unique<CancelToken>();
    cancelBeforeStart = mosaicState.cancel;
    mosaicState.cancel = startCancel.get();
    startFolder = 0;
    startFolders = int(folders.size());
    startPicturesDone = 0;
    startPicturesTotal = 0;
    setLibraryEditable(false);
    ui->LancerMoz->setEnabled(false);

    startWatcher = std::make_unique<QFutureWatcher<bool>>();
    startClock.start();
    // Heard for this pass only: the connection goes with its watcher.
    connect(this, &FenPrinc::startAnalysisProgress, startWatcher.get(), [this](int folder, int count, qint64 done, qint64 total) {
        startFolder = folder;
        startFolders = count;
        startPicturesDone = done;
        startPicturesTotal = total;
        showStartProgress();
    });
    connect(startWatcher.get(), &QFutureWatcher<bool>::finished, this, &FenPrinc::endStartAnalysis);
    const CancelToken *cancel = startCancel.get();
    startWatcher->setFuture(WorkPool::run([this, folders, before, cancel]() -> bool {
        QElapsedTimer clock;
        clock.start();
        const int n = int(folders.size());
        // Listed together: listing thousands of pictures per folder is most of a warm start.
        QList<QFileInfoList> listings(n);
        parallelFor(mosaicState.threads, n, [&](int i) {
            if (!cancel->isCancelled())
                listings[i] = libraryFiles(QDir(folders.at(i).path), folders.at(i).recursive);
        });
        QList<BaseDir> earlier = before;
        qint64 total = 0;
        for (int i = 0; i < n; ++i) {
            // A folder stored with its subfolders after one of them: that one's pictures are not
            // counted a second time.
            if (folders.at(i).recursive) {
                QFileInfoList &files = listings[i];
                files.erase(std::remove_if(files.begin(), files.end(),
                                           [&](const QFileInfo &file) {
                                               const QString in = QDir(file.path()).absolutePath();
                                               for (const BaseDir &row : std::as_const(earlier)) {
                                                   if (libraryEntryCovers(row, in))
                                                       return true;
                                               }
                                               return false;
                                           }),
                            files.end());
            }
            BaseDir row;
            row.dir = QDir(folders.at(i).path);
            row.recursive = folders.at(i).recursive;
            earlier.append(row);
            total += listings.at(i).size();
        }

        qint64 doneBefore = 0;
        qint64 lastReport = -1000;
        for (int i = 0; i < n; ++i) {
            if (cancel->isCancelled())
                return false;
            emit startAnalysisProgress(i + 1, n, doneBefore, total);
            BaseDir entry;
            entry.dir = QDir(folders.at(i).path);
            entry.dir.setNameFilters(pictureNameFilters());
            entry.recursive = folders.at(i).recursive;
            const qint64 folderStart = clock.elapsed();
            // A few values a second: a label laid out for every picture costs more than the
            // analysis of a folder the index knows.
            const bool done = ::loadBaseDir(
                mosaicState, entry, [](int) {},
                [&](int picture, int) {
                    const qint64 now = clock.elapsed();
                    if (now - lastReport >= 100) {
                        lastReport = now;
                        emit startAnalysisProgress(i + 1, n, doneBefore + picture, total);
                    }
                },
                &listings.at(i));
            if (!done)
                return false;
            const int listed = int(listings.at(i).size());
            doneBefore += listed;
            listings[i].clear();
            const qint64 took = clock.elapsed() - folderStart;
            QMetaObject::invokeMethod(
                this, [this, entry = std::move(entry), listed, took]() mutable { startFolderAnalysed(std::move(entry), listed, took); },
                Qt::QueuedConnection);
        }
        emit startAnalysisProgress(n, n, total, total);
        return true;
    }));

    // Shown only once the pass has run for a while: an unchanged library with its index starts
    // without it.
    QTimer::singleShot(std::max(startDialogDelay, 0), this, [this] {
        if (startAnalysisRunning())
            showStartProgress();
    });
}

void FenPrinc::cancelStartAnalysis()
{
    // The token lives until the pass has ended, on this thread, after its work returned.
    if (CancelToken *token = startCancel.get())
        token->cancel();
}

void FenPrinc::showStartProgress()
{
    if (!startAnalysisRunning())
        return;
    const qint64 elapsed = startClock.elapsed();
    if (!startDialog) {
        // Its time not come yet: the timer made with the pass shows it.
        if (startDialogDelay > 0 && elapsed < startDialogDelay)
            return;
        // Not modal: the window answers while the folders are analysed; only the library waits.
        startDialog = new QProgressDialog(this);
        startDialog->setWindowTitle(tr("Analyse de la bibliothèque"));
        startDialog->setWindowModality(Qt::NonModal);
        startDialog->setAutoClose(false);
        startDialog->setAutoReset(false);
        startDialog->setMinimumDuration(0);
        startDialog->setCancelButtonText(tr("Annuler"));
        startDialog->setRange(0, 1000);
        startDialog->setMinimumWidth(420);
        connect(startDialog, &QProgressDialog::canceled, this, &FenPrinc::cancelStartAnalysis);
    }
    const QLocale locale;
    QString label = tr("Dossier %L1 sur %L2 : %L3 / %L4 images").arg(startFolder).arg(startFolders).arg(startPicturesDone).arg(startPicturesTotal);
    const QString left = timeLeft(elapsed, startPicturesDone, startPicturesTotal);
    if (!left.isEmpty())
        label += QLatin1Char('\n') + left;
    startDialog->setLabelText(label);
    startDialog->setValue(startPicturesTotal > 0 ? int(startPicturesDone * 1000 / startPicturesTotal) : 0);
    if (!startDialog->isVisible())
        startDialog->show();
}

void FenPrinc::startFolderAnalysed(BaseDir entry, int count, qint64 elapsedMs)
{
    if (waitingFolders.isEmpty())
        return;
    // The first waiting row is this folder's: it becomes an analysed row where it stands.
    const int row = int(mosaicState.baseDirs.size());
    waitingFolders.removeFirst();
    reportAnalysedFolder(entry);
    mosaicState.baseDirs.append(std::move(entry));
    if (QStandardItem *countItem = mosaicState.baseDirModel.item(row, 1))
        countItem->setData(count, Qt::DisplayRole);
    for (int column = 0; column < mosaicState.baseDirModel.columnCount(); ++column) {
        if (QStandardItem *item = mosaicState.baseDirModel.item(row, column))
            item->setData(QVariant(), Qt::ForegroundRole);
    }
    refreshLibraryRows();
    if (mosaicState.connexion)
        sendDirectoryStatistics(count, elapsedMs);
}

void FenPrinc::stopStartAnalysis()
{
    // Stopped for a close: what was offered meanwhile is not taken any more.
    offeredDuringStart.clear();
    // Not begun yet: it never will; the folders stay listed and stored.
    if (std::exchange(startScheduled, false)) {
        setLibraryEditable(true);
        emit startAnalysisFinished();
    }
    if (!startWatcher)
        return;
    startCancel->cancel();
    startWatcher->waitForFinished();
    // The folders it finished are still on their way to this thread.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    endStartAnalysis();
}

void FenPrinc::endStartAnalysis()
{
    if (!startWatcher)
        return;
    // Ended for everything below, while the folders finished before the end are still taken in.
    const std::unique_ptr<QFutureWatcher<bool>> watcher = std::move(startWatcher);
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    const bool cancelled = !watcher->future().result();
    mosaicState.cancel = cancelBeforeStart;
    cancelBeforeStart = nullptr;
    startCancel.reset();
    if (startDialog) {
        startDialog->hide();
        startDialog->deleteLater();
        startDialog = nullptr;
    }
    setLibraryEditable(true);
    ui->LancerMoz->setEnabled(launchPossible());
    if (cancelled && !waitingFolders.isEmpty())
        statusBar()->showMessage(tr("Analyse annulée : %n dossiers restent à analyser (menu de la liste : « Analyser les dossiers non analysés »).",
                                    nullptr, int(waitingFolders.size())));
    updateResolution();

    // What was offered meanwhile (the command line, a drop) joins the library now, before the
    // end is told.
    const auto offered = std::exchange(offeredDuringStart, {});
    for (const auto &[path, rule] : offered)
        offerLibraryFolder(path, rule);
    emit startAnalysisFinished();
}
