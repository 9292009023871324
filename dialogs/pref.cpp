#include "pref.h"
#include "ui_pref.h"

#include "appstate.h"
#include "chooserfolders.h"
#include "config.h"
#include "settingsfile.h"
#include "windowkeys.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QSettings>

namespace {

bool storedAutoPathSave()
{
    return Config::value(Config::Key::AutoPathSave).toBool();
}

QString storedPathSavePerso()
{
    return Config::text(Config::Key::PathSavePerso);
}

// pathRef cut before its last "/", or nothing when it has none: the folder beside the reference.
QString referenceDirectory(const QString &pathRef)
{
    const int slash = pathRef.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : pathRef.left(slash);
}

} // namespace

Pref::Pref(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::Pref)
{
    ui->setupUi(this);
    // Escape is Cancel, with what Cancel says.
    WindowKeys::install(this, [this] { on_buttonBox_rejected(); });

    mosaicState.pathSavePerso = storedPathSavePerso();
    if (mosaicState.autoPathSave)
        ui->radioButton->setChecked(true);
    else
        ui->radioButton_2->setChecked(true);
    ui->pathSave_lineEdit->setText(mosaicState.pathSavePerso);
    ui->connexion_checkBox->setChecked(mosaicState.connexion);
    ui->indexLimit_spinBox->setSpecialValueText(tr("automatique"));
    ui->indexLimit_spinBox->setValue(Config::value(Config::Key::IndexSizeLimit).toInt());
    showIndexSize();
}

// The index's size, and what the tile pictures of each tile size take of it, most recently used
// first (the size limit lets go of the others first).
void Pref::showIndexSize()
{
    LibraryIndex &index = mosaicState.index ? *mosaicState.index : windowLibraryIndex();
    ui->indexSize_label->setText(tr("Index de la bibliothèque : %1").arg(locale().formattedDataSize(index.sizeOnDisk())));
    ui->indexSize_label->setToolTip(QDir::toNativeSeparators(index.file()));
    QStringList lines;
    if (index.available()) {
        for (const LibraryIndex::TileSizeUse &use : index.tileSizes())
            lines.append(tr("Carreaux de %1 × %2 : %3")
                             .arg(locale().toString(use.tile.width()), locale().toString(use.tile.height()),
                                  locale().formattedDataSize(use.bytes)));
    }
    ui->indexTiles_label->setText(lines.isEmpty() ? tr("Aucune image de carreau dans l'index") : lines.join(QLatin1Char('\n')));
}

// Emptying the index loses no picture, only time: every folder is analysed in full again.
void Pref::on_clearIndex_pushButton_clicked()
{
    const QMessageBox::StandardButton answer = QMessageBox::question(
        this, tr("Vider l'index"),
        tr("Vider l'index de la bibliothèque ? Les images de chaque dossier seront de nouveau analysées en entier."),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    LibraryIndex &index = mosaicState.index ? *mosaicState.index : windowLibraryIndex();
    QString why;
    if (!index.clear(&why))
        QMessageBox::warning(this, tr("Vider l'index"), tr("L'index n'a pas pu être vidé."), QMessageBox::Ok);
    showIndexSize();
}

Pref::~Pref()
{
    delete ui;
}

void Pref::on_radioButton_clicked()
{
    mosaicState.autoPathSave = true;
}

void Pref::on_radioButton_2_clicked()
{
    mosaicState.autoPathSave = false;
}

void Pref::on_save_toolButton_clicked()
{
    const QString chosen = QFileDialog::getExistingDirectory(
        this, tr("Sélectionner un dossier"),
        ChooserFolders::startFolder(ChooserFolders::Chooser::Output),
        QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    // Cancelled: the field keeps what it showed.
    if (chosen.isEmpty())
        return;
    ChooserFolders::remember(ChooserFolders::Chooser::Output, chosen);
    // Only the platform's own separator becomes "/": on systems where "\" is an ordinary
    // character of a file name, replacing it would point at another folder.
    mosaicState.pathSavePerso = QDir::fromNativeSeparators(chosen);
    ui->pathSave_lineEdit->setText(mosaicState.pathSavePerso);
}

bool Pref::customPathIsEmpty() const
{
    return !mosaicState.autoPathSave && mosaicState.pathSavePerso.isEmpty();
}

void Pref::showEmptyPath()
{
    QMessageBox::critical(this, tr("Chemin vide"), tr("Le chemin spécifié est vide."));
}

void Pref::on_buttonBox_accepted()
{
    if (customPathIsEmpty()) {
        showEmptyPath();
        return;
    }
    // A folder that is not there is never made for the user (a mistyped or unplugged one would
    // appear at the root, or anywhere the path leads).
    if (!mosaicState.autoPathSave && !QFileInfo(mosaicState.pathSavePerso).isDir()) {
        QMessageBox::critical(this, tr("Dossier introuvable"),
                              tr("Le dossier %1 n'existe pas. Choisissez un dossier existant.")
                                  .arg(QDir::toNativeSeparators(mosaicState.pathSavePerso)));
        return;
    }

    // The main window has already said when the file cannot be used; the choice then lasts for
    // this run only.
    if (SettingsFile::check(Config::filePath()).usable) {
        QSettings settings(Config::filePath(), QSettings::IniFormat);
        settings.setValue(Config::keyName(Config::Key::AutoPathSave), ui->radioButton->isChecked());
        settings.setValue(Config::keyName(Config::Key::PathSavePerso), mosaicState.pathSavePerso);
        settings.setValue(Config::keyName(Config::Key::IndexSizeLimit), ui->indexLimit_spinBox->value());
    }
    applyIndexSizeLimit(ui->indexLimit_spinBox->value());
    mosaicState.connexion = ui->connexion_checkBox->isChecked();
    mosaicState.pathSave = mosaicState.autoPathSave ? referenceDirectory(mosaicState.pathRef)
                                                    : mosaicState.pathSavePerso;
    confirmed = true;
    close();
}

void Pref::on_buttonBox_rejected()
{
    if (ui->radioButton->isChecked() != storedAutoPathSave()
        || mosaicState.pathSavePerso != storedPathSavePerso()) {
        QMessageBox::warning(this, tr("Modifications annulées"),
                             tr("Vos modifications ne seront pas prises en compte."));
    }
    // Cancel always closes: the stored choice comes back, so an empty custom path is no longer a
    // choice that could be kept.
    restoreStoredChoice();
    close();
}

void Pref::restoreStoredChoice()
{
    mosaicState.autoPathSave = storedAutoPathSave();
    mosaicState.pathSavePerso = storedPathSavePerso();
}

void Pref::closeEvent(QCloseEvent *event)
{
    // The radio buttons and the folder chooser changed the engine state at once; a window closed
    // by its title bar must not leave that half-made choice behind (the next reference would no
    // longer set the output folder).
    if (!confirmed)
        restoreStoredChoice();
    QWidget::closeEvent(event);
}
