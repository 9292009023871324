#ifndef TESRA_RESULTFILES_H
#define TESRA_RESULTFILES_H

#include "bandwriter.h"
#include "engineerror.h"
#include "mosaicwriter.h"
#include "progress.h"

#include <QByteArray>
#include <QImage>
#include <QString>

class CancelToken;

// Where a render's files go, and how they are written.
//
// The output folder is checked before a render (so that nobody waits for a mosaic that cannot be
// saved) but made only when there is something to save in it. The mosaic JPEG and the web page
// are each written to a temporary file beside their final name and renamed over it when complete,
// so that a failure, a full disk or a cancel never leaves a truncated file and never destroys the
// previous one. The two are replaced as a pair: the JPEG first, then the page; when the page
// cannot be put in place the previous JPEG is put back. A name that is a symbolic link is
// replaced by the new file, never followed. The working files of a save that was killed before it
// could clean up (workingfile.h) are cleaned by the next save of the same names.

// None when folder exists as a writable folder, or does not exist and could be made (its nearest
// existing ancestor is a writable folder); otherwise why not.
EngineError checkOutputFolder(const QString &folder);

// The JPEG's encoding, the same for the window and tesra-render.
constexpr int kMosaicJpegQuality = 90;

// Writes mosaic as jpgPath and, when pagePath is not empty, page as pagePath, as described
// above; makes the folder of jpgPath first when needed. cancel may stop the JPEG's encoding
// (Cancelled, nothing written). None on success.
EngineError writeResults(const QImage &mosaic, const QString &jpgPath, const QByteArray &page,
                         const QString &pagePath, const CancelToken *cancel);

// The same for any writer and source: the mosaic through writer (writeMosaic) as imagePath, with
// options (options.cancel may stop it), and the page as pagePath when it is not empty. progress
// hears the percentage of the mosaic written.
EngineError writeResults(const MosaicSource &mosaic, BandWriter &writer, const BandWriterOptions &options,
                         const QString &imagePath, const QByteArray &page, const QString &pagePath,
                         const ProgressFn &progress = {});

#endif
