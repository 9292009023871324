#include "feninfoconnexion.h"
#include "ui_feninfoconnexion.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QPushButton>

#include "appstate.h"
#include "windowkeys.h"

FenInfoConnexion::FenInfoConnexion(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::FenInfoConnexion)
{
    ui->setupUi(this);
    // Return is Ok; Escape closes, which is no agreement.
    WindowKeys::install(this, [this] { close(); }, ui->ok_pushButton);

    // The box's English text is wider than the form's window at common desktop fonts: the window
    // grows to show it whole, and the button stays in the middle.
    QCheckBox *box = ui->connexion_checkBox;
    const int needed = box->x() + box->sizeHint().width() + box->x();
    if (needed > width()) {
        setFixedWidth(needed);
        box->resize(box->sizeHint().width(), box->height());
        ui->ok_pushButton->move((needed - ui->ok_pushButton->width()) / 2, ui->ok_pushButton->y());
    }
}

FenInfoConnexion::~FenInfoConnexion()
{
    delete ui;
}

void FenInfoConnexion::on_ok_pushButton_clicked()
{
    // Kept in memory; the main window stores it in settings.ini when it closes.
    mosaicState.connexion = ui->connexion_checkBox->isChecked();
    answered = true;
    close();
}

void FenInfoConnexion::closeEvent(QCloseEvent *event)
{
    // Closed any other way (title bar, window manager, Alt+F4): the user did not agree.
    if (!answered)
        mosaicState.connexion = false;
    QWidget::closeEvent(event);
}
