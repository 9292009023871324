/*
 * Keeps reduced views of the two latest renders and shows one of them, depending on the button.
 * NouveauRendu() numbers each mosaic and reserves its slot, viewMade() fills the slot, at once or
 * when the pool has finished, and showView() picks what the label displays.
 */
#include "fenpreview.h"
#include "ui_fenpreview.h"

#include <QCloseEvent>
#include <QFutureWatcher>

#include "picturescale.h"
#include "workpool.h"

namespace {

constexpr int kViewWidth = 500;
constexpr int kViewHeight = 280;

} // namespace

FenPreview::FenPreview(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::FenPreview)
{
    ui->setupUi(this);
    setAttribute(Qt::WA_ShowWithoutActivating);
    connect(ui->button_ancienRendu, &QPushButton::clicked, this, &FenPreview::AfficherAncienRendu);
}

FenPreview::~FenPreview()
{
    delete ui;
}

void FenPreview::NouveauRendu(QImage img)
{
    // Hiding first brings a closed preview back and puts an open one in front again.
    hide();
    show();
    raise();
    // setChecked() does not emit clicked(), so the label changes only through the showView() calls
    // that follow.
    ui->button_ancienRendu->setChecked(false);

    // Numbers start at 1 and the slots alternate: render 5 takes slot 1 from render 3, while
    // render 4 stays in slot 0 as the previous one.
    const int render = ++renders;
    viewOf[render % 2] = render;
    views[render % 2] = QPixmap();
    // A null image measures 0 x 0 and also goes this way, leaving a null view.
    if (img.width() <= kViewWidth && img.height() <= kViewHeight) {
        viewMade(render, img);
        return;
    }
    showView();
    auto *watcher = new QFutureWatcher<QImage>(this);
    connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher, render] {
        viewMade(render, watcher->result());
        watcher->deleteLater();
    });
    watcher->setFuture(WorkPool::run([img] { return smoothScaled(img, kViewWidth, kViewHeight, Qt::KeepAspectRatio); }));
}

// If render 3 finishes reducing after render 5 has arrived, slot 1 belongs to 5 and the late view
// is dropped.
void FenPreview::viewMade(int render, const QImage &view)
{
    // Two renders later its slot holds another one.
    if (viewOf[render % 2] != render)
        return;
    views[render % 2] = QPixmap::fromImage(view);
    showView();
}

void FenPreview::showView()
{
    // After the first render the previous number is 0, which no render has, so the label says
    // there is no image.
    const int shown = ui->button_ancienRendu->isChecked() ? renders - 1 : renders;
    if (shown > 0 && viewOf[shown % 2] == shown && !views[shown % 2].isNull())
        ui->label_img->setPixmap(views[shown % 2]);
    else if (shown < renders)
        ui->label_img->setText(tr("Aucune image"));
    else
        ui->label_img->setPixmap(QPixmap());
}

void FenPreview::AfficherAncienRendu(bool)
{
    showView();
}

void FenPreview::closeEvent(QCloseEvent *event)
{
    // Kept with both views: the next render opens it again.
    hide();
    event->accept();
}
