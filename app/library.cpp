// The library table's handlers: adding, analysing and removing tile directories.
#include "fenprinc.h"

#include "appstate.h"

void FenPrinc::on_addBaseDir_button_clicked() {}
void FenPrinc::addBaseDir(QString) {}
void FenPrinc::delBaseDir() {}
void FenPrinc::menuTableView(QPoint) {}
