#include "likenessreport.h"

#include "drawregion.h"
#include "parallel.h"
#include "variants.h"

#include <QSet>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numeric>
#include <vector>

void countPassUses(const MosaicState &state, QHash<QString, int> &uses, long long &closeCopies)
{
    if (state.numPasse < 0 || state.numPasse >= state.blocks.size() || state.listImgBase.isEmpty())
        return;
    const BlockGrid &grid = state.blocks.at(state.numPasse);
    const BlockGrid *parents = state.numPasse > 0 ? &state.blocks.at(state.numPasse - 1) : nullptr;
    const int perTile = variantsPerTile(state.flip);
    const int d = std::max(0, state.distanceMin);
    const int rows = grid.size();
    const int columns = rows > 0 ? grid.at(0).size() : 0;
    // The picture each block of this pass drew, or -1.
    std::vector<int> shown(static_cast<size_t>(rows) * columns, -1);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns && c < grid[r].size(); ++c) {
            const Block &b = grid[r][c];
            if (!b.placed || !b.hasTile() || b.tileIndex >= state.listImgBase.size())
                continue;
            // A block whose parent was placed shows the earlier pass's tile, not its own.
            if (parents && r / 2 < parents->size() && c / 2 < parents->at(r / 2).size() && parents->at(r / 2).at(c / 2).placed)
                continue;
            const QList<ImgBase> &images = state.listImgBase.at(b.tileIndex).images;
            if (b.variantIndex >= images.size())
                continue;
            shown[static_cast<size_t>(r) * columns + c] = b.tileIndex * (1 << 24) + b.variantIndex / perTile;
            ++uses[images.at(b.variantIndex).path];
        }
    }
    if (d == 0)
        return;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            const int q = shown[static_cast<size_t>(r) * columns + c];
            if (q < 0)
                continue;
            // Each pair once: the blocks after this one in grid order within the square.
            for (int y = r; y <= std::min(rows - 1, r + d); ++y)
                for (int x = std::max(0, c - d); x <= std::min(columns - 1, c + d); ++x)
                    if ((y > r || x > c) && shown[static_cast<size_t>(y) * columns + x] == q)
                        ++closeCopies;
        }
    }
}

namespace {

// The 11-tap Gaussian (sigma 1.5), its weights summing to 1.
struct Gaussian {
    double k[11];
    Gaussian()
    {
        double total = 0;
        for (int i = 0; i < 11; ++i)
            total += k[i] = std::exp(-((i - 5) * (i - 5)) / (2 * 1.5 * 1.5));
        for (double &v : k)
            v /= total;
    }
};

} // namespace

