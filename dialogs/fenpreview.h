#ifndef TESRA_FENPREVIEW_H
#define TESRA_FENPREVIEW_H

#include <QImage>
#include <QPixmap>
#include <QWidget>

class QCloseEvent;

namespace Ui {
class FenPreview;
}

// A small fixed-size window with a reduced view of the latest mosaic; its button flips to the
// mosaic of the render before. Closing only hides it: the next render shows it again.
class FenPreview : public QWidget
{
    Q_OBJECT

public:
    explicit FenPreview(QWidget *parent = nullptr);
    ~FenPreview() override;

public slots:
    void NouveauRendu(QImage img);
    void AfficherAncienRendu(bool checked);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    Ui::FenPreview *ui;
    QPixmap ancienRendu; // the view of the render before the latest; null until a second render
    QPixmap rendu;       // the view of the latest render, as displayed; null until the first
};

#endif
