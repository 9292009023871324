/*
 * Shows the running version and turns the button box's answers into opening the configured site or
 * closing.
 */
#include "invitenewversion.h"
#include "ui_invitenewversion.h"

#include "appstate.h"
#include "config.h"

#include <QDesktopServices>
#include <QUrl>

InviteNewVersion::InviteNewVersion(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::InviteNewVersion)
{
    // Creates the label and connects the on_buttonBox slots by name, so it comes first.
    ui->setupUi(this);
    ui->label_numVersionActuelle->setText(mosaicState.programVersion);
}

InviteNewVersion::~InviteNewVersion()
{
    delete ui;
}

void InviteNewVersion::on_buttonBox_accepted()
{
    QDesktopServices::openUrl(QUrl(Config::text(Config::Key::SiteUrl)));
}

void InviteNewVersion::on_buttonBox_rejected()
{
    close();
}
