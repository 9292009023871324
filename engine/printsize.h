#ifndef TESRA_PRINTSIZE_H
#define TESRA_PRINTSIZE_H

#include "engineerror.h"
#include "mosaicformat.h"

#include <QString>

#include <optional>

// Sizing a mosaic for print: from a size on paper, a resolution and the size of one tile on
// paper, the tile size in pixels, the block size and the resolution tag of the file.
//
// Paper sizes have no orientation: a size's longer side goes along the reference's longer side,
// and the mosaic, which keeps the reference's proportions, fits inside the paper. The side that
// touches the paper's edge is the fitted side; the grid covers it within one tile (never less),
// and the file's resolution tag is set so that this side prints at exactly the asked length. A
// size with one side only (a width or a height) fits that side. When no whole block size gives
// that many tiles (a small reference, large blocks), the nearest count of tiles is taken.
//
// The printed tile size is the height of the largest tiles (those of the first pass in variable
// mode); their width follows from the tile ratio as it does in pixels. In variable mode the tile
// size is the largest, not above the asked one, that halves evenly over every pass (236 pixels
// over 4 passes become 232, whose eighth is 29), so that the small tiles fill their places.
//
// Pure functions: nothing here reads or writes a MosaicState.

enum class LengthUnit { Centimetre, Inch };

struct PrintSize {
    double width = 0.0;  // 0: not given (follows from the height and the reference)
    double height = 0.0; // 0: not given (follows from the width and the reference)
    LengthUnit unit = LengthUnit::Centimetre;

    bool isSet() const { return width > 0.0 || height > 0.0; }
    bool operator==(const PrintSize &o) const { return width == o.width && height == o.height && unit == o.unit; }
};

struct PrintPreset {
    const char *name; // as the window lists it and the command line accepts it
    PrintSize size;
};

// A4, A3, A2, A1, A0, 30 x 40 cm, 50 x 70 cm, 60 x 90 cm, 12 x 18 in, 18 x 24 in, 24 x 36 in.
extern const PrintPreset kPrintPresets[11];

// The resolutions offered, the accepted range and the defaults.
extern const int kPrintDpiChoices[3];
constexpr double kDefaultPrintDpi = 300.0;
constexpr double kMinPrintDpi = 50.0;
constexpr double kMaxPrintDpi = 1200.0;
constexpr double kDefaultPrintTileCm = 2.0;
// Below this a tile on paper is hard to recognise.
constexpr double kSmallPrintTileCm = 1.0;

double centimetres(double length, LengthUnit unit);
double inches(double length, LengthUnit unit);

// Reads "60x90cm", "24 x 36 in", "60cm" (a width), "x90cm" (a height), "29,7x42cm" or a preset's
// name ("A3", "60x90cm", case ignored). Units: cm, mm, in (also ", inch, inches). Nothing when the
// text is none of these or a side is not a positive finite number.
std::optional<PrintSize> parsePrintSize(const QString &text);

// "60 x 90 cm", "12 x 18 in": both sides, the shorter digits of each (at most two decimals).
QString printSizeText(double width, double height, LengthUnit unit);

struct PrintRequest {
    PrintSize size;
    double dotsPerInch = kDefaultPrintDpi;
    double tileCm = kDefaultPrintTileCm;
};

// What the mosaic is made of, apart from the print.
struct PrintGeometry {
    int refWidth = 0;
    int refHeight = 0;
    float ratio = 1.0f;
    int borderSize = 0;
    bool variable = false;
    int nbPasse = 1;
    MosaicFormat format = MosaicFormat::Jpeg;
};

struct PrintPlan {
    // Why the print cannot be made (then nothing below is set): PrintSizeInvalid,
    // PrintResolutionOutOfRange, PrintTileUnderPixel, PrintTileOverPrint, PrintOverLimit, PrintBeyondReference,
    // ReferenceSmallerThanBlock, NoReference, RatioInvalid.
    EngineError error;

    int imgBaseSize = 0; // tile height in pixels
    int blockSize = 0;
    int columns = 0;
    int rows = 0;
    long long width = 0;  // the mosaic in pixels
    long long height = 0;
    bool widthFitted = true; // the width prints at the asked length (else the height)
    double dotsPerInch = 0.0; // the resolution tag that prints the fitted side exactly
    LengthUnit unit = LengthUnit::Centimetre;
    double printedWidth = 0.0; // in unit, at dotsPerInch
    double printedHeight = 0.0;
    double tileWidthCm = 0.0; // the largest tiles on paper
    double tileHeightCm = 0.0;
    double smallestTileCm = 0.0; // the shorter side of the smallest tiles (the last pass's)
    bool smallTiles = false;     // the largest tiles' shorter side is under kSmallPrintTileCm

    bool ok() const { return !error.isError(); }
};

// None when dpi is within kMinPrintDpi..kMaxPrintDpi; otherwise PrintResolutionOutOfRange.
EngineError checkPrintResolution(double dotsPerInch);

PrintPlan planPrint(const PrintRequest &request, const PrintGeometry &geometry);

#endif
