// The information group: final resolution and tile count.
#include "fenprinc.h"
#include "ui_fenprinc.h"

#include "appstate.h"
#include "errortext.h"
#include "parampanel.h"

#include <QLabel>

#include <algorithm>

void FenPrinc::updateResolution()
{
    if (mosaicState.pathRef.isEmpty())
        return;

    const MosaicState &s = mosaicState;
    // With a print size the sizes are the print's.
    const std::optional<PrintPlan> print = currentPrintPlan();
    const bool printed = print && print->ok();
    const Resolution r = computeResolution(s.refWidth, s.refHeight, printed ? print->blockSize : s.blockSize,
                                           printed ? print->imgBaseSize : s.imgBaseSize, s.borderSize, s.ratio,
                                           s.tileVariable, s.nbPasse);
    showPrint(print);
    if (!r.computable) {
        // An unreadable reference: no size, no block, nothing to count. The form's own text.
        ui->label_8->setText(QStringLiteral("N/A"));
        ui->label_9->setText(QStringLiteral("N/A"));
    } else {
        const QLocale loc = locale();
        const QString megapixels = tr("%1 Mpx").arg(megapixelNumber(r.megapixels, loc));
        if (!s.tileVariable || s.nbPasse <= 1) {
            ui->label_9->setText(loc.toString(r.tiles));
        } else {
            ui->label_9->setText(tr("entre %1 et %2").arg(loc.toString(r.tiles),
                                                          loc.toString(qint64(r.maxTiles))));
        }
        // Outside the range the tooltip recommends.
        if (r.megapixels <= 1.0f || r.megapixels >= 100.0f)
            ui->label_8->setText(QStringLiteral("<font color=\"#CC1111\">") + megapixels
                                 + QStringLiteral("</font>"));
        else
            ui->label_8->setText(megapixels);
    }

    if (saveLabel)
        saveLabel->hide();
}

// The print line of the information group: the size on paper, the resolution and the tiles on
// paper, in red with the reason when the tiles are small or the print cannot be made.
void FenPrinc::showPrint(const std::optional<PrintPlan> &print)
{
    QLabel *label = ui->print_label;
    if (!print) {
        label->hide();
        label->clear();
        return;
    }
    label->show();
    if (!print->ok()) {
        label->setText(QStringLiteral("<font color=\"#CC1111\">") + tr("Impression impossible") + QStringLiteral("</font>"));
        label->setToolTip(ErrorText::message(print->error));
        return;
    }
    const QLocale loc = locale();
    const QString unit = print->unit == LengthUnit::Inch ? tr("po") : tr("cm");
    const QString size = tr("%1 x %2 %3").arg(loc.toString(print->printedWidth, 'f', 1),
                                             loc.toString(print->printedHeight, 'f', 1), unit);
    const QString tile = loc.toString(std::min(print->tileWidthCm, print->tileHeightCm), 'f', 2);
    const QString text = tr("%1 à %2 dpi, carreaux de %3 cm").arg(size, loc.toString(print->dotsPerInch, 'f', 0), tile);
    if (print->smallTiles) {
        label->setText(QStringLiteral("<font color=\"#CC1111\">") + text + QStringLiteral("</font>"));
        label->setToolTip(tr("Des carreaux de moins de 1 cm sur le papier se reconnaissent mal."));
    } else {
        label->setText(text);
        label->setToolTip(tr("La mosaïque imprimée : sa taille sur le papier, sa résolution et la taille d'un carreau."));
    }
}
