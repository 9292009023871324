// The information group: final resolution and tile count.
#include "fenprinc.h"
#include "ui_fenprinc.h"

#include "appstate.h"
#include "parampanel.h"

#include <QLabel>

void FenPrinc::updateResolution()
{
    if (mosaicState.pathRef.isEmpty())
        return;

    const MosaicState &s = mosaicState;
    const Resolution r = computeResolution(s.refWidth, s.refHeight, s.blockSize, s.imgBaseSize,
                                           s.borderSize, s.ratio, s.tileVariable, s.nbPasse);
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
