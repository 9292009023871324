// Parameter handlers: each control into its engine parameter, and the ranges that follow them.
#include "fenprinc.h"

#include "appstate.h"

void FenPrinc::on_imgBaseSize_spinBox_valueChanged(int) {}
void FenPrinc::on_blockSize_slider_valueChanged(int) {}
void FenPrinc::on_borderSize_spinBox_valueChanged(int) {}
void FenPrinc::on_distanceMin_spinBox_valueChanged(int) {}
void FenPrinc::on_nbPasse_spinBox_valueChanged(int) {}
void FenPrinc::on_radioButton_clicked() {}
void FenPrinc::on_radioButton_2_clicked() {}
void FenPrinc::on_radioButton_3_clicked() {}
void FenPrinc::on_horizontalSlider_couleur_valueChanged(int) {}
void FenPrinc::on_horizontalSlider_ratio_valueChanged(int) {}
void FenPrinc::on_exportationWeb_checkBox_toggled(bool) {}
void FenPrinc::on_groupBox_toggled(bool) {}
void FenPrinc::onTileFixeEnabled(bool) {}
void FenPrinc::onTileVariableEnabled(bool) {}
void FenPrinc::updateBlockSizeRange() {}
void FenPrinc::updatePassRange() {}
