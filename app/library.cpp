// The library table's handlers: adding, analysing and removing tile directories.
#include "fenprinc.h"
#include "ui_fenprinc.h"

#include "appstate.h"
#include "cancel.h"
#include "chooserfolders.h"
#include "tilelibrary.h"
#include "windowhooks.h"

#include <QAction>
#include <QEventLoop>
#include <QMenuBar>
#include <QStatusBar>
#include <QTimer>

#include <memory>
#include <QElapsedTimer>
#include <QFileInfo>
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
    }
}

} // namespace

void FenPrinc::on_addBaseDir_button_clicked()
{
    const QString path = WindowHooks::getExistingDirectory(
        this, tr("Sélectionner un dossier"),
        ChooserFolders::startFolder(ChooserFolders::Chooser::Library),
        QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    qDebug() << path;
    if (path.isEmpty())
        return;
    ChooserFolders::remember(ChooserFolders::Chooser::Library, path);

    // As the platform gives it: where "\" is an ordinary character of a name, turning it into "/"
    // would point at another folder.
    const QString folder = QDir::fromNativeSeparators(path);
    // Photos sorted into year and event folders: the question only comes when there are some.
    QDir sub(folder);
    sub.setFilter(QDir::Dirs | QDir::NoDotAndDotDot);
    const bool subfolders = !sub.entryList().isEmpty() && WindowHooks::askSubfolders(this, folder);
    addLibraryFolder(folder, subfolders);
}

bool WindowHooks::defaultAskSubfolders(QWidget *parent, const QString &folder)
{
    return QMessageBox::question(parent, FenPrinc::tr("Inclure les sous-dossiers"),
                                 FenPrinc::tr("Inclure aussi les images des sous-dossiers de %1 ?")
                                     .arg(QDir::toNativeSeparators(folder)),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
           == QMessageBox::Yes;
}

void FenPrinc::addLibraryFolder(QString path, bool subfolders)
{
    for (const BaseDir &entry : std::as_const(mosaicState.baseDirs)) {
        const QString known = entry.dir.absolutePath();
        const bool same = QDir(path).absolutePath() == known;
        qDebug() << same << path << known;
        if (same) {
            QMessageBox::warning(this, tr("Répertoire déjà ajouté"),
                                 tr("Ce répertoire a déjà été ajouté."), QMessageBox::Ok);
            return;
        }
    }

    addLibraryDir(path, subfolders);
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
    mosaicState.baseDirModel.appendRow(row);

    QElapsedTimer timer;
    timer.start();

    // What the index knows is not decoded again: an unchanged folder is analysed in a moment, and
    // its dialog, which only shows once the analysis has run for a while, never appears.
    if (!mosaicState.index) {
        LibraryIndex &index = windowLibraryIndex();
        index.setWarningHandler([this](const QString &text) {
            qWarning().noquote() << text;
            QMetaObject::invokeMethod(this, [this] {
                statusBar()->showMessage(tr("L'index de la bibliothèque n'est pas disponible : les images sont gardées en mémoire."));
            }, Qt::QueuedConnection);
        });
        mosaicState.index = &index;
    }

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

    watcher.setFuture(QtConcurrent::run([this, dir, subfolders, files] {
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
        mosaicState.baseDirModel.removeRow(mosaicState.baseDirModel.rowCount() - 1);
        ui->LancerMoz->setEnabled(launchAllowed(mosaicState));
        return false;
    }
    if (mosaicState.connexion)
        sendDirectoryStatistics(count, timer.elapsed());

    // Pictures whose file ends early are used as they decode (a grey lower part, say): the user
    // learns which ones, so that they can be replaced.
    const QStringList cut = mosaicState.baseDirs.last().decodedInPart;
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

    ui->LancerMoz->setEnabled(launchAllowed(mosaicState));
    return true;
}

void FenPrinc::delBaseDir()
{
    // Row i describes baseDirs[i]: the selected row goes, whatever its name (two folders of one
    // name, .../2019/Plage and Autres/Plage, are told apart only by their row).
    const QModelIndex current = ui->baseDir_tableView->currentIndex();
    const int row = current.isValid() ? current.row() : -1;
    if (row >= 0 && row < mosaicState.baseDirs.size()) {
        libraryRemoved.append(mosaicState.baseDirs.at(row).dir.absolutePath());
        mosaicState.baseDirs.removeAt(row);
        mosaicState.baseDirModel.removeRow(row);
    }

    ui->LancerMoz->setEnabled(launchAllowed(mosaicState));
}

void FenPrinc::menuTableView(QPoint pos)
{
    const QString name = directoryNameAt(ui->baseDir_tableView->currentIndex());

    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);

    QAction *remove = menu->addAction(tr("&Supprimer le répertoire"));
    connect(remove, &QAction::triggered, this, &FenPrinc::delBaseDir);
    remove->setEnabled(!name.isEmpty());

    QAction *add = menu->addAction(tr("&Ajouter un répertoire"));
    connect(add, &QAction::triggered, this, &FenPrinc::on_addBaseDir_button_clicked);

    // The view reports the position in its viewport's coordinates, below the header.
    menu->popup(ui->baseDir_tableView->viewport()->mapToGlobal(pos));
}
