#include "feninfoconnexion.h"
#include "ui_feninfoconnexion.h"

#include <QCloseEvent>

#include "appstate.h"

FenInfoConnexion::FenInfoConnexion(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::FenInfoConnexion)
{
    ui->setupUi(this);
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
