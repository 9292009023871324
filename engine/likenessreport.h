#ifndef TESRA_LIKENESSREPORT_H
#define TESRA_LIKENESSREPORT_H

#include "mosaicstate.h"
#include "bandwriter.h"
#include "placement.h"

#include <QHash>
#include <QImage>
#include <QString>

#include <memory>
#include <vector>

// How near a finished mosaic is to its reference, and how it used its pictures.
struct LikenessReport {
    bool valid = false;
    double psnr = 0;   // dB, mosaic and reference both reduced to 800 x 600 (box average), RGB
    double ssim = 0;   // mean SSIM of their luminance at that size (11 x 11 Gaussian window, sigma 1.5)
    int distinct = 0;  // pictures used
    int largestUse = 0; // blocks filled by the most used picture
    long long closeCopies = 0; // pairs of one picture within the distance, in the square, per pass
};

// Counts what one pass drew: uses per picture path, and pairs of one picture within distanceMin
// blocks of each other in any direction. Call after the pass's composition.
void countPassUses(const MosaicState &state, QHash<QString, int> &uses, long long &closeCopies);

// The size both pictures are reduced to before they are compared.
inline constexpr QSize kLikenessSize(800, 600);

// PSNR and SSIM of the mosaic against the reference (the picture itself, or its
// likenessReduction); fills the rest from the counts. The mosaic is read from whole when given,
// or drawn from its placements band by band.
LikenessReport likenessReport(const PlacementList &mosaic, const QImage *whole, const QImage &reference,
                              const QHash<QString, int> &uses, long long closeCopies, int threads);

// A picture reduced to size: each pixel of the result is the mean of the source pixels whose
// position scales into it (x * width / source width, likewise down). Bands of rows may be added
// in order, as they come.
class BoxReduction
{
public:
    BoxReduction(QSize source, QSize size);
    // 32-bit or RGB666 rows of the source; threads as MosaicState::threads.
    void addRows(const QImage &band, int firstRow, int threads = 1);
    QImage result(int threads = 1) const;

private:
    QSize source;
    QSize size;
    // Set a row of the result at a time, by the first run of source rows that falls in it (on
    // whichever thread sums that run): a row no run has started has no sums yet.
    std::unique_ptr<double[]> sums; // 3 per pixel
    std::unique_ptr<int[]> counts;
    std::vector<char> rowStarted;
};

// A likeness report whose mosaic is drawn later (decided in bands, drawn as its file is written):
// what it needs, and the mosaic's reduction as the file's bands pass (ReducingBandWriter). Made
// when asked for (result()): from that reduction when every band went by, else by drawing.
class PendingLikeness
{
public:
    PendingLikeness(std::shared_ptr<const PlacementList> mosaic, QImage reference, QHash<QString, int> uses,
                    long long closeCopies, int threads);

    // The report; the first call makes it.
    const LikenessReport &result();

    // For the writer: the bands of the whole mosaic, top to bottom.
    void startBands();
    void addBand(const QImage &band);
    void endBands(bool complete);

private:
    std::shared_ptr<const PlacementList> mosaic;
    QImage reference;
    QHash<QString, int> uses;
    long long closeCopies = 0;
    int threads = 0;
    std::unique_ptr<BoxReduction> bands;
    int rows = 0;
    bool bandsComplete = false;
    bool made = false;
    LikenessReport report;
};

// Hands every band to inner and to the pending report.
class ReducingBandWriter : public BandWriter
{
public:
    ReducingBandWriter(std::unique_ptr<BandWriter> inner, PendingLikeness &pending)
        : inner(std::move(inner)), pending(pending)
    {
    }
    EngineError open(const QString &target, const BandWriterOptions &options) override;
    EngineError writeBand(const QImage &band) override;
    EngineError finish() override;
    void abort() override;

private:
    std::unique_ptr<BandWriter> inner;
    PendingLikeness &pending;
};

// A picture reduced to kLikenessSize, as likenessReport compares it.
QImage likenessReduction(const QImage &picture, int threads);

// PSNR (dB) and mean SSIM of two pictures of one size; +inf PSNR when they are equal.
// threads as MosaicState::threads.
void pictureLikeness(const QImage &a, const QImage &b, double *psnr, double *ssim, int threads = 1);

#endif
