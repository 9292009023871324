#include "exportweb.h"

ExportWeb::ExportWeb(const QString &) {}
