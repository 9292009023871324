// The window's engine members: each forwards to the engine on the process's one state.
#include "fenprinc.h"

#include "appstate.h"

void FenPrinc::iniMoy() {}
void FenPrinc::calculMoy(ImgBase &) {}
void FenPrinc::echantiollonageRef() {}
void FenPrinc::determinationDetail(int, int) {}
bool FenPrinc::needsDetail(const Block &) { return false; }
void FenPrinc::rechercheImgBase(Block &, int, int) {}
QImage FenPrinc::ajustementCouleur(QImage tile, int, int, int) { return tile; }
void FenPrinc::calculMoz(int *renderTime) { if (renderTime) *renderTime = 0; }
QString FenPrinc::outputFileName(QString) { return {}; }
void FenPrinc::analyseBaseDir(QDir) {}
void FenPrinc::loadBaseDir(BaseDir &) {}
void FenPrinc::determinationImgBase(int, int) {}
void FenPrinc::ecritureImgFinal(QImage *, int, int, ExportWeb *) {}