void pictureLikeness(const QImage &first, const QImage &second, double *psnr, double *ssim, int threads)
{
    const QImage a = first.convertToFormat(QImage::Format_RGB32);
    const QImage b = second.convertToFormat(QImage::Format_RGB32);
    const int w = std::min(a.width(), b.width()), h = std::min(a.height(), b.height());
    // Rows of a few lines at a time on every thread; each value is computed as one thread would,
    // and sums are made in one order (integers, or the terms of the mean in index order), so that
    // the figures do not depend on the number of threads.
    constexpr int kLines = 16;
    const int bands = (h + kLines - 1) / kLines;
    std::vector<long long> bandSquares(static_cast<size_t>(std::max(0, bands)), 0);
    parallelFor(threads, bands, [&](int band) {
        long long squares = 0;
        for (int y = band * kLines; y < std::min(h, (band + 1) * kLines); ++y) {
            const QRgb *p = reinterpret_cast<const QRgb *>(a.constScanLine(y));
            const QRgb *q = reinterpret_cast<const QRgb *>(b.constScanLine(y));
            for (int x = 0; x < w; ++x) {
                const int dr = qRed(p[x]) - qRed(q[x]), dg = qGreen(p[x]) - qGreen(q[x]), db = qBlue(p[x]) - qBlue(q[x]);
                squares += dr * dr + dg * dg + db * db;
            }
        }
        bandSquares[static_cast<size_t>(band)] = squares;
    });
    const long long squares = std::accumulate(bandSquares.begin(), bandSquares.end(), 0LL);
    const double mse = static_cast<double>(squares) / (3.0 * std::max(1, w * h));
    if (psnr)
        *psnr = mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : std::numeric_limits<double>::infinity();
    if (!ssim)
        return;
    if (w < 11 || h < 11) {
        *ssim = mse > 0 ? 0 : 1;
        return;
    }
    // Five planes (both luminances, their squares and their product), each blurred, the window
    // kept inside the picture ("valid"): across, a row of the five at a time as the pixels are
    // read, then down, each place's term of the mean made as soon as its five values are.
    const Gaussian g;
    const int ow = w - 10, oh = h - 10;
    const size_t row = static_cast<size_t>(ow);
    // Left unset until written (on every thread): no pass of one thread over them first.
    std::unique_ptr<double[]> across(new double[5 * row * h]);
    std::unique_ptr<double[]> terms(new double[row * oh]);
    parallelFor(threads, bands, [&](int band) {
        std::vector<double> planes(5 * static_cast<size_t>(w));
        for (int y = band * kLines; y < std::min(h, (band + 1) * kLines); ++y) {
            const QRgb *p = reinterpret_cast<const QRgb *>(a.constScanLine(y));
            const QRgb *q = reinterpret_cast<const QRgb *>(b.constScanLine(y));
            for (int x = 0; x < w; ++x) {
                const double ya = 0.299 * qRed(p[x]) + 0.587 * qGreen(p[x]) + 0.114 * qBlue(p[x]);
                const double yb = 0.299 * qRed(q[x]) + 0.587 * qGreen(q[x]) + 0.114 * qBlue(q[x]);
                planes[x] = ya;
                planes[w + x] = yb;
                planes[2 * w + x] = ya * ya;
                planes[3 * w + x] = yb * yb;
                planes[4 * w + x] = ya * yb;
            }
            for (int k = 0; k < 5; ++k) {
                const double *in = planes.data() + static_cast<size_t>(k) * w;
                double *out = across.get() + (static_cast<size_t>(k) * h + y) * row;
                for (int x = 0; x < ow; ++x) {
                    double s = 0;
                    for (int i = 0; i < 11; ++i)
                        s += g.k[i] * in[x + i];
                    out[x] = s;
                }
            }
        }
    });
    const double c1 = (0.01 * 255) * (0.01 * 255), c2 = (0.03 * 255) * (0.03 * 255);
    const int outBands = (oh + kLines - 1) / kLines;
    parallelFor(threads, outBands, [&](int band) {
        for (int y = band * kLines; y < std::min(oh, (band + 1) * kLines); ++y)
            for (int x = 0; x < ow; ++x) {
                double m[5];
                for (int k = 0; k < 5; ++k) {
                    const double *in = across.get() + (static_cast<size_t>(k) * h + y) * row + x;
                    double s = 0;
                    for (int i = 0; i < 11; ++i)
                        s += g.k[i] * in[static_cast<size_t>(i) * row];
                    m[k] = s;
                }
                const double ma = m[0], mb = m[1], saa = m[2], sbb = m[3], sab = m[4];
                const double va = saa - ma * ma, vb = sbb - mb * mb, cov = sab - ma * mb;
                terms[static_cast<size_t>(y) * row + x] =
                    ((2 * ma * mb + c1) * (2 * cov + c2)) / ((ma * ma + mb * mb + c1) * (va + vb + c2));
            }
    });
    // Summed in index order.
    double total = 0;
    for (size_t i = 0, n = row * oh; i < n; ++i)
        total += terms[i];
    *ssim = total / static_cast<double>(row * oh);
}

BoxReduction::BoxReduction(QSize source, QSize size)
    : source(source), size(size), sums(new double[static_cast<size_t>(std::max(0, size.width())) * std::max(0, size.height()) * 3]),
      counts(new int[static_cast<size_t>(std::max(0, size.width())) * std::max(0, size.height())]),
      rowStarted(static_cast<size_t>(std::max(0, size.height())), 0)
{
}

