// The print size and the mosaic file's format: what the print window chose, applied to the render.
#include "fenprinc.h"

#include "appstate.h"
#include "printsize.h"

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
