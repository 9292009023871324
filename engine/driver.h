#ifndef TESRA_DRIVER_H
#define TESRA_DRIVER_H

#include "engineerror.h"
#include "mosaicstate.h"
#include "progress.h"

#include <QString>

// What one render produced. The mosaic itself is left in MosaicState::imgFinal.
struct RenderReport {
    bool ok = false;          // imgFinal holds the finished mosaic
    EngineError error;        // why the render stopped, when ok is false
    bool pageWritten = false; // the HTML page was written (exportWeb on and no failure)
    EngineError pageError;    // why the page could not be written, when exportWeb is on and it was not
};

// "/" + base name of pathRef + "_Mosaic" + ".jpg" or ".html" (kind is "jpg" or "html").
QString outputFileName(const MosaicState &state, const QString &kind);

// One render: every pass, the page when exportWeb is on, the mosaic in imgFinal.
// renderTime receives the duration in milliseconds (page writing excluded).
RenderReport calculMoz(MosaicState &state, int *renderTime, const ProgressFn &progress);

#endif
