#include "printsize.h"

#include "geometry.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace {

using Kind = EngineError::Kind;

constexpr double kCmPerInch = 2.54;

QString number(double value)
{
    // At most two decimals, no trailing zeros: 29.7, 60, 0.25.
    QString text = QString::number(std::round(value * 100.0) / 100.0, 'f', 2);
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

double toDouble(QString text, bool *ok)
{
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    const double value = text.toDouble(ok);
    *ok = *ok && std::isfinite(value) && value > 0.0;
    return value;
}

// Smallest block height whose width (height x ratio) is at least 4 pixels, and at least 4.
int smallestBlockFor(float ratio)
{
    return std::max(4, static_cast<int>(std::ceil(4.0f / ratio)));
}

// In variable mode every pass halves the tiles, and a tile of a later pass must fill exactly its
// share of the first pass's tile, or lines of background show between them: the largest size not
// above pixels whose height and width halve evenly over all passes. When there is none above half
// of pixels (a few pixels, an odd ratio), pixels as they are.
int halvingTileSize(int pixels, float ratio, int passes)
{
    if (passes <= 1)
        return pixels;
    const int shift = std::min(passes - 1, 20);
    for (int size = pixels; size > 0 && size * 2 > pixels; --size) {
        bool even = true;
        for (int k = 1; k <= shift && even; ++k) {
            const int part = size >> k;
            even = part > 0 && (part << k) == size
                   && static_cast<long long>(tileWidth(part, ratio)) << k == tileWidth(size, ratio);
        }
        if (even)
            return size;
    }
    return pixels;
}

} // namespace

const PrintPreset kPrintPresets[11] = {
    {"A4", {21.0, 29.7, LengthUnit::Centimetre}},
    {"A3", {29.7, 42.0, LengthUnit::Centimetre}},
    {"A2", {42.0, 59.4, LengthUnit::Centimetre}},
    {"A1", {59.4, 84.1, LengthUnit::Centimetre}},
    {"A0", {84.1, 118.9, LengthUnit::Centimetre}},
    {"30x40cm", {30.0, 40.0, LengthUnit::Centimetre}},
    {"50x70cm", {50.0, 70.0, LengthUnit::Centimetre}},
    {"60x90cm", {60.0, 90.0, LengthUnit::Centimetre}},
    {"12x18in", {12.0, 18.0, LengthUnit::Inch}},
    {"18x24in", {18.0, 24.0, LengthUnit::Inch}},
    {"24x36in", {24.0, 36.0, LengthUnit::Inch}},
};

const int kPrintDpiChoices[3] = {150, 200, 300};

double centimetres(double length, LengthUnit unit)
{
    return unit == LengthUnit::Inch ? length * kCmPerInch : length;
}

double inches(double length, LengthUnit unit)
{
    return unit == LengthUnit::Inch ? length : length / kCmPerInch;
}

