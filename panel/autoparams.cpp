// Automatic parameters and pass fitting.
#include "fenprinc.h"

#include "appstate.h"

void FenPrinc::paramAuto() {}
void FenPrinc::trouveUnCertainNombreDePasse(int) {}
void FenPrinc::fitTileSizeToPasses() {}
int FenPrinc::nearestIndex(int, const int *, int) { return 0; }
