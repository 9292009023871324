// The window-opening slots of the main window.
#include "fenprinc.h"

void FenPrinc::ouvrirPref() {}
void FenPrinc::ouvrirAPropos() {}
void FenPrinc::ouvrirInfoConnexion() {}
void FenPrinc::ouvrirExplicationExportWeb() {}
void FenPrinc::ouvrirInviteNewVersion() {}
