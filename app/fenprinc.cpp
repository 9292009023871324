#include "fenprinc.h"
#include "ui_fenprinc.h"

#include "appstate.h"

FenPrinc::FenPrinc(QWidget *parent)
    : QMainWindow(parent)
    , ui(new Ui::FenPrinc)
{
    ui->setupUi(this);
}

FenPrinc::~FenPrinc()
{
    delete ui;
}
