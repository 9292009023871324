/*
 * Fills the about window's labels once, at construction, from the shared mosaicState and Config,
 * so later changes don't reach an open window.
 */
#include "apropos.h"
#include "ui_apropos.h"

#include "appstate.h"
#include "config.h"
#include "links.h"
#include "windowkeys.h"

APropos::APropos(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::APropos)
{
    ui->setupUi(this);
    WindowKeys::install(this, [this] { close(); });

    ui->label_version->setText(QStringLiteral("Tesra v") + mosaicState.programVersion);

    const QString site = Config::text(Config::Key::SiteUrl);
    ui->label_3->setText(linkMarkup(site, siteDisplayText(site)));
    ui->label_5->setText(
        linkMarkup(Config::text(Config::Key::SocialUrl), QString(), QStringLiteral(":/facebookLogo")));
    openLinksInBrowser(ui->label_3);
    openLinksInBrowser(ui->label_5);

    // %Ln inserts the count in locale format; a loaded translation also picks its plural form.
    ui->label_nbRendu->setText(tr("Vous avez réalisé %Ln rendus de mosaïque.", nullptr, mosaicState.nbRendu));
}

APropos::~APropos()
{
    // Frees only the pointer holder; QWidget destroys the child labels.
    delete ui;
}
