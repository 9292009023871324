// tesra-bench-likeness MOSAIC REFERENCE: the likeness report's PSNR and SSIM of a mosaic file
// against its reference (both reduced to 800 x 600 by box averaging, as tesra-render's likeness
// line measures them), and the same after the toolkit's smooth scaling, for comparison with
// figures measured that way.
//
// tesra-bench-likeness --limits REFERENCE TILE_DIR N: the likeness method at 100 x 75 blocks of the
// 3200 x 2400 benchmark reference (blocks 32, tiles 50, border 0, distance 5, all orientations)
// with at most N uses per picture, met by the flow (refined), by the plain scan refined and by the
// plain scan alone (greedy: a picture stops being a candidate once used up); then the flow at
// distance 0, the best any choice within the limit can do when the distance rule is left out,
// which no mosaic that keeps the rule can pass.
#include "driver.h"
#include "imageload.h"
#include "likenessreport.h"
#include "tilelibrary.h"

#include <QDir>
#include <QElapsedTimer>

#include <QCoreApplication>
#include <QImage>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc == 5 && QLatin1String(argv[1]) == QLatin1String("--limits")) {
        const char *names[] = {"flow", "scan", "greedy scan", "bound (flow, no distance rule)"};
        for (int run = 0; run < 4; ++run) {
            const bool byScan = run == 1 || run == 2;
            MosaicState state;
            state.pathRef = QString::fromLocal8Bit(argv[2]);
            const QSize size = loadPicture(state.pathRef).size();
            state.refWidth = size.width();
            state.refHeight = size.height();
            state.ratio = 1.0f;
            state.blockSize = 32;
            state.imgBaseSize = 50;
            state.borderSize = 0;
            state.distanceMin = run == 3 ? 0 : 5;
            state.flip = 2;
            state.method = MatchMethod::Likeness;
            state.maxUses = QString::fromLocal8Bit(argv[4]).toInt();
            state.limitsByScan = byScan;
            state.refine = run != 2;
            if (!analyseBaseDir(state, QDir(QString::fromLocal8Bit(argv[3])), {}))
                return 1;
            QElapsedTimer timer;
            timer.start();
            const RenderReport report = calculMoz(state, nullptr, {});
            if (!report.ok) {
                std::fprintf(stderr, "render failed: %s\n", qPrintable(report.error.debugText()));
                return 1;
            }
            const LikenessReport &q = report.quality;
            std::printf("%s: PSNR %.2f dB, SSIM %.3f, %d pictures, at most %d uses, %lld close copies, %lld ms\n",
                        names[run], q.psnr, q.ssim, q.distinct, q.largestUse, q.closeCopies,
                        static_cast<long long>(timer.elapsed()));
        }
        return 0;
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: tesra-bench-likeness MOSAIC REFERENCE\n");
        return 2;
    }
    const QImage mosaic(QString::fromLocal8Bit(argv[1]));
    const QImage reference(QString::fromLocal8Bit(argv[2]));
    if (mosaic.isNull() || reference.isNull()) {
        std::fprintf(stderr, "cannot read the pictures\n");
        return 1;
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
