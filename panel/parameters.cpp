// Parameter handlers: each control into its engine parameter, and the ranges that follow them.
// The arithmetic and the order of the steps live in ParamPanel; these slots hand it the widgets'
// notifications and do what only a window can (labels, visibility, enabling, the status bar).
#include "fenprinc.h"
#include "ui_fenprinc.h"

#include "appstate.h"
#include "config.h"
#include "parampanel.h"
#include "widgetcontrol.h"

#include <QLabel>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>

#include <iterator>

ParamPanel &FenPrinc::panel()
{
    if (panelModel)
        return *panelModel;

    PanelControls controls;
    controls.blockSizeSlider = new WidgetControl<QSlider>(ui->blockSize_slider, this);
    controls.nbPasseSlider = new WidgetControl<QSlider>(ui->nbPasse_slider, this);
    controls.nbPasseSpinBox = new WidgetControl<QSpinBox>(ui->nbPasse_spinBox, this);
    controls.imgBaseSizeSpinBox = new WidgetControl<QSpinBox>(ui->imgBaseSize_spinBox, this);
    controls.borderSizeSpinBox = new WidgetControl<QSpinBox>(ui->borderSize_spinBox, this);

    PanelHooks hooks;
    hooks.updateResolution = [this] { updateResolution(); };
    hooks.setPassSliderMaximumWidth = [this](int width) {
        ui->nbPasse_slider->setMaximumWidth(width);
    };
    hooks.tileSizeAdjusted = [this] {
        // Read after the spin box was set: the notice gives the size the box accepted.
        ui->statusBar->clearMessage();
        ui->statusBar->showMessage(tr("La taille des carreaux a été automatiquement ajustée à %1 px "
                                      "pour que %n passes soient possibles.",
                                      nullptr, mosaicState.nbPasse)
                                       .arg(locale().toString(mosaicState.imgBaseSize)),
                                   4000);
    };
    hooks.showModeWidgets = [this](bool variable) {
        ui->nbPasse_slider->setVisible(variable);
        ui->nbPasse_label->setVisible(variable);
        ui->nbPasse_spinBox->setVisible(variable);
        ui->borderSize_slider->setVisible(!variable);
        ui->borderSize_spinBox->setVisible(!variable);
        ui->label_3->setVisible(!variable);
        ui->label_2->setText(variable ? tr("Taille des plus gros carreaux")
                                      : tr("Taille des carreaux"));
    };

    MosaicState &s = mosaicState;
    panelModel = new ParamPanel(PanelFields{s.blockSize, s.nbPasse, s.imgBaseSize, s.borderSize,
                                            s.ratio, s.tileVariable, s.refWidth, s.refHeight},
                                controls, hooks, this);
    return *panelModel;
}

void FenPrinc::on_imgBaseSize_spinBox_valueChanged(int value)
{
    panel().tileSizeChanged(value);
}

void FenPrinc::on_blockSize_slider_valueChanged(int value)
{
    panel().blockSizeChanged(value);
}

void FenPrinc::on_borderSize_spinBox_valueChanged(int value)
{
    panel().borderChanged(value);
}

void FenPrinc::on_distanceMin_spinBox_valueChanged(int)
{
    // The box's own value: its slider stops at 15 and sets the box back from inside the
    // notification, which then arrives last with the value the box no longer shows.
    mosaicState.distanceMin = ui->distanceMin_spinBox->value();
}

void FenPrinc::on_nbPasse_spinBox_valueChanged(int value)
{
    panel().passesChanged(value);
}

void FenPrinc::on_radioButton_clicked()
{
    mosaicState.flip = 0;
}

void FenPrinc::on_radioButton_2_clicked()
{
    mosaicState.flip = 1;
}

void FenPrinc::on_radioButton_3_clicked()
{
    mosaicState.flip = 2;
}

void FenPrinc::on_horizontalSlider_couleur_valueChanged(int value)
{
    if (value < 0 || value >= int(std::size(kColorLevels)))
        return;
    applyColorLevel(mosaicState, kColorLevels[value]);
}

void FenPrinc::on_horizontalSlider_ratio_valueChanged(int value)
{
    if (value >= 0 && value < int(std::size(kRatioPresets))) {
        mosaicState.ratio = kRatioPresets[value].ratio;
        ui->label_ratio->setText(QString::fromLatin1(kRatioPresets[value].text));
    }
    panel().ratioChanged();
}

void FenPrinc::on_exportationWeb_checkBox_toggled(bool checked)
{
    mosaicState.exportWeb = checked;
    if (checked)
        ouvrirExplicationExportWeb();
}

// The zoomable page is kept from one start to the next: whoever shares mosaics shares them all.
void FenPrinc::on_exportationWebZoom_checkBox_toggled(bool checked)
{
    mosaicState.exportWebZoom = checked;
    Config::setValue(Config::Key::ExportWebZoom, checked);
    if (checked)
        ouvrirExplicationExportWeb();
}

void FenPrinc::on_groupBox_toggled(bool on)
{
    mosaicState.paramAvance = on;
    // The group enables and disables its other children itself.
    ui->blockSize_slider->setEnabled(on);
    ui->nbPasse_slider->setEnabled(on);
    ui->imgBaseSize_slider->setEnabled(on);
    applyMethodChoice();
}

void FenPrinc::onTileFixeEnabled(bool checked)
{
    if (!checked)
        return;
    // setChecked does not emit clicked(), so the other button's handler stays quiet.
    ui->tileVariable_button->setChecked(false);
    panel().switchMode(false);
}

void FenPrinc::onTileVariableEnabled(bool checked)
{
    if (!checked)
        return;
    ui->tileFixe_button->setChecked(false);
    panel().switchMode(true);
}

void FenPrinc::updateBlockSizeRange()
{
    panel().updateBlockSizeRange();
}

void FenPrinc::updatePassRange()
{
    panel().updatePassRange();
}
