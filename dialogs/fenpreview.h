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
// mosaic of the render before. Closing only hides it: the next render shows it again. A mosaic
// larger than the view is reduced on the pool: a picture of hundreds of megapixels would hold the
// window for most of a second. It shows without taking the focus from the window that rendered.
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
    // Shows the latest view, or the one before it while the button is down.
    void showView();
    void viewMade(int render, const QImage &view);

    Ui::FenPreview *ui;
    // The views of the two latest renders, slot render % 2; a null pixmap while its view is being
    // made, or for a render that gave no picture.
    QPixmap views[2];
    int viewOf[2] = {0, 0}; // the render each slot holds
    int renders = 0;        // renders received; the latest is number `renders`
};

#endif
