// The window's side of the web service: the version check and its replies.
#include "fenprinc.h"

#include "appstate.h"

#include <QNetworkReply>

void FenPrinc::sendVersionCheck() {}
void FenPrinc::telechargementFini(QNetworkReply *) {}
void FenPrinc::sendDirectoryStatistics(int, qint64) {}
void FenPrinc::sendRenderStatistics(int) {}
