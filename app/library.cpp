// The library table's handlers: adding, analysing and removing tile directories.
#include "fenprinc.h"
#include "ui_fenprinc.h"

#include "appstate.h"
#include "cancel.h"
#include "chooserfolders.h"
#include "tilelibrary.h"
#include "windowhooks.h"
#include "workpool.h"

#include <QAction>
#include <QEventLoop>
#include <QMenuBar>
#include <QStatusBar>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <QElapsedTimer>
#include <QApplication>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QLocale>
#include <QGuiApplication>
#include <QFutureWatcher>
#include <QMenu>
#include <QMessageBox>
#include <QProgressDialog>
#include <QStandardItem>
#include <QtConcurrent>
#include <QDebug>

namespace {

// The directory name a table index stands for: its own text, or the text of column 0 of its row
// when the index is on the picture count.
QString directoryNameAt(const QModelIndex &index)
{
    if (!index.isValid())
        return QString();
    const QModelIndex nameIndex = index.column() == 1 ? index.sibling(index.row(), 0) : index;
    return nameIndex.data(Qt::DisplayRole).toString();
}

// Two folders can share a name: the tooltip gives the whole path. A stored folder that is gone is
// greyed, and says so; it stays in the list, since it may only be on a disk not plugged in.
void describeLibraryRow(const QList<QStandardItem *> &row, const QDir &dir)
{
    QString tip = QDir::toNativeSeparators(dir.absolutePath());
    const bool missing = !dir.exists();
    // A folder that cannot be listed shows 0 pictures like a missing one, for another reason.
    const QFileInfo info(dir.absolutePath());
    const bool unreadable = !missing && (!info.isReadable() || !info.isExecutable());
    if (missing)
        tip += QLatin1Char('\n') + FenPrinc::tr("Dossier introuvable");
    else if (unreadable)
        tip += QLatin1Char('\n') + FenPrinc::tr("Dossier illisible (permission refusée)");
    for (QStandardItem *item : row) {
        item->setToolTip(tip);
        if (missing || unreadable)
            item->setForeground(QGuiApplication::palette().brush(QPalette::Disabled, QPalette::Text));
        else if (item->data(Qt::ForegroundRole).isValid())
            item->setData(QVariant(), Qt::ForegroundRole);
    }
}

} // namespace

