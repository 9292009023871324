// tesra-bench-likeness [--quality Q] MOSAIC REFERENCE: the likeness report's PSNR and SSIM of a
// mosaic file against its reference (both reduced to 800 x 600 by box averaging, as tesra-render's
// likeness line measures them), and the same after the toolkit's smooth scaling, for comparison
// with figures measured that way. With --quality the mosaic is first written to memory as a JPEG
// of that quality and read back, so that a lossless mosaic of another program is measured as
// tesra-render writes its own (quality 90 by default).
//
// tesra-bench-likeness --uses [--method classic|likeness] [--color 0..3] [--orientation
// none|mirror|all] [--no-refine] REFERENCE TILE_DIR: the render of the benchmark's grid (blocks
// 32, tiles 50, border 0, distance 5) in this process, then the report for either method: PSNR,
// SSIM, pictures used, the largest use and the pairs of one picture within 5 blocks in any
// direction (tesra-render prints that line for the likeness method only).
//
// tesra-bench-likeness --limits REFERENCE TILE_DIR N: the likeness method at that grid with all
// orientations and at most N uses per picture, met by the flow (refined), by the plain scan refined
// and by the plain scan alone (greedy: a picture stops being a candidate once used up); then the
// flow at distance 0, the best any choice within the limit can do when the distance rule is left
// out, which no mosaic that keeps the rule can pass.
#include "benchgrid.h"
#include "driver.h"
#include "imageload.h"
#include "likenessreport.h"
#include "parampanel.h"
#include "tilelibrary.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QStringList>

#include <cstdio>