std::optional<PrintSize> parsePrintSize(const QString &text)
{
    const QString clean = text.trimmed();
    for (const PrintPreset &preset : kPrintPresets) {
        if (clean.compare(QLatin1String(preset.name), Qt::CaseInsensitive) == 0)
            return preset.size;
    }
    static const QRegularExpression form(
        QStringLiteral("^\\s*([0-9]+(?:[.,][0-9]*)?)?\\s*(?:[x×]\\s*([0-9]+(?:[.,][0-9]*)?))?\\s*"
                       "(cm|mm|in|inch|inches|\")\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = form.match(clean);
    if (!match.hasMatch())
        return std::nullopt;
    const QString first = match.captured(1);
    const QString second = match.captured(2);
    // "60x" or "x" alone: the separator needs a side after it, and at least one side is given.
    if (first.isEmpty() && second.isEmpty())
        return std::nullopt;
    if (clean.contains(QRegularExpression(QStringLiteral("[x×]"), QRegularExpression::CaseInsensitiveOption))
        && second.isEmpty())
        return std::nullopt;
    PrintSize size;
    const QString unit = match.captured(3).toLower();
    double scale = 1.0;
    if (unit == QLatin1String("mm"))
        scale = 0.1;
    else if (unit != QLatin1String("cm"))
        size.unit = LengthUnit::Inch;
    bool ok = true;
    if (!first.isEmpty()) {
        size.width = toDouble(first, &ok) * scale;
        if (!ok)
            return std::nullopt;
    }
    if (!second.isEmpty()) {
        size.height = toDouble(second, &ok) * scale;
        if (!ok)
            return std::nullopt;
    }
    return size;
}

QString printSizeText(double width, double height, LengthUnit unit)
{
    return number(width) + QStringLiteral(" x ") + number(height)
           + (unit == LengthUnit::Inch ? QStringLiteral(" in") : QStringLiteral(" cm"));
}

EngineError checkPrintResolution(double dotsPerInch)
{
    if (std::isfinite(dotsPerInch) && dotsPerInch >= kMinPrintDpi && dotsPerInch <= kMaxPrintDpi)
        return EngineError();
    return EngineError(Kind::PrintResolutionOutOfRange,
                       {number(dotsPerInch), number(kMinPrintDpi), number(kMaxPrintDpi)});
}

PrintPlan planPrint(const PrintRequest &request, const PrintGeometry &g)
{
    PrintPlan plan;
    plan.unit = request.size.unit;
    auto refuse = [&plan](EngineError error) {
        PrintPlan refused;
        refused.unit = plan.unit;
        refused.error = std::move(error);
        return refused;
    };

    const PrintSize &size = request.size;
    const bool widthGiven = size.width > 0.0;
    const bool heightGiven = size.height > 0.0;
    if (!std::isfinite(size.width) || !std::isfinite(size.height) || size.width < 0.0 || size.height < 0.0
        || (!widthGiven && !heightGiven))
        return refuse(EngineError(Kind::PrintSizeInvalid, {printSizeText(size.width, size.height, size.unit)}));
    if (EngineError why = checkPrintResolution(request.dotsPerInch); why.isError())
        return refuse(why);
    if (!(g.ratio > 0.0f) || !std::isfinite(g.ratio))
        return refuse(EngineError(Kind::RatioInvalid, {QString::number(g.ratio)}));
    if (g.refWidth < 1 || g.refHeight < 1)
        return refuse(EngineError(Kind::NoReference, {QString::number(g.refWidth), QString::number(g.refHeight)}));
    if (!(request.tileCm > 0.0) || !std::isfinite(request.tileCm))
        return refuse(EngineError(Kind::PrintTileUnderPixel, {number(request.tileCm), number(request.dotsPerInch)}));

    // The side that touches the paper, and its length.
    const double refAspect = double(g.refWidth) / double(g.refHeight);
    bool widthFitted = widthGiven;
    double fitted = widthGiven ? size.width : size.height;
    if (widthGiven && heightGiven) {
        const bool landscape = g.refWidth >= g.refHeight;
        const double longSide = std::max(size.width, size.height);
        const double shortSide = std::min(size.width, size.height);
        const double paperWidth = landscape ? longSide : shortSide;
        const double paperHeight = landscape ? shortSide : longSide;
        widthFitted = refAspect >= paperWidth / paperHeight;
        fitted = widthFitted ? paperWidth : paperHeight;
    }
    // The whole print as asked, for the messages: the free side follows the reference.
    const double askedWidth = widthFitted ? fitted : fitted * refAspect;
    const double askedHeight = widthFitted ? fitted / refAspect : fitted;
    const QString askedText = printSizeText(askedWidth, askedHeight, size.unit);

    const double dpi = request.dotsPerInch;
    const double tilePixels = inches(request.tileCm, LengthUnit::Centimetre) * dpi;
    // A hair above the exact product, so that 2.54 cm at 300 dpi is 300 pixels, not 299.
    if (!(tilePixels + 1e-9 >= 1.0))
        return refuse(EngineError(Kind::PrintTileUnderPixel, {number(request.tileCm), number(dpi)}));
    // A tile longer than the fitted side would print beyond the paper by more than the paper
    // itself: a mosaic of one tile, each tile a picture of many megapixels.
    {
        const double tileAlongCm = widthFitted ? request.tileCm * double(g.ratio) : request.tileCm;
        if (tileAlongCm > centimetres(fitted, size.unit) * (1.0 + 1e-9))
            return refuse(EngineError(Kind::PrintTileOverPrint, {number(request.tileCm), askedText}));
    }
    const long long limit = maxMosaicSide(g.format);
    const double wantedPixels = inches(fitted, size.unit) * dpi;
    {
        const double estimateWidth = widthFitted ? wantedPixels : wantedPixels * refAspect;
        const double estimateHeight = widthFitted ? wantedPixels / refAspect : wantedPixels;
        if (estimateWidth > double(limit) || estimateHeight > double(limit) || tilePixels > double(limit))
            return refuse(EngineError(Kind::PrintOverLimit,
                                      {askedText, number(dpi), QString::number(std::llround(estimateWidth)),
                                       QString::number(std::llround(estimateHeight)), QString::number(limit)}));
    }
    const int passes = g.variable ? std::max(1, g.nbPasse) : 1;
    const int imgBaseSize = halvingTileSize(static_cast<int>(tilePixels + 1e-9), g.ratio, passes);
    const long long pitchWidth = static_cast<long long>(tileWidth(imgBaseSize, g.ratio)) + std::max(0, g.borderSize);
    const long long pitchHeight = static_cast<long long>(imgBaseSize) + std::max(0, g.borderSize);
    if (pitchWidth < 1)
        return refuse(EngineError(Kind::PrintTileUnderPixel, {number(request.tileCm), number(dpi)}));
    const long long pitch = widthFitted ? pitchWidth : pitchHeight;
    const long long needed = std::max<long long>(1, static_cast<long long>(std::ceil(wantedPixels / double(pitch) - 1e-9)));

    // Blocks: at least 4 pixels each way (over every pass in variable mode, even there), and at
    // least one of them across and down the reference.
    int smallest = smallestBlockFor(g.ratio);
    for (int i = 1; i < passes && smallest < (1 << 24); ++i)
        smallest *= 2;
    const int largest = std::min(g.refHeight, truncatedWidth(g.refWidth / double(g.ratio)));
    auto across = [&](int block) { return blocksInALine(g.refWidth, block, g.ratio); };
    auto down = [&](int block) { return blocksInAColumn(g.refHeight, block); };
    auto count = [&](int block) -> long long { return widthFitted ? across(block) : down(block); };
    auto usable = [&](int block) { return across(block) >= 1 && down(block) >= 1 && (!g.variable || block % 2 == 0); };
    int first = smallest;
    while (first <= largest && !usable(first))
        ++first;
    if (first > largest) {
        return refuse(EngineError(Kind::ReferenceSmallerThanBlock,
                                  {QString::number(g.refWidth), QString::number(g.refHeight),
                                   QString::number(blockWidth(smallest, g.ratio)), QString::number(smallest)}));
    }
    if (count(first) < needed)
        return refuse(EngineError(Kind::PrintBeyondReference,
                                  {askedText, QString::number(needed), QString::number(count(first)),
                                   QString::number(g.refWidth), QString::number(g.refHeight)}));
    // The largest block that gives exactly the tiles needed (the counts only fall as blocks
    // grow). A small reference may skip that count: then the nearest count on either side, the
    // resolution tag still printing the side at its length.
    int above = first; // the largest block with more tiles than needed, or exactly as many
    int below = 0;     // the smallest block with fewer
    for (int b = first + 1; b <= largest; ++b) {
        if (!usable(b))
            continue;
        if (count(b) < needed) {
            below = b;
            break;
        }
        above = b;
    }
    int block = above;
    if (count(above) != needed && below > 0) {
        const double exact = wantedPixels / double(pitch);
        if (exact - double(count(below)) < double(count(above)) - exact)
            block = below;
    }

    plan.imgBaseSize = imgBaseSize;
    plan.blockSize = block;
    plan.columns = across(block);
    plan.rows = down(block);
    plan.width = pitchWidth * plan.columns;
    plan.height = pitchHeight * plan.rows;
    if (plan.width > limit || plan.height > limit)
        return refuse(EngineError(Kind::PrintOverLimit,
                                  {askedText, number(dpi), QString::number(plan.width),
                                   QString::number(plan.height), QString::number(limit)}));
    plan.widthFitted = widthFitted;
    plan.dotsPerInch = double(widthFitted ? plan.width : plan.height) / inches(fitted, size.unit);
    const double perInch = plan.dotsPerInch;
    const double lengthPerPixel = (size.unit == LengthUnit::Inch ? 1.0 : kCmPerInch) / perInch;
    plan.printedWidth = widthFitted ? fitted : double(plan.width) * lengthPerPixel;
    plan.printedHeight = widthFitted ? double(plan.height) * lengthPerPixel : fitted;
    plan.tileWidthCm = tileWidth(imgBaseSize, g.ratio) * kCmPerInch / perInch;
    plan.tileHeightCm = imgBaseSize * kCmPerInch / perInch;
    int last = imgBaseSize;
    for (int i = 1; i < passes; ++i)
        last /= 2;
    plan.smallestTileCm = std::min(tileWidth(last, g.ratio), last) * kCmPerInch / perInch;
    plan.smallTiles = std::min(plan.tileWidthCm, plan.tileHeightCm) < kSmallPrintTileCm;
    return plan;
}
