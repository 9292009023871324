#ifndef TESRA_PNGBANDWRITER_H
#define TESRA_PNGBANDWRITER_H

#include "bandwriter.h"

#include <memory>

// A lossless PNG: 8-bit RGB, rows as they come, the resolution in pHYs (pixels per metre).
// Without a resolution the first band's own is used, as the toolkit would write it. One deflate
// stream holds the whole picture, so a PNG is compressed on one thread.
class PngBandWriter final : public BandWriter
{
public:
    PngBandWriter();
    ~PngBandWriter() override;

    EngineError open(const QString &target, const BandWriterOptions &options) override;
    EngineError writeBand(const QImage &band) override;
    EngineError finish() override;
    void abort() override;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

#endif
