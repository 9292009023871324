#include "fenprinc.h"
#include "ui_fenprinc.h"

#include <QAction>
#include <QFutureWatcher>
#include <QApplication>
#include <QDateTime>
#include <QHeaderView>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QShortcut>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>

#include "appstate.h"
#include "cancel.h"
#include "editorreturn.h"
#include "fenpreview.h"
#include "parampanel.h"
#include "startoptions.h"
#include "webservice.h"

namespace {

// Without this, a spin box jumping past its slider's end (border 5 to 100, say) would get the
// slider's clamped value echoed back and be cut down to it.
void keepSpinBoxBeyondItsSlider(QSlider *slider, QSpinBox *spinBox)
{
    QObject::disconnect(slider, &QSlider::valueChanged, spinBox, &QSpinBox::setValue);
    QObject::connect(slider, &QSlider::valueChanged, spinBox, [slider, spinBox](int value) {
        if (sliderDrivesSpinBox(value, slider->minimum(), slider->maximum(), spinBox->value()))
            spinBox->setValue(value);
    });
}

// The form places the values of the information group at a fixed column, which the English
// captions leave half empty while an English value ("between 352 and 2.25e+03") runs past the
// group's edge. The values start after the longer caption, at the font in use, and take the
// rest of the group.
void fitInformationColumns(Ui::FenPrinc *ui)
{
    const int gap = 8;
    const int margin = ui->label_6->x();
    const int captions = std::max(ui->label_6->sizeHint().width(), ui->label_7->sizeHint().width());
    const int valuesX = margin + captions + gap;
    const int valuesWidth = ui->groupBox_3->width() - margin - valuesX;
    for (QLabel *caption : {ui->label_6, ui->label_7})
        caption->resize(captions, caption->height());
    for (QLabel *value : {ui->label_8, ui->label_9})
        value->setGeometry(valuesX, value->y(), valuesWidth, value->height());
}

} // namespace

