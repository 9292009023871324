// The library table's handlers: adding, analysing and removing tile directories.
#include "fenprinc.h"
#include "ui_fenprinc.h"

#include "appstate.h"
#include "chooserfolders.h"
#include "tilelibrary.h"
#include "windowhooks.h"

#include <QAction>
#include <QElapsedTimer>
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
    if (missing)
        tip += QLatin1Char('\n') + FenPrinc::tr("Dossier introuvable");
    for (QStandardItem *item : row) {
        item->setToolTip(tip);
        if (missing)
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
    addLibraryFolder(QDir::fromNativeSeparators(path));
}

void FenPrinc::addLibraryFolder(QString path)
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

    addBaseDir(path);
}

void FenPrinc::addBaseDir(QString dirPath)
{
    QDir dir(dirPath);
    dir.setNameFilters(pictureNameFilters());
    const int count = listPictures(dir).size();

    // The row is there while the directory is analysed; its BaseDir follows when the work ends.
    const QList<QStandardItem *> row{new QStandardItem(dir.dirName()),
                                     new QStandardItem(QString::number(count))};
    describeLibraryRow(row, dir);
    mosaicState.baseDirModel.appendRow(row);

    QElapsedTimer timer;
    timer.start();

    QProgressDialog dialog;
    dialog.setModal(true);
    dialog.setMinimumDuration(300);
    dialog.setCancelButton(nullptr);
    dialog.setRange(0, 100);
    dialog.setFixedSize(400, 100);
    dialog.setLabelText(tr("Analyse des images du répertoire."));
    connect(this, &FenPrinc::avancementAjoutBaseDir, &dialog, &QProgressDialog::setValue);

    QFutureWatcher<void> watcher;
    connect(&watcher, &QFutureWatcher<void>::finished, &dialog, &QProgressDialog::reset);
    watcher.setFuture(QtConcurrent::run(&FenPrinc::analyseBaseDir, this, QDir(dir)));

    // The dialog's own event loop keeps the window painted; the work's end closes it. Should it
    // close earlier (Escape), the wait below still keeps the library untouched until the end.
    dialog.exec();
    watcher.waitForFinished();

    if (mosaicState.connexion)
        sendDirectoryStatistics(count, timer.elapsed());

    ui->LancerMoz->setEnabled(launchAllowed(mosaicState));
}

void FenPrinc::delBaseDir()
{
    const QModelIndex current = ui->baseDir_tableView->currentIndex();
    if (current.isValid()) {
        const QString name = directoryNameAt(current);

        // Two directories of the same name: the first of them goes, row and pictures together,
        // so that row i keeps describing baseDirs[i].
        int i = 0;
        while (i < mosaicState.baseDirs.size() && mosaicState.baseDirs.at(i).dir.dirName() != name)
            ++i;
        if (i < mosaicState.baseDirs.size()) {
            libraryRemoved.append(mosaicState.baseDirs.at(i).dir.absolutePath());
            mosaicState.baseDirs.removeAt(i);
        }
        mosaicState.baseDirModel.removeRow(i);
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
