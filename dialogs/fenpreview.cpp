#include "fenpreview.h"
#include "ui_fenpreview.h"

#include <QCloseEvent>

namespace {

constexpr int kViewWidth = 500;
constexpr int kViewHeight = 280;

} // namespace

FenPreview::FenPreview(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::FenPreview)
{
    ui->setupUi(this);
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
    ui->button_ancienRendu->setChecked(false);
    ancienRendu = rendu;

    QPixmap view = QPixmap::fromImage(img);
    if (img.width() > kViewWidth || img.height() > kViewHeight)
        view = view.scaled(kViewWidth, kViewHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    rendu = view;
    ui->label_img->setPixmap(rendu);
}

void FenPreview::AfficherAncienRendu(bool checked)
{
    if (!checked)
        ui->label_img->setPixmap(rendu);
    else if (!ancienRendu.isNull())
        ui->label_img->setPixmap(ancienRendu);
    else
        ui->label_img->setText(tr("Aucune image"));
}

void FenPreview::closeEvent(QCloseEvent *event)
{
    // Kept with both views: the next render opens it again.
    hide();
    event->accept();
}
