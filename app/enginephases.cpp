// The window's engine members: each forwards to the engine on the process's one state.
#include "fenprinc.h"

#include "appstate.h"
#include "engine.h"
#include "mosaicpreview.h"

void FenPrinc::iniMoy()
{
    ::iniMoy(mosaicState);
}

// The leading :: matters here: the member takes the same argument, so an unqualified call would
// call itself forever.
void FenPrinc::calculMoy(ImgBase &img)
{
    ::calculMoy(img);
}

void FenPrinc::echantiollonageRef()
{
    ::echantiollonageRef(mosaicState);
}

void FenPrinc::determinationDetail(int numberOfBlockInALine, int numberOfBlockInAColumn)
{
    ::determinationDetail(mosaicState, numberOfBlockInALine, numberOfBlockInAColumn);
}

bool FenPrinc::needsDetail(const Block &block)
{
    // Qualified for the same reason as calculMoy: the signatures match and the call would recurse.
    return ::needsDetail(block);
}

void FenPrinc::rechercheImgBase(Block &block, int row, int column)
{
    ::rechercheImgBase(mosaicState, block, row, column);
}

QImage FenPrinc::ajustementCouleur(QImage tile, int hueDiff, int satDiff, int valDiff)
{
    return ::ajustementCouleur(mosaicState, tile, hueDiff, satDiff, valDiff);
}

// Runs on the pool thread; the signal reaches the GUI thread queued. A poster too large to hold
// whole (beyond a JPEG's sides, or kWholeMosaicPixels) is decided, then drawn band by band as it
// is written; the preview then gets a small copy drawn band by band as well.
void FenPrinc::calculMoz(int *renderTime)
{
    const bool poster = mosaicNeedsBands(mosaicState);
    auto progress = [this](int value) { emit avancementComputing(value); };
    lastRenderReport = poster ? ::placeMosaic(mosaicState, renderTime, progress)
                              : ::calculMoz(mosaicState, renderTime, progress);
    if (lastRenderReport.ok) {
        emit enregistrementMosaique();
        lastSaveError = ::saveRender(mosaicState, lastRenderReport, [this](int value) { emit avancementEnregistrement(value); });
        if (poster && !lastSaveError.isError() && lastRenderReport.placements)
            mosaicState.imgFinal = drawMosaicPreview(*lastRenderReport.placements, kPosterPreviewSide, mosaicState.threads);
    }
}

QString FenPrinc::outputFileName(QString kind)
{
    return ::outputFileName(mosaicState, kind);
}

void FenPrinc::analyseBaseDir(QDir dir)
{
    ::analyseBaseDir(mosaicState, dir, [this](int value) { emit avancementAjoutBaseDir(value); });
}

// Shares its progress signal with analyseBaseDir, so a listener cannot tell from the value which
// of the two is running.
void FenPrinc::loadBaseDir(BaseDir &entry)
{
    ::loadBaseDir(mosaicState, entry, [this](int value) { emit avancementAjoutBaseDir(value); });
}

void FenPrinc::determinationImgBase(int numberOfBlockInALine, int numberOfBlockInAColumn)
{
    ::determinationImgBase(mosaicState, numberOfBlockInALine, numberOfBlockInAColumn);
}

// Progress goes out on the signal calculMoz also uses, and so reaches both the progress bar and
// the dialog handlers.
void FenPrinc::ecritureImgFinal(QImage *imgFinal, int numberOfBlockInALine, int numberOfBlockInAColumn,
                                ExportWeb *exportWeb)
{
    ::ecritureImgFinal(mosaicState, imgFinal, numberOfBlockInALine, numberOfBlockInAColumn, exportWeb,
                       [this](int value) { emit avancementComputing(value); });
}