void BoxReduction::addRows(const QImage &band, int firstRow, int threads)
{
    const bool words = band.format() == QImage::Format_RGB32 || band.format() == QImage::Format_ARGB32;
    const int width = band.width();
    // Source column x falls in result columns [x * width / source width, the next column's place):
    // one column when the source is wider than the result, and along a side shorter than the
    // result's every column of the result between its place and the next one's, so that none is
    // left without a source pixel. Rows likewise.
    auto place = [](int n, int sourceSide, int side) {
        return static_cast<int>(static_cast<long long>(n) * side / sourceSide);
    };
    std::vector<int> column(static_cast<size_t>(width) + 1);
    for (int x = 0; x <= width; ++x)
        column[static_cast<size_t>(x)] = place(x, source.width(), size.width());
    const bool enlarged = source.width() < size.width();
    // The band's rows, in runs that fall in one row of the result: each run is summed by one
    // thread, in row order, so the sums do not depend on the number of threads.
    struct Run {
        int first, end, to;
    };
    std::vector<Run> runs;
    for (int y = 0; y < band.height(); ++y) {
        const int from = place(firstRow + y, source.height(), size.height());
        const int until = std::max(from + 1, place(firstRow + y + 1, source.height(), size.height()));
        for (int to = std::max(0, from); to < std::min(until, size.height()); ++to) {
            if (!runs.empty() && runs.back().to == to && runs.back().end == y)
                ++runs.back().end;
            else
                runs.push_back({y, y + 1, to});
        }
    }
    parallelFor(threads, static_cast<int>(runs.size()), [&](int r) {
        const Run &run = runs[static_cast<size_t>(r)];
        // Rows of another format are converted a run at a time, never the whole band at once.
        QImage converted;
        if (!words)
            converted = QImage(band.constScanLine(run.first), width, run.end - run.first, band.bytesPerLine(), band.format())
                            .convertToFormat(QImage::Format_RGB32);
        double *sum = &sums[static_cast<size_t>(run.to) * size.width() * 3];
        int *count = &counts[static_cast<size_t>(run.to) * size.width()];
        // One run at most per row of the result in one call: its row is this thread's alone.
        if (!rowStarted[static_cast<size_t>(run.to)]) {
            std::fill(sum, sum + 3 * static_cast<size_t>(size.width()), 0.0);
            std::fill(count, count + size.width(), 0);
            rowStarted[static_cast<size_t>(run.to)] = 1;
        }
        for (int y = run.first; y < run.end; ++y) {
            const QRgb *line = reinterpret_cast<const QRgb *>(words ? band.constScanLine(y) : converted.constScanLine(y - run.first));
            for (int x = 0; x < width; ++x) {
                const int first = column[static_cast<size_t>(x)];
                const int end = enlarged ? std::max(first + 1, column[static_cast<size_t>(x) + 1]) : first + 1;
                for (int c = first; c < end; ++c) {
                    sum[3 * c] += qRed(line[x]);
                    sum[3 * c + 1] += qGreen(line[x]);
                    sum[3 * c + 2] += qBlue(line[x]);
                    ++count[c];
                }
            }
        }
    });
}

QImage likenessReduction(const QImage &picture, int threads)
{
    if (picture.isNull())
        return QImage();
    BoxReduction reduction(picture.size(), kLikenessSize);
    reduction.addRows(picture, 0, threads);
    return reduction.result(threads);
}

QImage BoxReduction::result(int threads) const
{
    QImage out(size, QImage::Format_RGB32);
    if (out.isNull())
        return out;
    uchar *bits = out.bits(); // detached here, before the rows are written on every thread
    const qsizetype stride = out.bytesPerLine();
    parallelFor(threads, size.height(), [&](int y) {
        QRgb *line = reinterpret_cast<QRgb *>(bits + y * stride);
        if (!rowStarted[static_cast<size_t>(y)]) {
            std::fill(line, line + size.width(), qRgb(0, 0, 0));
            return;
        }
        for (int x = 0; x < size.width(); ++x) {
            const size_t i = static_cast<size_t>(y) * size.width() + x;
            const int n = std::max(1, counts[i]);
            line[x] = qRgb(static_cast<int>(std::lround(sums[3 * i] / n)), static_cast<int>(std::lround(sums[3 * i + 1] / n)),
                           static_cast<int>(std::lround(sums[3 * i + 2] / n)));
        }
    });
    return out;
}

