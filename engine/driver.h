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
    QByteArray page;          // the HTML page (UTF-8), when exportWeb is on and ok
};

// "/" + outputStem (by default the base name of pathRef + "_Mosaic") + ".jpg" or ".html" (kind
// is "jpg" or "html").
QString outputFileName(const MosaicState &state, const QString &kind);

// The default outputStem of a reference: "chat" for "/photos/chat.png", then "_Mosaic".
QString defaultOutputStem(const QString &pathRef);

// One render: every pass, the mosaic in imgFinal, the page's text in the report when exportWeb
// is on. Nothing is written to disk. renderTime receives the duration in milliseconds.
// Cancelled (state.cancel) it returns soon with the error Cancelled and no mosaic.
RenderReport calculMoz(MosaicState &state, int *renderTime, const ProgressFn &progress);

// Saves what calculMoz made: imgFinal as pathSave + outputFileName("jpg") and, when exportWeb is
// on, the page as pathSave + outputFileName("html"), both or neither (resultfiles.h). None on
// success; state.cancel may stop it (Cancelled).
EngineError saveRender(const MosaicState &state, const RenderReport &report);

#endif
