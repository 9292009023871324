// Choosing the reference, launching a render and handling its result.
#include "fenprinc.h"

#include "appstate.h"

void FenPrinc::on_toolButton_clicked() {}
void FenPrinc::lancerMoz() {}
void FenPrinc::ouvrirRepertoire(QString) {}
void FenPrinc::updateProgression(int) {}
void FenPrinc::updateDialogProgress(int) {}
QString FenPrinc::refDirectory() const { return {}; }
