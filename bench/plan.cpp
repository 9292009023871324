// tesra-bench-plan: the geometry of the renders the benchmark asks for, from the same automatic
// parameters tesra-render starts from, so that the harness can tell how much memory the render must
// keep (variants, grids, final image) without reaching into the render itself.
//
//   tesra-bench-plan [--mode fixed|variable] [--ratio R] REFERENCE
//
// Prints key=value lines on stdout: ref_width, ref_height, ratio, block_size, tile_size, border,
// passes, final_width, final_height, final_bytes, block_bytes, and per pass p: pass<p>_block,
// pass<p>_tile_width, pass<p>_tile_height, pass<p>_rows, pass<p>_cols (the grid the sampling
// builds).

#include "imageload.h"
#include "mosaicstate.h"
#include "parampanel.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QImage>

#include <cstdio>

namespace {

// trunc(n x ratio): the integer converted to double times the single-precision ratio.
int timesRatio(int n, float ratio)
{
    return static_cast<int>(static_cast<double>(n) * static_cast<double>(ratio));
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Prints the geometry of an automatic render."));
    parser.addHelpOption();
    const QCommandLineOption modeOpt(QStringLiteral("mode"), QStringLiteral("fixed or variable."),
                                     QStringLiteral("MODE"), QStringLiteral("fixed"));
    const QCommandLineOption ratioOpt(QStringLiteral("ratio"), QStringLiteral("Tile width / height."),
                                      QStringLiteral("R"), QStringLiteral("1"));
    parser.addOption(modeOpt);
    parser.addOption(ratioOpt);
    parser.addPositionalArgument(QStringLiteral("REFERENCE"), QStringLiteral("Reference picture."));
    parser.process(app);

    const QString mode = parser.value(modeOpt);
    bool okRatio = false;
    const float ratio = parser.value(ratioOpt).toFloat(&okRatio);
    if ((mode != "fixed" && mode != "variable") || !okRatio || ratio <= 0.0f
        || parser.positionalArguments().size() != 1) {
        std::fprintf(stderr, "%s", qPrintable(parser.helpText()));
        return 2;
    }
    const bool variable = mode == "variable";
    EngineError error;
    const QSize ref = pictureSize(parser.positionalArguments().first(), &error);
    if (!ref.isValid()) {
        std::fprintf(stderr, "tesra-bench-plan: %s\n", qPrintable(error.debugText()));
        return 1;
    }

    AutoParams p = automaticParameters(ref.width(), ref.height(), ratio, variable);
    const int passes = variable ? p.nbPasse : 1;
    if (variable)
        p.blockSize = launchBlockSize(p.blockSize, p.nbPasse, ratio);
    if (p.blockSize < 1 || timesRatio(p.blockSize, ratio) < 1) {
        std::fprintf(stderr, "tesra-bench-plan: block size %d is unusable\n", p.blockSize);
        return 1;
    }

    // The driver's block counts for pass 0 (later passes double them) give the final image's size.
    const int across = static_cast<int>(ref.width() / (static_cast<double>(p.blockSize) * static_cast<double>(ratio)));
    const int down = ref.height() / p.blockSize;
    const int finalWidth = (timesRatio(p.imgBaseSize, ratio) + p.borderSize) * across;
    const int finalHeight = (p.imgBaseSize + p.borderSize) * down;
    const qint64 finalBytes = qint64((finalWidth * 24 + 31) / 32) * 4 * finalHeight; // 24-bit RGB666 rows

    std::printf("ref_width=%d\nref_height=%d\nratio=%.7g\nblock_size=%d\ntile_size=%d\nborder=%d\npasses=%d\n",
                ref.width(), ref.height(), double(ratio), p.blockSize, p.imgBaseSize, p.borderSize, passes);
    std::printf("final_width=%d\nfinal_height=%d\nfinal_bytes=%lld\nblock_bytes=%zu\n", finalWidth, finalHeight,
                static_cast<long long>(finalBytes), sizeof(Block));
    int block = p.blockSize, tile = p.imgBaseSize;
    for (int pass = 0; pass < passes; ++pass) {
        const int rows = block > 0 ? ref.height() / block : 0;
        const int cols = block > 0 ? static_cast<int>(ref.width() / (static_cast<double>(block) * static_cast<double>(ratio))) : 0;
        std::printf("pass%d_block=%d\npass%d_tile_width=%d\npass%d_tile_height=%d\npass%d_rows=%d\npass%d_cols=%d\n",
                    pass, block, pass, timesRatio(tile, ratio), pass, tile, pass, rows, pass, cols);
        block /= 2;
        tile /= 2;
    }
    return 0;
}
