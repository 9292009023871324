#ifndef TESRA_JPEGBANDWRITER_H
#define TESRA_JPEGBANDWRITER_H

#include "bands.h"
#include "bandwriter.h"
#include "workingfile.h"

#include <QByteArray>
#include <QImage>

#include <memory>
#include <vector>

// A JPEG written band by band, with the settings the toolkit's own JPEG writer uses (baseline,
// 4:2:0, the standard tables at the given quality, its JFIF density), so that the file decodes to
// exactly the pixels of the toolkit's write of the whole picture. The file is cut as bands.h
// says: a mosaic of one band is byte for byte the toolkit's file; larger ones are compressed band
// by band on several threads (every band a restart interval of its own, which resets the
// decoder's prediction) and joined in order, so the decoded pixels are still those of one
// sequential pass. Bands handed over are compressed while the caller makes the next ones.
// Over 65,500 pixels a side, open() refuses with MosaicOverJpegLimit.
class JpegBandWriter : public BandWriter
{
public:
    // threads: as MosaicState::threads (0: all cores), unless the options name some. The file
    // never depends on it.
    explicit JpegBandWriter(int threads = 0);
    ~JpegBandWriter() override;

    EngineError open(const QString &target, const BandWriterOptions &options) override;
    EngineError writeBand(const QImage &band) override;
    EngineError finish() override;
    void abort() override;

    // The JFIF density the toolkit writes for a picture made now: unit (1 dots per inch, 2 per
    // centimetre), x and y. dotsPerInch > 0 asks for that resolution instead.
    static void density(double dotsPerInch, int *unit, int *x, int *y);

private:
    struct Chunk {
        QImage rows;
        QByteArray jpeg;
        QString failure;
    };
    struct Batch;

    EngineError queue(QImage rows);
    EngineError launch();
    EngineError drain(); // waits for the running batch and writes it out
    EngineError failed(const QString &reason);
    EngineError notOpen() const;

    int threads;
    BandWriterOptions options;
    QString target;
    MosaicBands bands;
    WorkingFile file;
    int received = 0;        // rows handed over
    int queued = 0;          // chunks queued
    int written = 0;         // chunks in the file
    QImage partial;          // a chunk being put together from bands of other heights
    int partialRows = 0;
    std::vector<Chunk> pending;
    std::unique_ptr<Batch> running;
    bool opened = false;
    EngineError error;
};

#endif