namespace {

// The report from the mosaic already reduced.
LikenessReport reportFrom(const QImage &ours, const QImage &reference, const QHash<QString, int> &uses,
                          long long closeCopies, int threads)
{
    LikenessReport report;
    if (reference.isNull())
        return report;
    const QImage theirs = reference.size() == kLikenessSize ? reference : likenessReduction(reference, threads);
    pictureLikeness(ours, theirs, &report.psnr, &report.ssim, threads);
    report.distinct = uses.size();
    for (int n : uses)
        report.largestUse = std::max(report.largestUse, n);
    report.closeCopies = closeCopies;
    report.valid = true;
    return report;
}

} // namespace

LikenessReport likenessReport(const PlacementList &mosaic, const QImage *whole, const QImage &reference,
                              const QHash<QString, int> &uses, long long closeCopies, int threads)
{
    LikenessReport report;
    if (mosaic.size.isEmpty() || reference.isNull())
        return report;
    BoxReduction ours(mosaic.size, kLikenessSize);
    if (whole && whole->size() == mosaic.size) {
        ours.addRows(*whole, 0, threads);
    } else {
        // The pictures of every tile are fetched once when they fit in kFetchOnce (most mosaics):
        // band by band, each band would take again from the index the pictures it shares with the
        // others. A larger mosaic's bands fetch their own.
        constexpr qint64 kFetchOnce = 128LL << 20;
        QSet<quint64> variants;
        qint64 bytes = 0;
        for (const Placement &p : mosaic.tiles) {
            const quint64 key = TilePixels::key(p.pass, p.dir, p.variant);
            if (!variants.contains(key)) {
                variants.insert(key);
                bytes += 4LL * p.rect.width() * p.rect.height();
            }
        }
        TilePixels all;
        if (bytes <= kFetchOnce) {
            std::vector<size_t> every(mosaic.tiles.size());
            std::iota(every.begin(), every.end(), size_t(0));
            all = fetchTilePixels(mosaic, every, threads);
        }
        constexpr int kBand = 256;
        for (int y = 0; y < mosaic.size.height(); y += kBand) {
            const QRect band(0, y, mosaic.size.width(), std::min(kBand, mosaic.size.height() - y));
            const QImage rows = drawRegion(mosaic, band, threads, &all);
            if (rows.isNull())
                return report;
            ours.addRows(rows, y, threads);
        }
    }
    return reportFrom(ours.result(threads), reference, uses, closeCopies, threads);
}

PendingLikeness::PendingLikeness(std::shared_ptr<const PlacementList> mosaic, QImage reference,
                                 QHash<QString, int> uses, long long closeCopies, int threads)
    : mosaic(std::move(mosaic)), reference(std::move(reference)), uses(std::move(uses)), closeCopies(closeCopies),
      threads(threads)
{
}

const LikenessReport &PendingLikeness::result()
{
    if (made)
        return report;
    made = true;
    if (bands && bandsComplete)
        report = reportFrom(bands->result(threads), reference, uses, closeCopies, threads);
    else if (mosaic)
        report = likenessReport(*mosaic, nullptr, reference, uses, closeCopies, threads);
    bands.reset();
    return report;
}

void PendingLikeness::startBands()
{
    bands.reset();
    bandsComplete = false;
    rows = 0;
    if (!made && mosaic && !mosaic->size.isEmpty())
        bands = std::make_unique<BoxReduction>(mosaic->size, kLikenessSize);
}

void PendingLikeness::addBand(const QImage &band)
{
    if (!bands)
        return;
    bands->addRows(band, rows, threads);
    rows += band.height();
}

void PendingLikeness::endBands(bool complete)
{
    bandsComplete = complete && bands && mosaic && rows == mosaic->size.height();
}

EngineError ReducingBandWriter::open(const QString &target, const BandWriterOptions &options)
{
    pending.startBands();
    return inner->open(target, options);
}

EngineError ReducingBandWriter::writeBand(const QImage &band)
{
    const EngineError error = inner->writeBand(band);
    if (!error.isError())
        pending.addBand(band);
    return error;
}

EngineError ReducingBandWriter::finish()
{
    const EngineError error = inner->finish();
    pending.endBands(!error.isError());
    return error;
}

void ReducingBandWriter::abort()
{
    pending.endBands(false);
    inner->abort();
}
