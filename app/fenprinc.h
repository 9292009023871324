#ifndef TESRA_FENPRINC_H
#define TESRA_FENPRINC_H

#include "driver.h"
#include "fenimpression.h"
#include "fenmethode.h"
#include "mosaicstate.h"
#include "resultnames.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QMainWindow>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>

class CancelToken;
class QCloseEvent;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QFileSystemWatcher;
class QLabel;
class QNetworkReply;
class QProgressBar;
class QProgressDialog;
template <typename T>
class QFutureWatcher;
class ExportWeb;
class ParamPanel;

namespace Ui {
class FenPrinc;
}

// Mosaics beyond this many pixels (or a JPEG's sides) are never held whole by the window: they are
// drawn band by band as they are written, and the preview shows a copy of kPosterPreviewSide
// pixels on its longer side.
constexpr long long kWholeMosaicPixels = 400LL * 1000 * 1000;
constexpr int kPosterPreviewSide = 4096;
bool mosaicNeedsBands(const MosaicState &state);

// The main window. Every handler of the interface is declared here; the engine phases of the same
// names forward to the engine library, working on the process's one MosaicState.
class FenPrinc : public QMainWindow
{
    Q_OBJECT

public:
    explicit FenPrinc(QWidget *parent = nullptr);
    ~FenPrinc() override;

    // Engine phases, forwarded to the engine (they run on the render's pool thread).
    void iniMoy();
    void calculMoy(ImgBase &img);
    void echantiollonageRef();
    void determinationDetail(int numberOfBlockInALine, int numberOfBlockInAColumn);
    bool needsDetail(const Block &block);
    void rechercheImgBase(Block &block, int row, int column);
    QImage ajustementCouleur(QImage tile, int hueDiff, int satDiff, int valDiff);
    void calculMoz(int *renderTime);
    QString outputFileName(QString kind);
    void analyseBaseDir(QDir dir);
    void loadBaseDir(BaseDir &entry);

    // What the reference chooser and the folder chooser do with their answer, for the other ways
    // of choosing (the program's file arguments, a drop on the window): a picture becomes the
    // reference once decoded in full (an empty path clears it, an unusable one is reported), a
    // folder joins the library unless it is there already.
    void setReference(const QString &path);
    void addLibraryFolder(QString path, bool subfolders = false);
    // A folder chosen, dropped or given on the command line: its pictures are counted (a listing),
    // the subfolder question is asked when it has subfolders (Ask), or settled by the rule of the
    // command line (Automatic: included when the folder holds no pictures itself), then the folder
    // joins the library, or updates its row when it is there with the other choice.
    enum class SubfolderRule { Ask, Automatic };
    void offerLibraryFolder(const QString &path, SubfolderRule rule);
    // Paths from a later start of the program on the same settings folder: the window comes to
    // the front and opens them as the command line would, once no dialog or work is running.
    void openFromLaterStart(const QStringList &paths);

    // Adds a folder (and its subfolders) to the library and analyses it; false when the user
    // cancelled the analysis (the row is then gone again). listed, when given, is the folder's
    // libraryFiles() made just before, which is then not made again.
    bool addLibraryDir(const QString &dirPath, bool subfolders, const QFileInfoList *listed = nullptr);
    // addLibraryFolder with the folder's listing made already (nullptr: made here).
    void addListedFolder(const QString &path, bool subfolders, const QFileInfoList *listed);
    // files without the pictures that library rows other than row `except` hold already.
    QFileInfoList withoutListedPictures(QFileInfoList files, int except = -1) const;

    // Milliseconds an analysis runs before its progress dialog shows; tests set 0 to see it at once.
    static inline int analysisDialogDelay = 300;
    // The same for the pass over the stored folders at start: longer, since an unchanged library
    // of many folders takes more than the add's delay in all and should still start silently.
    static inline int startDialogDelay = 1000;

