#include "composition.h"

#include "exportweb.h"
#include "geometry.h"
#include "matching.h"

#include <QColor>
#include <QRect>

#include <algorithm>

QImage ajustementCouleur(const MosaicState &state, QImage tile, int hueDiff, int satDiff, int valDiff)
{
    const int dH = static_cast<int>(hueDiff * static_cast<double>(state.hueFactor));
    const int dS = static_cast<int>(satDiff * static_cast<double>(state.saturationFactor));
    const int dV = static_cast<int>(valDiff * static_cast<double>(state.valueFactor));

    // A variant may still be an indexed or grey picture (one that needed no scaling); writing
    // colours into it needs a true-colour copy.
    QImage out = tile.convertToFormat(QImage::Format_ARGB32);
    for (int x = 0; x < out.width(); ++x) {
        for (int y = 0; y < out.height(); ++y) {
            const QRgb p = out.pixel(x, y);
            int h, s, v;
            QColor(qRed(p), qGreen(p), qBlue(p)).getHsv(&h, &s, &v);
            // A grey pixel enters with hue -1 and leaves with 359 (or whatever the shift makes).
            int h2 = h - dH;
            if (h2 > 360)
                h2 -= 360;
            else if (h2 < 0)
                h2 += 360;
            const int s2 = std::clamp(s - dS, 0, 255);
            const int v2 = std::clamp(v - dV, 0, 255);
            QColor adjusted;
            adjusted.setHsv(h2, s2, v2, 255);
            const QRgb rgb = adjusted.rgb();
            out.setPixel(x, y, qRgba(qRed(rgb), qGreen(rgb), qBlue(rgb), 255));
        }
    }
    return out;
}

void ecritureImgFinal(MosaicState &state, QImage *imgFinal, int numberOfBlockInALine,
                      int numberOfBlockInAColumn, ExportWeb *exportWeb, const ProgressFn &progress)
{
    if (state.numPasse < 0 || state.numPasse >= state.blocks.size())
        return;
    const int W = tileWidth(state.imgBaseSize, state.ratio);
    const int H = state.imgBaseSize;
    const int perPass = state.tileVariable ? 100 / std::max(state.nbPasse, 1) : 100;
    const long long blockCount = static_cast<long long>(numberOfBlockInALine) * numberOfBlockInAColumn;
    const QRect canvas = imgFinal ? imgFinal->rect() : QRect();

    BlockGrid &grid = state.blocks[state.numPasse];
    const int rows = std::min<int>(numberOfBlockInAColumn, grid.size());
    for (int row = 0; row < rows; ++row) {
        const int columns = std::min<int>(numberOfBlockInALine, grid[row].size());
        for (int column = 0; column < columns; ++column) {
            Block &block = grid[row][column];
            ++state.avancement;
            if (!isFilledThisPass(state, block))
                continue;
            // Matching leaves a block without a tile only when there is no variant at all.
            if (!block.hasTile() || block.tileIndex >= state.listImgBase.size()
                || block.variantIndex >= state.listImgBase.at(block.tileIndex).images.size())
                continue;
            const int left = column * (W + state.borderSize);
            const int top = row * (H + state.borderSize);
            const ImgBase &variant = state.listImgBase.at(block.tileIndex).images.at(block.variantIndex);
            if (!canvas.contains(QRect(left, top, W, H)) || variant.img.width() < W || variant.img.height() < H)
                continue;

            ++state.tilesWritten;
            if (state.tilesWritten % 10 == 0 && progress)
                progress(static_cast<int>(static_cast<long long>(state.avancement) * perPass / blockCount) + perPass * state.numPasse);
            block.placed = true;

            const QImage picture = state.color
                                       ? ajustementCouleur(state, variant.img, block.hueDiff, block.satDiff, block.valDiff)
                                       : variant.img;
            for (int x = 0; x < W; ++x)
                for (int y = 0; y < H; ++y)
                    imgFinal->setPixel(left + x, top + y, picture.pixel(x, y));

            if (state.exportWeb && exportWeb)
                exportWeb->addArea(variant.path, left, top, W, H);
        }
    }
}