void FenPrinc::on_addBaseDir_button_clicked()
{
    // The library changes only once the stored folders are analysed.
    if (startAnalysisRunning())
        return;
    const QString path = WindowHooks::getExistingDirectory(
        this, tr("Sélectionner un dossier"),
        ChooserFolders::startFolder(ChooserFolders::Chooser::Library),
        QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    if (path.isEmpty())
        return;
    ChooserFolders::remember(ChooserFolders::Chooser::Library, path);

    // As the platform gives it: where "\" is an ordinary character of a name, turning it into "/"
    // would point at another folder.
    offerLibraryFolder(QDir::fromNativeSeparators(path), SubfolderRule::Ask);
}

WindowHooks::SubfolderAnswer WindowHooks::defaultAskSubfolders(QWidget *parent, const QString &folder,
                                                               int own, int below)
{
    QMessageBox box(QMessageBox::Question, FenPrinc::tr("Inclure les sous-dossiers"),
                    FenPrinc::tr("Inclure aussi les images des sous-dossiers de %1 ?")
                        .arg(QDir::toNativeSeparators(folder)),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, parent);
    const QLocale locale;
    box.setInformativeText(FenPrinc::tr("Images dans le dossier lui-même : %1\nImages dans ses sous-dossiers : %2")
                               .arg(locale.toString(own), locale.toString(below)));
    // Return keeps the pictures: a year folder holds none itself, only its event folders do.
    box.setDefaultButton(own == 0 ? QMessageBox::Yes : QMessageBox::No);
    box.setEscapeButton(QMessageBox::Cancel);
    switch (box.exec()) {
    case QMessageBox::Yes:
        return SubfolderAnswer::Include;
    case QMessageBox::No:
        return SubfolderAnswer::Exclude;
    default:
        return SubfolderAnswer::Cancel;
    }
}

namespace {

bool covers(const BaseDir &entry, const QString &folder)
{
    return FenPrinc::libraryEntryCovers(entry, folder);
}

} // namespace

bool FenPrinc::libraryEntryCovers(const BaseDir &entry, const QString &folder)
{
    const QString root = entry.dir.absolutePath();
    if (folder == root)
        return true;
    return entry.recursive && folder.startsWith(root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/'));
}

void FenPrinc::offerLibraryFolder(const QString &path, SubfolderRule rule)
{
    const QString folder = QDir(path).absolutePath();
    // Taken once the stored folders are analysed: the library must not change under that pass.
    if (startAnalysisRunning()) {
        offeredDuringStart.append({path, rule});
        return;
    }

    // A folder inside one listed with its subfolders holds pictures the library has already.
    for (const BaseDir &entry : std::as_const(mosaicState.baseDirs)) {
        if (entry.recursive && folder != entry.dir.absolutePath() && covers(entry, folder)) {
            QMessageBox::warning(this, tr("Dossier déjà compris"),
                                 tr("%1 est déjà dans la bibliothèque avec les sous-dossiers de %2 : "
                                    "il n'est pas ajouté une seconde fois.")
                                     .arg(QDir::toNativeSeparators(folder),
                                          QDir::toNativeSeparators(entry.dir.absolutePath())),
                                 QMessageBox::Ok);
            return;
        }
    }

    // Photos sorted into year and event folders: the question only comes when there are some. The
    // pictures are counted by a listing, which the analysis then uses.
    QDir sub(folder);
    sub.setFilter(QDir::Dirs | QDir::NoDotAndDotDot);
    if (sub.entryList().isEmpty()) {
        addListedFolder(folder, false, nullptr);
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QFileInfoList listing = libraryFiles(QDir(folder), true);
    QApplication::restoreOverrideCursor();
    int own = 0;
    while (own < listing.size() && QDir(listing.at(own).path()).absolutePath() == folder)
        ++own;
    const int below = int(listing.size()) - own;

    bool subfolders = own == 0;
    if (rule == SubfolderRule::Ask) {
        const WindowHooks::SubfolderAnswer answer = WindowHooks::askSubfolders(this, folder, own, below);
        if (answer == WindowHooks::SubfolderAnswer::Cancel)
            return;
        subfolders = answer == WindowHooks::SubfolderAnswer::Include;
    }
    if (!subfolders)
        listing = listing.mid(0, own);
    addListedFolder(folder, subfolders, &listing);
}

QFileInfoList FenPrinc::withoutListedPictures(QFileInfoList files, int except) const
{
    files.erase(std::remove_if(files.begin(), files.end(),
                               [&](const QFileInfo &file) {
                                   const QString in = QDir(file.path()).absolutePath();
                                   for (int i = 0; i < mosaicState.baseDirs.size(); ++i) {
                                       if (i != except && covers(mosaicState.baseDirs.at(i), in))
                                           return true;
                                   }
                                   return false;
                               }),
                files.end());
    return files;
}

void FenPrinc::addLibraryFolder(QString path, bool subfolders)
{
    addListedFolder(path, subfolders, nullptr);
}

void FenPrinc::addListedFolder(const QString &path, bool subfolders, const QFileInfoList *listed)
{
    const QString folder = QDir(path).absolutePath();
    int existing = -1;
    for (int i = 0; i < mosaicState.baseDirs.size(); ++i) {
        if (mosaicState.baseDirs.at(i).dir.absolutePath() == folder)
            existing = i;
    }
    if (existing >= 0 && mosaicState.baseDirs.at(existing).recursive == subfolders) {
        QMessageBox::warning(this, tr("Répertoire déjà ajouté"),
                             tr("Ce répertoire a déjà été ajouté."), QMessageBox::Ok);
        return;
    }

    // Pictures of the folders listed already stay out of a folder that takes their parent's
    // subfolders: no picture is counted twice.
    QFileInfoList kept;
    if (subfolders) {
        kept = withoutListedPictures(listed ? *listed : libraryFiles(QDir(folder), true), existing);
        listed = &kept;
    }

    if (!addLibraryDir(path, subfolders, listed) || existing < 0)
        return;

    // The same folder with the other subfolder choice: its row is updated where it stands.
    const int added = int(mosaicState.baseDirs.size()) - 1;
    mosaicState.baseDirs.swapItemsAt(existing, added);
    mosaicState.baseDirs.removeLast();
    const QList<QStandardItem *> row = mosaicState.baseDirModel.takeRow(added);
    mosaicState.baseDirModel.removeRow(existing);
    mosaicState.baseDirModel.insertRow(existing, row);
    ui->LancerMoz->setEnabled(launchPossible());
}

void FenPrinc::addBaseDir(QString dirPath)
{
    addLibraryDir(dirPath, false);
}

bool FenPrinc::addLibraryDir(const QString &dirPath, bool subfolders, const QFileInfoList *listed)
{
    QDir dir(dirPath);
    dir.setNameFilters(pictureNameFilters());
    // One listing gives the row's count and the analysis its files.
    const auto files = std::make_shared<const QFileInfoList>(listed ? *listed : libraryFiles(dir, subfolders));
    const int count = int(files->size());

    // The row is there while the directory is analysed; its BaseDir follows when the work ends.
    // The count as a number: the table shows it in the locale's digits ("12 345" in French).
    auto *countItem = new QStandardItem;
    countItem->setData(count, Qt::DisplayRole);
    const QList<QStandardItem *> row{new QStandardItem(dir.dirName()), countItem};
    describeLibraryRow(row, dir);
    // Before the rows of stored folders not analysed yet, which follow the analysed ones.
    const int rowIndex = int(mosaicState.baseDirs.size());
    mosaicState.baseDirModel.insertRow(rowIndex, row);

    QElapsedTimer timer;
    timer.start();

    // What the index knows is not decoded again: an unchanged folder is analysed in a moment, and
    // its dialog, which only shows once the analysis has run for a while, never appears.
    useLibraryIndex();

    const QString name = dir.dirName().isEmpty() ? QDir::toNativeSeparators(dir.absolutePath()) : dir.dirName();
    auto label = [name](int done, int total) {
        return tr("Analyse des images de « %1 » : %L2 / %L3").arg(name).arg(done).arg(total);
    };
    CancelToken cancel;
    const CancelToken *renderCancel = mosaicState.cancel;
    mosaicState.cancel = &cancel;

    QFutureWatcher<bool> watcher;
    QEventLoop loop;
    connect(&watcher, &QFutureWatcher<bool>::finished, &loop, &QEventLoop::quit);

    // The dialog is only made once the analysis has run for a while: a folder the index knows is
    // done long before, and making a dialog for each of many folders would cost more than that.
    std::unique_ptr<QProgressDialog> dialog;
    int percent = 0;
    int done = 0;
    int total = count;
    auto showDialog = [&](bool atOnce) {
        if (dialog || (!atOnce && watcher.isFinished()))
            return;
        dialog = std::make_unique<QProgressDialog>();
        dialog->setWindowTitle(tr("Analyse de la bibliothèque"));
        dialog->setModal(true);
        dialog->setMinimumDuration(300);
        dialog->setCancelButtonText(tr("Annuler"));
        dialog->setRange(0, 100);
        dialog->setFixedSize(400, 100);
        dialog->setLabelText(label(done, total));
        connect(dialog.get(), &QProgressDialog::canceled, &loop, [&cancel] { cancel.cancel(); });
        dialog->show();
        dialog->setValue(percent);
    };
    connect(this, &FenPrinc::avancementAjoutBaseDir, &loop, [&](int value) {
        percent = value;
        if (dialog)
            dialog->setValue(value);
    });
    connect(this, &FenPrinc::picturesAnalysed, &loop, [&](int d, int t) {
        done = d;
        total = t;
        if (dialog)
            dialog->setLabelText(label(d, t));
    });
    QTimer showTimer;
    showTimer.setSingleShot(true);
    connect(&showTimer, &QTimer::timeout, &loop, [&showDialog] { showDialog(false); });

    watcher.setFuture(WorkPool::run([this, dir, subfolders, files] {
        // Each value once: a folder of thousands of pictures would otherwise post thousands of
        // identical values to this thread.
        auto last = std::make_shared<int>(-1);
        return ::analyseBaseDir(
            mosaicState, dir,
            [this, last](int value) {
                if (value != *last)
                    emit avancementAjoutBaseDir(value);
                *last = value;
            },
            subfolders,
            [this](int done, int total) {
                // At most once a percent: a label laid out for every picture costs more than the
                // analysis of a folder the index knows.
                if (done == 0 || done * 100LL / total != (done - 1) * 100LL / total)
                    emit picturesAnalysed(done, total);
            },
            files.get());
    }));

    // Until the dialog shows (and then by its modality) the window takes no input: the library
    // must stay as it is while the work runs.
    const bool wasEnabled = centralWidget()->isEnabled();
    centralWidget()->setEnabled(false);
    menuBar()->setEnabled(false);
    if (analysisDialogDelay <= 0)
        showDialog(true);
    else
        showTimer.start(analysisDialogDelay);
    if (!watcher.isFinished())
        loop.exec();
    watcher.waitForFinished();
    showTimer.stop();
    if (dialog)
        dialog->reset();
    dialog.reset();
    centralWidget()->setEnabled(wasEnabled);
    menuBar()->setEnabled(true);
    mosaicState.cancel = renderCancel;

    const bool added = watcher.result();
    if (!added) {
        // Cancelled: the folder is not added; what the index learnt stays for the next time.
        mosaicState.baseDirModel.removeRow(rowIndex);
        ui->LancerMoz->setEnabled(launchPossible());
        // What the window showed before the analysis stays true; a notice about it would not.
        statusBar()->showMessage(tr("Analyse annulée : %1 n'est pas ajouté.").arg(QDir::toNativeSeparators(dir.absolutePath())));
        updateResolution();
        return false;
    }
    if (mosaicState.connexion)
        sendDirectoryStatistics(count, timer.elapsed());

    // A stored folder listed as not analysed is now analysed: its waiting row goes.
    const QString analysedPath = dir.absolutePath();
    for (int i = 0; i < waitingFolders.size(); ++i) {
        if (QDir(waitingFolders.at(i).path).absolutePath() == analysedPath) {
            waitingFolders.removeAt(i);
            mosaicState.baseDirModel.removeRow(int(mosaicState.baseDirs.size()) + i);
            break;
        }
    }
    reportAnalysedFolder(mosaicState.baseDirs.last());

    ui->LancerMoz->setEnabled(launchPossible());
    refreshLibraryRows();
    return true;
}

void FenPrinc::useLibraryIndex()
{
    if (mosaicState.index)
        return;
    LibraryIndex &index = windowLibraryIndex();
    index.setWarningHandler([this](const QString &text) {
        qWarning().noquote() << text;
        QMetaObject::invokeMethod(this, [this] {
            statusBar()->showMessage(tr("L'index de la bibliothèque n'est pas disponible : les images sont gardées en mémoire."));
        }, Qt::QueuedConnection);
    });
    mosaicState.index = &index;
}

void FenPrinc::reportAnalysedFolder(const BaseDir &entry)
{
    // Pictures whose file ends early are used as they decode (a grey lower part, say): the user
    // learns which ones, so that they can be replaced.
    const QStringList cut = entry.decodedInPart;
    if (!cut.isEmpty()) {
        QStringList names;
        for (const QString &path : cut.mid(0, 3))
            names.append(QDir::toNativeSeparators(path));
        if (cut.size() > 3)
            names.append(QStringLiteral("…"));
        statusBar()->showMessage(tr("%n images tronquées, utilisées telles qu'elles se décodent : %1",
                                    nullptr, int(cut.size()))
                                     .arg(names.join(QStringLiteral(", "))));
    }
    // Pictures the system kept from being read (no permission, an I/O error): left out this time
    // only, and the user learns which ones.
    const QStringList unreadable = entry.unreadable;
    if (!unreadable.isEmpty()) {
        QStringList names;
        for (const QString &path : unreadable.mid(0, 3))
            names.append(QDir::toNativeSeparators(path));
        if (unreadable.size() > 3)
            names.append(QStringLiteral("…"));
        statusBar()->showMessage(tr("%n images illisibles pour l'instant, laissées de côté : %1", nullptr, int(unreadable.size()))
                                     .arg(names.join(QStringLiteral(", "))));
    }
}

void FenPrinc::refreshLibraryRows()
{
    QStringList watched;
    for (int i = 0; i < mosaicState.baseDirs.size() && i < mosaicState.baseDirModel.rowCount(); ++i) {
        const QDir &dir = mosaicState.baseDirs.at(i).dir;
        QList<QStandardItem *> row;
        for (int column = 0; column < mosaicState.baseDirModel.columnCount(); ++column)
            row.append(mosaicState.baseDirModel.item(i, column));
        row.removeAll(nullptr);
        describeLibraryRow(row, dir);
        // The folder tells of its own removal or renaming, its parent of its coming back.
        watched << dir.absolutePath() << QFileInfo(dir.absolutePath()).path();
    }
    watchLibraryFolders(watched);
}

void FenPrinc::watchLibraryFolders(const QStringList &paths)
{
    if (!libraryWatcher) {
        libraryWatcher = new QFileSystemWatcher(this);
        // A rename arrives as several changes at once: the rows are looked at once they are over.
        auto *settle = new QTimer(this);
        settle->setSingleShot(true);
        settle->setInterval(100);
        connect(libraryWatcher, &QFileSystemWatcher::directoryChanged, settle, qOverload<>(&QTimer::start));
        connect(settle, &QTimer::timeout, this, &FenPrinc::refreshLibraryRows);
    }
    QStringList wanted;
    for (const QString &path : paths) {
        if (!wanted.contains(path) && QFileInfo(path).isDir())
            wanted.append(path);
    }
    const QStringList current = libraryWatcher->directories();
    QStringList gone;
    for (const QString &path : current) {
        if (!wanted.contains(path))
            gone.append(path);
    }
    if (!gone.isEmpty())
        libraryWatcher->removePaths(gone);
    QStringList added;
    for (const QString &path : std::as_const(wanted)) {
        if (!current.contains(path))
            added.append(path);
    }
    if (!added.isEmpty())
        libraryWatcher->addPaths(added);
}

void FenPrinc::delBaseDir()
{
    // Row i describes baseDirs[i]: the selected row goes, whatever its name (two folders of one
    // name, .../2019/Plage and Autres/Plage, are told apart only by their row).
    if (startAnalysisRunning())
        return;
    const QModelIndex current = ui->baseDir_tableView->currentIndex();
    const int row = current.isValid() ? current.row() : -1;
    const int analysed = int(mosaicState.baseDirs.size());
    if (row >= 0 && row < analysed) {
        libraryRemoved.append(mosaicState.baseDirs.at(row).dir.absolutePath());
        mosaicState.baseDirs.removeAt(row);
        mosaicState.baseDirModel.removeRow(row);
        refreshLibraryRows();
    } else if (row >= analysed && row - analysed < waitingFolders.size()) {
        // A stored folder not analysed yet: removed by the user, it leaves settings.ini too.
        libraryRemoved.append(QDir(waitingFolders.at(row - analysed).path).absolutePath());
        waitingFolders.removeAt(row - analysed);
        mosaicState.baseDirModel.removeRow(row);
    }

    ui->LancerMoz->setEnabled(launchPossible());
}

void FenPrinc::menuTableView(QPoint pos)
{
    const QString name = directoryNameAt(ui->baseDir_tableView->currentIndex());

    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);

    QAction *remove = menu->addAction(tr("&Supprimer le répertoire"));
    connect(remove, &QAction::triggered, this, &FenPrinc::delBaseDir);
    remove->setEnabled(!name.isEmpty() && !startAnalysisRunning());

    QAction *add = menu->addAction(tr("&Ajouter un répertoire"));
    connect(add, &QAction::triggered, this, &FenPrinc::on_addBaseDir_button_clicked);
    add->setEnabled(!startAnalysisRunning());

    if (!waitingFolders.isEmpty()) {
        QAction *analyse = menu->addAction(tr("A&nalyser les dossiers non analysés"));
        connect(analyse, &QAction::triggered, this, &FenPrinc::analyseWaitingFolders);
        analyse->setEnabled(!startAnalysisRunning());
    }

    // The view reports the position in its viewport's coordinates, below the header.
    menu->popup(ui->baseDir_tableView->viewport()->mapToGlobal(pos));
}
