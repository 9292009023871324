// tesra-bench-natural REFERENCE TILE_DIR [ORIENTATION] [PULL]: whether the likeness method keeps its
// tiles natural. Renders the benchmark grid (100 x 75 blocks of the 3200 x 2400 reference: blocks
// 32, tiles 50, border 0, distance 5; orientations "all" by default, pull 0.5), then draws every
// tile twice, as the mosaic shows it and without its colour pull, and compares the two: mean SSIM
// on luminance per tile, the share of tiles under 0.95, the mean pull per channel and the share of
// pixels the pull pushed past 0 or 255. By hand only; the figures go in bench/README.md.
#include "benchgrid.h"
#include "drawregion.h"
#include "driver.h"
#include "imageload.h"
#include "likenessreport.h"
#include "tilelibrary.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 3 || argc > 5) {
        std::fprintf(stderr, "usage: tesra-bench-natural REFERENCE TILE_DIR [all|none] [PULL]\n");
        return 2;
    }
    MosaicState state;
    if (!benchState(state, QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "cannot read the reference\n");
        return 1;
    }
    state.flip = argc > 3 && QLatin1String(argv[3]) == QLatin1String("none") ? 0 : 2;
    state.method = MatchMethod::Likeness;
    state.pull = argc > 4 ? std::strtof(argv[4], nullptr) : 0.5f;
    if (!analyseBaseDir(state, QDir(QString::fromLocal8Bit(argv[2])), {}))
        return 1;
    const RenderReport report = calculMoz(state, nullptr, {});
    if (!report.ok || !report.placements) {
        std::fprintf(stderr, "render failed: %s\n", qPrintable(report.error.debugText()));
        return 1;
    }
    const PlacementList &shown = *report.placements;
    PlacementList plain = shown;
    for (Placement &p : plain.tiles)
        std::fill(std::begin(p.shift), std::end(p.shift), 0);

    std::vector<size_t> all(shown.tiles.size());
    for (size_t t = 0; t < all.size(); ++t)
        all[t] = t;
    const TilePixels pixels = fetchTilePixels(shown, all, state.threads);

    double ssimSum = 0, pullSum[3] = {0, 0, 0};
    long long below = 0, clipped = 0, pixelsSeen = 0;
    int tiles = 0;
    for (size_t t = 0; t < shown.tiles.size(); ++t) {
        const Placement &p = shown.tiles[t];
        QImage a(p.rect.size(), QImage::Format_RGB32), b(p.rect.size(), QImage::Format_RGB32);
        a.fill(Qt::black);
        b.fill(Qt::black);
        drawTiles(shown, pixels, {t}, a, p.rect.topLeft(), 1);
        drawTiles(plain, pixels, {t}, b, p.rect.topLeft(), 1);
        double psnr = 0, ssim = 0;
        pictureLikeness(a, b, &psnr, &ssim);
        if (std::isinf(psnr))
            ssim = 1.0;
        ssimSum += ssim;
        below += ssim < 0.95 ? 1 : 0;
        for (int k = 0; k < 3; ++k)
            pullSum[k] += std::abs(p.shift[k]);
        // Pixels where a channel moved by less than the pull: the pull met 0 or 255 there.
        for (int y = 0; y < a.height(); ++y) {
            const QRgb *la = reinterpret_cast<const QRgb *>(a.constScanLine(y));
            const QRgb *lb = reinterpret_cast<const QRgb *>(b.constScanLine(y));
            for (int x = 0; x < a.width(); ++x) {
                const int moved[3] = {qRed(la[x]) - qRed(lb[x]), qGreen(la[x]) - qGreen(lb[x]), qBlue(la[x]) - qBlue(lb[x])};
                bool cut = false;
                for (int k = 0; k < 3; ++k)
                    cut = cut || moved[k] != p.shift[k];
                clipped += cut ? 1 : 0;
                ++pixelsSeen;
            }
        }
        ++tiles;
    }
    if (tiles == 0) {
        std::fprintf(stderr, "no tile drawn\n");
        return 1;
    }
    std::printf("%d tiles: mean SSIM against the unpulled tile %.4f, %.2f %% under 0.95; mean pull |R| %.1f |G| %.1f "
                "|B| %.1f; %.2f %% of pixels met 0 or 255\n",
                tiles, ssimSum / tiles, 100.0 * static_cast<double>(below) / tiles, pullSum[0] / tiles,
                pullSum[1] / tiles, pullSum[2] / tiles, 100.0 * static_cast<double>(clipped) / static_cast<double>(pixelsSeen));
    return 0;
}
