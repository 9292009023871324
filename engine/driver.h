#ifndef TESRA_DRIVER_H
#define TESRA_DRIVER_H

#include "engineerror.h"
#include "likeness.h"
#include "likenessreport.h"
#include "mosaicstate.h"
#include "placement.h"
#include "progress.h"
#include "zoomtiles.h"

#include <QString>

#include <memory>

// What one render produced. The mosaic itself is left in MosaicState::imgFinal.
struct RenderReport {
    bool ok = false;          // imgFinal holds the finished mosaic
    EngineError error;        // why the render stopped, when ok is false
    QByteArray page;          // the HTML page (UTF-8), when exportWeb is on and ok
    // Every tile drawn, where and from what, in drawing order (placement.h), when ok.
    std::shared_ptr<const PlacementList> placements;
    QStringList leftOut;      // library pictures left out because they could not be drawn, by path
    LikenessOutcome likeness; // what the likeness method or the use limits had to give up
    LikenessReport quality;   // with the likeness method: how near the mosaic is to its reference
    // Decided in bands (placeMosaic), the mosaic is measured from the bands saveRender writes, or
    // drawn for it when asked before: likenessQuality() gives the report either way.
    std::shared_ptr<PendingLikeness> pendingQuality;
    LikenessReport likenessQuality() const { return pendingQuality ? pendingQuality->result() : quality; }
};

// "/" + outputStem (by default the base name of pathRef + "_Mosaic") + ".html" for the kind
// "html"; any other kind ("jpg") names the mosaic, with the suffix of mosaicFile's format (".jpg",
// ".png", ".tif").
QString outputFileName(const MosaicState &state, const QString &kind);

// The default outputStem of a reference: "chat" for "/photos/chat.png", then "_Mosaic".
QString defaultOutputStem(const QString &pathRef);

// One render: every pass, the mosaic in imgFinal, the page's text in the report when exportWeb
// is on. Nothing is written to disk. renderTime receives the duration in milliseconds.
// Cancelled (state.cancel) it returns soon with the error Cancelled and no mosaic.
RenderReport calculMoz(MosaicState &state, int *renderTime, const ProgressFn &progress);

// The zoomable page's folder: pathSave + "/" + the output stem + "_web".
QString zoomFolderPath(const MosaicState &state);

// The same render without its pixels: every pass decides its tiles into the report's placement
// list (and the page), but nothing is drawn and imgFinal is left null, so that the mosaic can be
// drawn band by band as it is written (saveRender) without ever being whole in memory. Pictures
// kept by the index are not read here; one whose file is gone or changed since the analysis, with
// no tile picture of it stored, is left out as calculMoz leaves it out. One that turns out
// unreadable only when its band is drawn leaves its tile to the background.
RenderReport placeMosaic(MosaicState &state, int *renderTime, const ProgressFn &progress);

// Saves what calculMoz or placeMosaic made: the mosaic as pathSave + outputFileName("jpg") in
// mosaicFile's format, quality and resolution and,
// when exportWeb is on, the page as pathSave + outputFileName("html"), both or neither
// (resultfiles.h). The JPEG is cut from imgFinal when it holds the mosaic, drawn band by band
// from the report's placements otherwise; then, when exportWebZoom is on, the zoomable page's
// folder (zoomexport.h), fed the same way, which replaces an earlier one only when complete
// (ZoomExportFailed otherwise, the mosaic and the page kept). progress hears the percentage
// written. None on success; state.cancel may stop it (Cancelled).
EngineError saveRender(const MosaicState &state, const RenderReport &report, const ProgressFn &progress = {});

#endif
