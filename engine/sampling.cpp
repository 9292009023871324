/*
 * Averages the reference's colours over a 4 x 4 grid of cells in each block. The first overload
 * decodes the picture and hands it, with any loading error, to the second, which checks it against
 * the state, converts its pixels to 32 bits and fills the rows of blocks in parallel. The finished
 * grid is appended to state.blocks as the last step, so a failure or a cancel leaves the earlier
 * grids as they were.
 */
#include "sampling.h"

#include "cancel.h"
#include "geometry.h"
#include "imageload.h"
#include "parallel.h"
#include "picturescale.h"

namespace {

bool fail(EngineError *error, EngineError why)
{
    if (error)
        *error = std::move(why);
    return false;
}

} // namespace

bool echantiollonageRef(MosaicState &state, EngineError *error)
{
    EngineError why;
    QImage ref = loadPicture(state.pathRef, &why);
    return echantiollonageRef(state, std::move(ref), why, error);
}

bool echantiollonageRef(MosaicState &state, QImage ref, const EngineError &why, EngineError *error)
{
    if (ref.isNull()) {
        if (why.kind == EngineError::Kind::PictureMissing)
            return fail(error, EngineError(EngineError::Kind::ReferenceMissing, {state.pathRef}));
        return fail(error, EngineError(EngineError::Kind::ReferenceUnreadable, {state.pathRef, why.arg(1)}));
    }
    // The grid is sized from refWidth and refHeight while the pixels are read from ref, so the two
    // must agree.
    if (ref.width() != state.refWidth || ref.height() != state.refHeight) {
        return fail(error, EngineError(EngineError::Kind::ReferenceChanged,
                                       {state.pathRef, QString::number(state.refWidth), QString::number(state.refHeight),
                                        QString::number(ref.width()), QString::number(ref.height())}));
    }

    const double bw = blockWidth(state.blockSize, state.ratio);
    // Rounded down: a block 50 pixels wide gets cells of 12, which cover 48, and its last 2
    // columns are not sampled.
    const int cw = static_cast<int>(0.25 * bw);
    const int ch = state.blockSize / 4;
    // This also keeps area, the divisor of the means, above zero.
    if (cw < 1 || ch < 1) {
        return fail(error, EngineError(EngineError::Kind::BlocksTooSmall,
                                       {QString::number(state.blockSize), QString::number(bw),
                                        QString::number(state.numPasse + 1)}));
    }
    const int area = cw * ch;
    // Only whole blocks count: 1000 pixels at a block width of 30 give 33 columns and leave the
    // last 10 pixels out.
    const int columns = static_cast<int>(state.refWidth / bw);
    const int rows = state.refHeight / state.blockSize;

    // Non-premultiplied, so that a transparent pixel keeps its colour; alpha is never read. A
    // decoded JPEG is RGB32, whose colour bits are already those of its ARGB32 form: no copy.
    if (ref.format() != QImage::Format_RGB32)
        ref = convertedTo(ref, QImage::Format_ARGB32);

    // Rows of blocks are independent: each is filled in parallel into its own slot.
    BlockGrid grid(rows);
    QList<Block> *lines = grid.data(); // detached here, before the workers write their rows
    parallelFor(state.threads, rows, [&](int r) {
        if (CancelToken::cancelled(state.cancel))
            return;
        QList<Block> line(columns);
        const int y0 = r * state.blockSize;
        for (int c = 0; c < columns; ++c) {
            // Computed from the column's index rather than by adding rounded widths, so the error
            // does not build up: size 50 at ratio 0.75 starts blocks at 0, 37, 75, 112.
            const int x0 = static_cast<int>(static_cast<double>(c * state.blockSize) * static_cast<double>(state.ratio));
            Block &block = line[c];
            for (int i = 0; i < 4; ++i) {
                for (int j = 0; j < 4; ++j) {
                    const int left = x0 + i * cw;
                    const int top = y0 + j * ch;
                    // 64 bits, since a sum of 255s passes the int range beyond about 8.4 million
                    // pixels in a cell.
                    long long red = 0;
                    long long green = 0;
                    long long blue = 0;
                    for (int y = top; y < top + ch; ++y) {
                        const QRgb *pixels = reinterpret_cast<const QRgb *>(ref.constScanLine(y));
                        for (int x = left; x < left + cw; ++x) {
                            red += qRed(pixels[x]);
                            green += qGreen(pixels[x]);
                            blue += qBlue(pixels[x]);
                        }
                    }
                    // i runs across and j down, so the cells are stored column by column: column
                    // 1, row 2 is index 6.
                    block.mean[0][4 * i + j] = static_cast<int>(red / area);
                    block.mean[1][4 * i + j] = static_cast<int>(green / area);
                    block.mean[2][4 * i + j] = static_cast<int>(blue / area);
                }
            }
        }
        lines[r] = line;
    });
    // Rows skipped after a cancel are still empty, so the grid is dropped here.
    if (CancelToken::cancelled(state.cancel))
        return fail(error, EngineError(EngineError::Kind::Cancelled));
    state.blocks.append(grid);
    return true;
}