// The order below is the program's start-up order: every step's side effects (dialogs, requests,
// parameter values) happen before the next step begins, and all of them before main() shows the
// window.
FenPrinc::FenPrinc(QWidget *parent)
    : QMainWindow(parent)
    , ui(new Ui::FenPrinc)
{
    // The form: widgets, texts, ranges and start values, the slider/spin-box couplings, and the
    // on_<object>_<signal> slots connected by name.
    ui->setupUi(this);
    keepSpinBoxBeyondItsSlider(ui->borderSize_slider, ui->borderSize_spinBox);
    keepSpinBoxBeyondItsSlider(ui->distanceMin_slider, ui->distanceMin_spinBox);
    keepSpinBoxBeyondItsSlider(ui->imgBaseSize_slider, ui->imgBaseSize_spinBox);
    fitInformationColumns(ui);
    layOutWindow();

    // The run's anonymous identifier is drawn here, before the settings are read.
    mosaicState.runId = drawRunId(QDateTime::currentSecsSinceEpoch());

    // Counters, output folder and consent; lists every stored tile directory and starts their
    // analysis on the pool (see startAnalysisRunning), and forces the start-up parameters.
    lireSettings();

    // No normal close recorded yet: this is the first start. Nothing leaves the machine before the
    // user has answered the connection window, which sends the version check when it closes.
    // Otherwise the check carries the run identifier and the counters just read.
    if (mosaicState.nbExecution == 0)
        ouvrirInfoConnexion();
    else
        sendVersionCheck();

    QMenu *menuFichier = menuBar()->addMenu(tr("&Fichier"));
    QAction *nouvelleImage = menuFichier->addAction(tr("&Nouvelle image à transformer"));
    nouvelleImage->setShortcuts(QKeySequence::New);
    connect(nouvelleImage, &QAction::triggered, this, &FenPrinc::on_toolButton_clicked);
    QAction *ajouterRepertoire =
        menuFichier->addAction(tr("&Ajouter un répertoire de carreaux de mosaïque"));
    ajouterRepertoire->setObjectName(QStringLiteral("addBaseDir_action"));
    // Off with the button while the stored folders are analysed (the settings may have begun it).
    ajouterRepertoire->setEnabled(ui->addBaseDir_button->isEnabled());
    ajouterRepertoire->setShortcuts(QKeySequence::Open);
    connect(ajouterRepertoire, &QAction::triggered, this, &FenPrinc::on_addBaseDir_button_clicked);
    QAction *quitter = menuFichier->addAction(tr("&Quitter"));
    quitter->setShortcuts(QKeySequence::Quit);
    // Through close(), not QApplication::quit(): only the close handler writes settings.ini, and
    // quitting must not lose the directories added and the renders counted in this run.
    connect(quitter, &QAction::triggered, this, &QWidget::close);

    QMenu *menuOption = menuBar()->addMenu(tr("&Options"));
    QAction *preferences = menuOption->addAction(tr("&Préférences"));
    connect(preferences, &QAction::triggered, this, &FenPrinc::ouvrirPref);

    QMenu *menuAPropos = menuBar()->addMenu(tr("À &propos"));
    QAction *aPropos = menuAPropos->addAction(tr("À &propos"));
    connect(aPropos, &QAction::triggered, this, &FenPrinc::ouvrirAPropos);

    // The library table: two fixed columns the user cannot drag, the first 200 pixels wide and the
    // second taking the rest.
    ui->baseDir_tableView->setContextMenuPolicy(Qt::CustomContextMenu);
    auto *header = new QHeaderView(Qt::Horizontal, this);
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setStretchLastSection(true);
    ui->baseDir_tableView->setHorizontalHeader(header);
    ui->baseDir_tableView->setModel(&mosaicState.baseDirModel);
    mosaicState.baseDirModel.setHorizontalHeaderLabels(
        QStringList{tr("Répertoire"), tr("Nombre d'images")});
    ui->baseDir_tableView->setColumnWidth(0, 200);
    ui->baseDir_tableView->installEventFilter(this);

    // Return in a spin box confirms its value and on a button presses it; the launch keeps Return
    // everywhere else, and Ctrl+Return everywhere.
    EditorReturnFilter::install(this);
    for (const QKeySequence &keys : {QKeySequence(QKeyCombination(Qt::ControlModifier, Qt::Key_Return)),
                                     QKeySequence(QKeyCombination(Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_Enter))}) {
        auto *launch = new QShortcut(keys, this);
        connect(launch, &QShortcut::activated, this, [this] {
            if (ui->LancerMoz->isEnabled() && ui->LancerMoz->isVisible())
                ui->LancerMoz->animateClick();
        });
    }
    // The path field is read-only: a file dropped on it is meant for the window.
    setAcceptDrops(true);
    ui->pathRef_lineEdit->setAcceptDrops(false);

    // Hidden until the first render. It has no parent so that it is a window of its own; it goes
    // away with the main window rather than outliving it.
    auto *preview = new FenPreview(nullptr);
    connect(this, &QObject::destroyed, preview, [preview] { delete preview; });

    progressBar = new QProgressBar(this);
    progressBar->hide();
    progressBar->setMaximumHeight(14);
    statusBar()->addWidget(progressBar, 1);
    // Hidden before it is added: the status bar then leaves it hidden until a render has saved
    // its mosaic. A widget of its own beside the messages, so that a notice shown later (an index
    // warning, a folder's cut pictures) does not take the link away.
    saveLabel = new QLabel;
    saveLabel->hide();
    statusBar()->addPermanentWidget(saveLabel, 0);

    connect(saveLabel, &QLabel::linkActivated, this, &FenPrinc::ouvrirRepertoire);
    // A notice longer than the room the link leaves it (the likeness line beside a long path) is
    // cut at the link: the whole of it is read under the pointer.
    connect(statusBar(), &QStatusBar::messageChanged, statusBar(), &QWidget::setToolTip);
    connect(ui->LancerMoz, &QPushButton::released, this, &FenPrinc::lancerMoz);
    connect(this, &FenPrinc::avancementComputing, this, &FenPrinc::updateProgression);
    connect(this, &FenPrinc::avancementComputing, this, &FenPrinc::updateDialogProgress);
    // Checking or unchecking "Paramètres avancés" keeps the values set by hand: only a new
    // reference or a new tile mode runs the automatic parameters again.
    connect(ui->baseDir_tableView, &QWidget::customContextMenuRequested, this,
            &FenPrinc::menuTableView);
    connect(ui->delBaseDir_button, &QPushButton::clicked, this, &FenPrinc::delBaseDir);
    connect(ui->tileFixe_button, &QPushButton::clicked, this, &FenPrinc::onTileFixeEnabled);
    connect(ui->tileVariable_button, &QPushButton::clicked, this, &FenPrinc::onTileVariableEnabled);

    // The window starts in variable mode, which also runs the automatic parameters.
    onTileVariableEnabled(true);

    connect(this, &FenPrinc::renduFinis, preview, &FenPreview::NouveauRendu);
}

FenPrinc::~FenPrinc()
{
    // The pass works on the process's state and reports to this window: it ends first.
    stopStartAnalysis();
    delete ui;
}

void FenPrinc::openFromLaterStart(const QStringList &paths)
{
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
    laterStartPaths += paths;
    if (laterStartPending)
        return;
    laterStartPending = true;
    // Not inside a dialog, an analysis or a render: the library must not change under them.
    auto tryNow = std::make_shared<std::function<void()>>();
    *tryNow = [this, tryNow] {
        if (QApplication::activeModalWidget() || mosaicState.cancel || !centralWidget()->isEnabled()) {
            QTimer::singleShot(200, this, *tryNow);
            return;
        }
        laterStartPending = false;
        StartOptions options;
        options.paths = std::exchange(laterStartPaths, {});
        options.openPaths(*this);
        // The dialogs of the opening may have taken the front.
        raise();
        activateWindow();
    };
    QTimer::singleShot(0, this, *tryNow);
}

bool FenPrinc::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->baseDir_tableView && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->matches(QKeySequence::Delete) && ui->baseDir_tableView->currentIndex().isValid()) {
            delBaseDir();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}