    // The stored folders are analysed after the window is built, in one pass on the pool behind
    // one progress dialog: their rows are listed at once, greyed as "not analysed", and fill in
    // order as their folders are done. A cancelled pass leaves the rest listed (and stored) that
    // way; "Lancer" waits for a complete library.
    bool startAnalysisRunning() const;
    // Analyses the listed folders that are not analysed yet (after a cancelled pass).
    void analyseWaitingFolders();
    // What the progress dialog's Cancel does: the pass stops before its next folder or picture.
    // Safe from any thread while the pass runs.
    void cancelStartAnalysis();
    // The pictures of a library row: its folder's own, and with subfolders all those below it.
    static bool libraryEntryCovers(const BaseDir &entry, const QString &folder);

    // pathRef cut before its last "/" (empty when it has none).
    QString refDirectory() const;

    // Parameter panel helpers.
    void updateBlockSizeRange();
    void updatePassRange();
    void fitTileSizeToPasses();
    static int nearestIndex(int value, const int *table, int count);

signals:
    void renduFinis(QImage img);
    void avancementComputing(int avancement);
    // From the render's thread: the mosaic is made, its files are being written.
    void enregistrementMosaique();
    // From the render's thread: the share of the mosaic's file written, in percent.
    void avancementEnregistrement(int avancement);
    void avancementAjoutBaseDir(int avancement);
    void picturesAnalysed(int done, int total);
    // The pass over the stored folders: its progress (from the pool) and its end (cancelled or
    // not), after which the rows analysed are in baseDirs and the folders offered meanwhile added.
    void startAnalysisProgress(int folder, int folders, qint64 picturesDone, qint64 picturesTotal);
    void startAnalysisFinished();

public slots:
    void lancerMoz();
    void lireSettings();
    void determinationImgBase(int numberOfBlockInALine, int numberOfBlockInAColumn);
    void ecritureImgFinal(QImage *imgFinal, int numberOfBlockInALine, int numberOfBlockInAColumn,
                          ExportWeb *exportWeb);

private slots:
    void on_imgBaseSize_spinBox_valueChanged(int value);
    void on_blockSize_slider_valueChanged(int value);
    void on_borderSize_spinBox_valueChanged(int value);
    void on_distanceMin_spinBox_valueChanged(int value);
    void on_nbPasse_spinBox_valueChanged(int value);
    void on_radioButton_clicked();
    void on_radioButton_2_clicked();
    void on_radioButton_3_clicked();
    void on_horizontalSlider_couleur_valueChanged(int value);
    void on_horizontalSlider_ratio_valueChanged(int value);
    void on_toolButton_clicked();
    void on_addBaseDir_button_clicked();
    void on_exportationWeb_checkBox_toggled(bool checked);
    void on_exportationWebZoom_checkBox_toggled(bool checked);
    void on_groupBox_toggled(bool on);
    void telechargementFini(QNetworkReply *reply);
    void updateResolution();
    void updateProgression(int prct);
    void updateDialogProgress(int avancement);
    void addBaseDir(QString dirPath);
    void trouveUnCertainNombreDePasse(int nbPasseSouhaite);
    void paramAuto();
    void menuTableView(QPoint pos);
    void delBaseDir();
    void onTileFixeEnabled(bool checked);
    void onTileVariableEnabled(bool checked);
    void ouvrirRepertoire(QString link);
    void ouvrirPref();
    void ouvrirAPropos();
    void ouvrirInfoConnexion();
    void ouvrirExplicationExportWeb();
    void ouvrirInviteNewVersion();
    void ouvrirImpression();
    void on_print_pushButton_clicked();
    void ouvrirMethode();
    void on_method_pushButton_clicked();

protected:
    void closeEvent(QCloseEvent *event) override;
    // The Delete key on the library table removes the selected row, as the button does.
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Pictures dropped on the window choose the reference; folders join the library.
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    // Checks the three requests on the wire against a local server.
    friend class TestFenPrincOnline;

    // The web service (no request at all when its address is empty).
    void sendVersionCheck();
    void sendDirectoryStatistics(int nbImages, qint64 elapsedMs);
    void sendRenderStatistics(int renderTime);

