#ifndef TESRA_MOSAICWRITER_H
#define TESRA_MOSAICWRITER_H

#include "bandwriter.h"
#include "engineerror.h"
#include "placement.h"
#include "progress.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <memory>

// What a mosaic file is made from: the whole picture when it is in memory, otherwise its
// placement list, drawn band by band (each band's tile pictures fetched for it and released
// after it, so that memory follows the band and not the mosaic).
struct MosaicSource {
    const QImage *whole = nullptr;
    std::shared_ptr<const PlacementList> placements;
    int threads = 0; // as MosaicState::threads

    QSize size() const
    {
        if (whole && !whole->isNull())
            return whole->size();
        return placements ? placements->size : QSize();
    }
};

// Writes the mosaic through writer as target: open(), the bands of bands.h from the top, finish().
// While one group of bands is compressed by the writer, the next is drawn. progress hears the
// percentage of the rows written (100 once the file is in place); options.cancel stops it
// (Cancelled). On any failure the writer is aborted: target keeps what it held.
EngineError writeMosaic(const MosaicSource &source, BandWriter &writer, const QString &target,
                        const BandWriterOptions &options, const ProgressFn &progress = {});

#endif
