#include "fenpreview.h"

FenPreview::FenPreview(QWidget *parent) : QWidget(parent) {}
void FenPreview::NouveauRendu(QImage) {}
void FenPreview::AfficherAncienRendu(bool) {}
