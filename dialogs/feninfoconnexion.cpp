#include "feninfoconnexion.h"
#include "ui_feninfoconnexion.h"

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
    close();
}
