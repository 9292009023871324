// The print size and the mosaic file's format: what the print window chose, applied to the render.
#include "fenprinc.h"

#include "appstate.h"
#include "geometry.h"
#include "printsize.h"
#include "ui_fenprinc.h"

void FenPrinc::applyPrintChoice()
{
    mosaicState.mosaicFile.format = printChoice.format;
    mosaicState.mosaicFile.jpegQuality = printChoice.jpegQuality;
    mosaicState.mosaicFile.tiffCompression = printChoice.tiffCompression;
    // The resolution tag belongs to a print; the launch sets it.
    mosaicState.mosaicFile.dotsPerInch = 0.0;
}

std::optional<PrintPlan> FenPrinc::currentPrintPlan() const
{
    const MosaicState &s = mosaicState;
    if (!printChoice.enabled || !s.paramAvance || s.pathRef.isEmpty())
        return std::nullopt;
    const PrintGeometry geometry{s.refWidth, s.refHeight, s.ratio, s.borderSize, s.tileVariable, s.nbPasse,
                                 s.mosaicFile.format};
    return planPrint(printChoice.request, geometry);
}

void FenPrinc::applyMethodChoice()
{
    const bool on = mosaicState.paramAvance;
    const MethodChoice &c = methodChoice;
    mosaicState.method = on ? c.method : MatchMethod::Classic;
    mosaicState.pull = static_cast<float>(c.pullPercent) / 100.0f;
    mosaicState.refine = c.refine;
    mosaicState.maxUses = on ? c.maxUses : 0;
    mosaicState.useEveryPhoto = on && c.useEveryPhoto;
    // The likeness method makes its own colour change: the colour level does not apply to it.
    ui->groupBox_4->setEnabled(!(on && c.method == MatchMethod::Likeness));
}

bool mosaicNeedsBands(const MosaicState &s)
{
    if (s.refWidth < 1 || s.refHeight < 1 || s.blockSize < 1 || !(s.ratio > 0.0f))
        return false;
    const long long width = (static_cast<long long>(tileWidth(s.imgBaseSize, s.ratio)) + s.borderSize)
                            * blocksInALine(s.refWidth, s.blockSize, s.ratio);
    const long long height = (static_cast<long long>(s.imgBaseSize) + s.borderSize) * blocksInAColumn(s.refHeight, s.blockSize);
    return width > kMaxMosaicSide || height > kMaxMosaicSide || width * height > kWholeMosaicPixels;
}
