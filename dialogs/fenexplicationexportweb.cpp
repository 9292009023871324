/*
 * Builds an explanatory window whose link label takes its address from the configuration and its
 * wording from the translation; Escape and the OK button both just close it, and nothing is stored
 * or reported back.
 */
#include "fenexplicationexportweb.h"
#include "ui_fenexplicationexportweb.h"

#include "config.h"
#include "links.h"
#include "windowkeys.h"

FenExplicationExportWeb::FenExplicationExportWeb(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::FenExplicationExportWeb)
{
    ui->setupUi(this);
    WindowKeys::install(this, [this] { close(); });
    ui->label_4->setText(linkMarkup(Config::text(Config::Key::WebExampleUrl),
                                    tr("Un exemple est visible sur ce lien.")));
    openLinksInBrowser(ui->label_4);
}

FenExplicationExportWeb::~FenExplicationExportWeb()
{
    delete ui;
}

void FenExplicationExportWeb::on_ok_pushButton_clicked()
{
    close();
}
