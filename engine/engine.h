#ifndef TESRA_ENGINE_H
#define TESRA_ENGINE_H

// The mosaic engine: everything a render needs, without widgets, network or settings files.
//
// Principles shared by every function below; each header only documents what differs.
//
// State. Every phase takes the MosaicState it works on as its first argument and reads and writes
// its fields directly; the engine keeps nothing of its own between calls. The caller fills the
// parameters (and the site address the page names) before a render; the engine never reads a
// settings file.
//
// Pixel formats. Pictures are decoded by loadPicture, EXIF orientation applied. The reference is
// sampled from its 32-bit ARGB conversion through scan lines; tile variants are read as
// QImage::pixel reads them (straight from the scan lines for the 32-bit formats, where that is
// the same value), so any decoded format works. Alpha is ignored everywhere: every colour is taken
// as opaque. The final image is QImage::Format_RGB666 (six bits per channel), filled black before
// the first tile so that the border strips between tiles have a defined colour.
//
// Signatures. A block or a tile variant is described by int mean[3][16]: channel-major (0 red,
// 1 green, 2 blue), one integer mean per cell of a 4 x 4 grid, cell index = 4 x cell column +
// cell row (columns from the left, rows from the top). Cells are trunc(width / 4) by
// trunc(height / 4) pixels from the top-left corner; leftover columns and rows are not read.
//
// Truncation. Wherever a real number becomes a pixel count, a coordinate or an amount it is
// truncated toward zero; sizes are halved by integer division; means are integer divisions of
// non-negative sums. ratio is single precision, but products with it are formed in double
// precision (see geometry.h). Colour distances add the truncated Euclidean distance of each cell.
//
// Order. Grids are visited row by row from the top, columns from the left; candidates in
// library order, variants of one picture next to each other. Ties keep the earlier candidate.
// Nothing is random, so a render is a pure function of its inputs, whatever the thread count.
//
// Threads. Each call returns when its work is done and reports progress through the ProgressFn
// it is given, always on the calling thread (the window runs a render on the global thread pool).
// Inside, the heavy loops (library analysis, variants, sampling, matching, composition) run on
// the engine's own pool through parallel.h, as many threads as MosaicState::threads says (0: all
// cores); while the variant pass runs, the driver decodes the reference beside it. Every loop
// writes only its own items and keeps the sequential order wherever one result depends on
// another, so results never depend on the thread count. The toolkit scales and converts large
// pictures on its own global pool: a program prepares that pool once at its start
// (toolkitthreads.h), and the engine scales and converts through picturescale.h, which does the
// work on the calling thread when the system left the pool no thread.
//
// Library index. With MosaicState::index the library keeps no pixels: the analysis records each
// file's identity and decoding status in the index (libraryindex.h), the variant pass takes the
// signatures at the pass's tile size from it (or decodes the file and stores them), and the
// composition draws from the stored tile-size picture S (or the file again). S is kept losslessly
// and the variants are cut from it by the very code the in-memory library uses, so every mosaic
// and page is the same with or without the index, cold or warm. The index is only ever read and
// written on the thread that calls the engine; the parallel loops only decode and compute.
//
// Errors. The engine throws nothing. Whatever would read outside a picture or divide by zero (a
// reference that no longer decodes or changed size, cells of zero pixels, a library with no
// usable picture, a final image too large to allocate) stops the render before anything is drawn
// wrong; the layer that finds the problem sets RenderReport::error to an EngineError (a kind and
// its arguments, engineerror.h), which the window and tesra-render word in the user's language.
//
// Cancelling. MosaicState::cancel, when set, is read between the pictures, rows, blocks and tiles
// of every loop, where progress is reported; a cancelled call returns soon with the error
// Cancelled (or, for the library analysis, with the pictures still waiting left undecoded) and
// nothing it made is to be used.
//
// Decide, then draw. Each pass decides its tiles into a placement list (placement.h): where every
// tile goes, from which variant, with which colour adjustment, in drawing order. Any region of
// the mosaic is drawn from that list by one pixel code (drawregion.h), so the whole picture
// (calculMoz) and the bands of a file (placeMosaic, then saveRender) are the same mosaic; the
// page is built from the same decisions. bands.h says how a mosaic is cut into bands.
//
// Files. Rendering writes nothing; saveRender (driver.h, resultfiles.h) writes the mosaic and its
// page afterwards, both or neither, never leaving a half-written file. The mosaic goes through a
// BandWriter (bandwriter.h; the JPEG's is jpegbandwriter.h), band after band (mosaicwriter.h).

#include "bands.h"
#include "bandwriter.h"
#include "cancel.h"
#include "composition.h"
#include "drawregion.h"
#include "engineerror.h"
#include "detail.h"
#include "driver.h"
#include "geometry.h"
#include "imageload.h"
#include "jpegbandwriter.h"
#include "libraryindex.h"
#include "matching.h"
#include "mosaicformat.h"
#include "mosaicstate.h"
#include "mosaicwriter.h"
#include "printsize.h"
#include "parallel.h"
#include "picturescale.h"
#include "placement.h"
#include "pixelmath.h"
#include "progress.h"
#include "resultfiles.h"
#include "sampling.h"
#include "tilelibrary.h"
#include "toolkitthreads.h"
#include "variants.h"
#include "workingfile.h"

#endif