    // settings.ini may be opened (see settingsfile.h); warns the first time it may not.
    bool settingsFileUsable();
    bool settingsWarningShown = false;

    // The library folders read from settings.ini at start, and those the user removed since: the
    // close never stores fewer folders than were read unless the user removed them.
    QStringList libraryRead;
    QStringList librarySubfoldersRead; // stored folders whose subfolders were included
    QStringList libraryRemoved;
    // The counter and the consent as read at start: the close adds this run's renders to what the
    // file holds then, and writes the consent only when it changed.
    int rendersRead = 0;
    bool connexionRead = false;

    // What the last calculMoz produced and why its files were not saved; lancerMoz reads them
    // after the render.
    RenderReport lastRenderReport;
    EngineError lastSaveError;
    // Names of the files written in this run, and the question before replacing others.
    ResultNames resultNames;
    bool chooseResultNames();
    // The page of the mosaic about to be written, when one is there and this render writes none:
    // it goes once the new mosaic is saved. Empty otherwise.
    QString stalePage() const;

    // Greys the rows of folders that are gone (renamed, removed, on a disk unplugged) and
    // ungreys those back, as the folders change and before a render.
    void refreshLibraryRows();
    void watchLibraryFolders(const QStringList &paths);
    QFileSystemWatcher *libraryWatcher = nullptr;
    // The print size and the file's format (the print window, settings.ini).
    PrintChoice printChoice;
    // How tiles are chosen (the method window, settings.ini); it applies with the advanced group
    // checked, and greys the controls of the other method.
    MethodChoice methodChoice;
    void applyMethodChoice();
    // The choice's file options into the engine state.
    void applyPrintChoice();
    // The print's sizes for the current reference and parameters, when a print size applies (it
    // does with the advanced group checked); nothing otherwise.
    std::optional<PrintPlan> currentPrintPlan() const;
    void showPrint(const std::optional<PrintPlan> &print);

    // The stored folders listed but not analysed, in the order of their rows, which follow those of
    // baseDirs.
    struct WaitingFolder {
        QString path;
        bool recursive = false;
    };
    QList<WaitingFolder> waitingFolders;
    void listWaitingFolders(const QList<WaitingFolder> &folders);
    // Starts analyseWaitingFolders from the event loop.
    void scheduleWaitingFolders();
    void setLibraryEditable(bool on);
    bool startScheduled = false;
    void startFolderAnalysed(BaseDir entry, int count, qint64 elapsedMs);
    void endStartAnalysis();
    void showStartProgress();
    void stopStartAnalysis();
    std::unique_ptr<QFutureWatcher<bool>> startWatcher;
    std::unique_ptr<CancelToken> startCancel;
    const CancelToken *cancelBeforeStart = nullptr;
    QProgressDialog *startDialog = nullptr;
    qint64 startPicturesDone = 0;
    qint64 startPicturesTotal = 0;
    int startFolder = 0;
    int startFolders = 0;
    QElapsedTimer startClock;
    // Folders offered (command line, drop) while the pass runs: taken once it ends.
    QList<std::pair<QString, SubfolderRule>> offeredDuringStart;
    // "Lancer" needs a reference, a library, and none of its folders left to analyse.
    bool launchPossible() const;
    // The index the window's analyses use, opened on first use.
    void useLibraryIndex();
    // What the status bar says of a folder just analysed: pictures cut short, or unreadable.
    void reportAnalysedFolder(const BaseDir &entry);

    QStringList laterStartPaths; // waiting for the window to be free
    bool laterStartPending = false;

    QProgressBar *progressBar = nullptr;
    QLabel *saveLabel = nullptr;
    Ui::FenPrinc *ui = nullptr;

    // The parameter panel's handlers drive the form's widgets through it; made on first use, a
    // child of the window.
    // The central area in layouts that grow with the window (windowlayout.cpp).
    void layOutWindow();

    ParamPanel &panel();
    ParamPanel *panelModel = nullptr;
};

#endif