namespace {

void printReport(const char *label, const LikenessReport &q, qint64 ms)
{
    std::printf("%s: PSNR %.2f dB, SSIM %.3f, %d pictures, at most %d uses, %lld close copies, %lld ms\n", label,
                q.psnr, q.ssim, q.distinct, q.largestUse, q.closeCopies, static_cast<long long>(ms));
}

int limits(const QString &reference, const QString &tiles, int maxUses)
{
    const char *names[] = {"flow", "scan", "greedy scan", "bound (flow, no distance rule)"};
    for (int run = 0; run < 4; ++run) {
        const bool byScan = run == 1 || run == 2;
        MosaicState state;
        if (!benchState(state, reference))
            return 1;
        state.distanceMin = run == 3 ? 0 : 5;
        state.flip = 2;
        state.method = MatchMethod::Likeness;
        state.maxUses = maxUses;
        state.limitsByScan = byScan;
        state.refine = run != 2;
        if (!analyseBaseDir(state, QDir(tiles), {}))
            return 1;
        QElapsedTimer timer;
        timer.start();
        const RenderReport report = calculMoz(state, nullptr, {});
        if (!report.ok) {
            std::fprintf(stderr, "render failed: %s\n", qPrintable(report.error.debugText()));
            return 1;
        }
        printReport(names[run], report.quality, timer.elapsed());
    }
    return 0;
}

int uses(QStringList args)
{
    MosaicState state;
    int colour = 2;
    QStringList positional;
    while (!args.isEmpty()) {
        const QString a = args.takeFirst();
        const QString value = a.startsWith(QLatin1String("--")) && a != QLatin1String("--no-refine") && !args.isEmpty()
                                  ? args.takeFirst()
                                  : QString();
        if (a == QLatin1String("--method") && (value == QLatin1String("classic") || value == QLatin1String("likeness")))
            state.method = value == QLatin1String("likeness") ? MatchMethod::Likeness : MatchMethod::Classic;
        else if (a == QLatin1String("--color") && value.size() == 1 && value[0] >= QLatin1Char('0') && value[0] <= QLatin1Char('3'))
            colour = value.toInt();
        else if (a == QLatin1String("--orientation") && QStringList{"none", "mirror", "all"}.contains(value))
            state.flip = QStringList{"none", "mirror", "all"}.indexOf(value);
        else if (a == QLatin1String("--no-refine"))
            state.refine = false;
        else if (!a.startsWith(QLatin1String("--")))
            positional.append(a);
        else {
            std::fprintf(stderr, "tesra-bench-likeness --uses: unknown or bad option %s %s\n", qPrintable(a),
                         qPrintable(value));
            return 2;
        }
    }
    if (positional.size() != 2) {
        std::fprintf(stderr, "usage: tesra-bench-likeness --uses [options] REFERENCE TILE_DIR\n");
        return 2;
    }
    applyColorLevel(state, kColorLevels[colour]);
    if (!benchState(state, positional[0])) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(positional[0]));
        return 1;
    }
    if (!analyseBaseDir(state, QDir(positional[1]), {}))
        return 1;
    QElapsedTimer timer;
    timer.start();
    RenderReport report = calculMoz(state, nullptr, {});
    const qint64 ms = timer.elapsed();
    if (!report.ok) {
        std::fprintf(stderr, "render failed: %s\n", qPrintable(report.error.debugText()));
        return 1;
    }
    if (!report.quality.valid) {
        // The classic method reports nothing: count its one pass the way the likeness render does.
        QHash<QString, int> counts;
        long long close = 0;
        for (int pass = 0; pass < state.blocks.size(); ++pass) {
            state.numPasse = pass;
            countPassUses(state, counts, close);
        }
        report.quality = likenessReport(*report.placements, &state.imgFinal, loadPicture(state.pathRef), counts, close,
                                        state.threads);
    }
    printReport(state.method == MatchMethod::Likeness ? "likeness" : "classic", report.quality, ms);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.size() == 4 && args[0] == QLatin1String("--limits"))
        return limits(args[1], args[2], args[3].toInt());
    if (!args.isEmpty() && args[0] == QLatin1String("--uses"))
        return uses(args.mid(1));
    int quality = -1;
    if (args.size() == 4 && args[0] == QLatin1String("--quality")) {
        quality = args[1].toInt();
        args = args.mid(2);
    }
    if (args.size() != 2 || (quality != -1 && (quality < 1 || quality > 100))) {
        std::fprintf(stderr, "usage: tesra-bench-likeness [--quality 1..100] MOSAIC REFERENCE\n"
                             "       tesra-bench-likeness --uses [--method M] [--color N] [--orientation O] [--no-refine] REFERENCE TILE_DIR\n"
                             "       tesra-bench-likeness --limits REFERENCE TILE_DIR N\n");
        return 2;
    }
    QImageReader::setAllocationLimit(0);
    QImage mosaic(args[0]);
    const QImage reference(args[1]);
    if (mosaic.isNull() || reference.isNull()) {
        std::fprintf(stderr, "cannot read the pictures\n");
        return 1;
    }
    if (quality > 0) {
        QBuffer buffer;
        buffer.open(QIODevice::ReadWrite);
        QImageWriter writer(&buffer, "jpeg");
        writer.setQuality(quality);
        if (!writer.write(mosaic) || !mosaic.loadFromData(buffer.data(), "jpeg")) {
            std::fprintf(stderr, "cannot write the mosaic as a JPEG file in memory\n");
            return 1;
        }
    }
    const QSize size(800, 600);
    BoxReduction a(mosaic.size(), size), b(reference.size(), size);
    a.addRows(mosaic, 0);
    b.addRows(reference, 0);
    double psnr = 0, ssim = 0;
    pictureLikeness(a.result(), b.result(), &psnr, &ssim);
    double smoothPsnr = 0, smoothSsim = 0;
    pictureLikeness(mosaic.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation),
                    reference.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), &smoothPsnr, &smoothSsim);
    std::printf("box: PSNR %.2f dB SSIM %.3f   smooth: PSNR %.2f dB SSIM %.3f\n", psnr, ssim, smoothPsnr, smoothSsim);
    return 0;
}
