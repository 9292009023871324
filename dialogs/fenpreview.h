#ifndef TESRA_FENPREVIEW_H
#define TESRA_FENPREVIEW_H

#include <QImage>
#include <QWidget>

class FenPreview : public QWidget
{
    Q_OBJECT

public:
    explicit FenPreview(QWidget *parent = nullptr);

public slots:
    void NouveauRendu(QImage img);
    void AfficherAncienRendu(bool checked);
};

#endif
