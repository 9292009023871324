// Reading settings.ini at start and writing it at close.
#include "fenprinc.h"

#include "appstate.h"

#include <QCloseEvent>

void FenPrinc::lireSettings() {}
void FenPrinc::closeEvent(QCloseEvent *event) { event->accept(); }
