#ifndef TESRA_MOSAICSTATE_H
#define TESRA_MOSAICSTATE_H

#include "libraryindex.h"
#include "mosaicformat.h"

#include <QDir>
#include <QImage>
#include <QList>
#include <QSet>
#include <QStandardItemModel>
#include <QString>

#include <functional>
#include <vector>

class CancelToken;

// One picture: a library picture (decoded and shrunk) or one orientation variant of it at tile size.
struct ImgBase {
    QString path;       // absolute path of the picture file; a variant keeps its library picture's path
    QImage img;
    int mean[3][16] = {}; // red, green, blue rows; cell index = 4 * cell column + cell row
    // With a library index the library keeps no pixels: img stays null, and these say what the
    // file was when it was analysed and whether it decodes. A variant keeps its picture's.
    FileIdentity identity;
    PictureStatus status = PictureStatus::Unknown;
};

// One tile directory with its pictures; also the container of the variants of a pass.
// What a listing of a library folder's subfolders passed over, and why (see libraryFiles).
struct ListingSkips {
    int unreadable = 0;   // subfolders that cannot be read
    int badNames = 0;     // names that are not valid in the system's encoding
    int tooLong = 0;      // paths longer than the system takes
    int reachedTwice = 0; // folders reached a second time (a link back up the tree, a bind mount)
    int linksOut = 0;     // links leading out of the folder's own tree
    int system = 0;       // the system's own folders (/proc, /sys, /dev)
    bool cancelled = false;

    bool any() const { return unreadable + badNames + tooLong + reachedTwice + linksOut + system > 0; }
    // The counts in one English phrase ("2 subfolders that cannot be read, 1 link leading out of
    // the folder"), empty when none.
    QString summary() const;
};

struct BaseDir {
    QDir dir;
    QList<ImgBase> images;
    QStringList decodedInPart; // pictures whose file ends before the picture does, in listing order
    QStringList unreadable = {}; // pictures the system kept from being read (no permission, I/O error, gone)
    bool recursive = false; // the pictures of the subfolders are included
    ListingSkips skipped = {}; // what the listing passed over
};

// One block of the reference in one pass. Plain and trivially copyable.
//
// A block without a tile has variantIndex == Block::kNoTile (and tileIndex == Block::kNoTile).
// Every block is built that way by the sampling, so a block that the current pass does not match,
// or that the distance rule left without any candidate, is recognisable by the distance rule and
// by the composition.
struct Block {
    static constexpr int kNoTile = -1;

    bool detail = false;
    bool placed = false;
    int mean[3][16] = {};
    int hueDiff = 0;
    int satDiff = 0;
    int valDiff = 0;
    int tileIndex = kNoTile;
    int variantIndex = kNoTile;
    // The likeness method's pull, added to every channel of the tile's pixels (zero otherwise).
    int shift[3] = {};

    bool hasTile() const { return variantIndex >= 0; }
};

using BlockGrid = QList<QList<Block>>; // [row][column]

// How tiles are chosen and coloured. Classic: 4 x 4 cells, sum of the cells' colour distances,
// the HSV colour adjustment. Likeness: 8 x 8 cells, squared error after each tile's mean colour is
// pulled toward its block's, that pull as the only colour change (likeness.h).
enum class MatchMethod { Classic, Likeness };

// Everything the mosaic engine works with. The program has exactly one; tests and the command line
// build their own and hand it to the engine functions.
struct MosaicState {
    // Render parameters
    int flip = 0;
    bool color = false;
    int borderSize = 0;
    int blockSize = 0;
    int imgBaseSize = 0;
    float ratio = 0.0f;
    int distanceMin = 0;
    float hueFactor = 0.0f;
    float saturationFactor = 0.0f;
    float valueFactor = 0.0f;
    int nbPasse = 0;
    bool tileVariable = false;
    bool exportWeb = false;
    // Also write the zoomable page's folder (NAME_Mosaic_web/) beside the mosaic.
    bool exportWebZoom = false;
    bool paramAvance = false;
    int colorLevel = 0;
    MatchMethod method = MatchMethod::Classic;
    // Likeness: the share (0..1) of the difference of mean colours by which a tile is pulled
    // toward its block.
    float pull = 0.5f;
    // Likeness: the assignment is improved after the scan (moves, swaps) while that gains.
    bool refine = true;
    // Both methods: most blocks one picture may fill (0: no limit); every picture used once.
    int maxUses = 0;
    bool useEveryPhoto = false;
    // For measuring the flow against it only: the likeness method keeps the limits by its plain
    // scan (a picture stops being a candidate once used up), then refines as usual.
    bool limitsByScan = false;

    // Output, persistence and identity
    QString pathSave;
    // Name of the mosaic's files without their suffix; empty: the reference's base name + "_Mosaic".
    QString outputStem;
    // The mosaic file's format, encoding and resolution tag; the defaults are a JPEG of quality 90
    // with the toolkit's tag.
    MosaicFileOptions mosaicFile;
    QString pathSavePerso;
    bool autoPathSave = false;
    bool connexion = false;
    int nbRendu = 0;
    int nbExecution = 0;
    QString langue;
    const QString programVersion = QStringLiteral("1.0");
    QString runId;

    // Reference image
    QString pathRef;
    int refWidth = 0;
    int refHeight = 0;

    // Tile library
    QList<BaseDir> baseDirs;
    QStandardItemModel baseDirModel;
    int nbTiles = 0;

    // Working data of a render
    int numPasse = 0;
    QList<BaseDir> listImgBase;
    QList<BlockGrid> blocks; // [pass][row][column]
    // Likeness: 8 x 8-cell signatures of the variants of listImgBase's one BaseDir, 192 bytes
    // each (red, green, blue rows of 64 cells; cell index = 8 x cell column + cell row).
    std::vector<quint8> fineSignatures;
    // Likeness: per pass, the path of each picture number (variant index / variants per picture),
    // so that a later pass knows which pictures the earlier ones show.
    QList<QStringList> passPictures;
    int avancement = 0;
    int tilesWritten = 0;
    QImage imgFinal;
    // Library pictures analysed with the index that this render could not draw (the file gone,
    // changed or unreadable since the analysis, and no tile picture of it stored): left out of the
    // render's matching from its first pass, as pictures that do not decode are.
    QSet<QString> leftOut;

    // The product's address, named in the web page; the caller fills it from its settings.
    QString siteUrl;

    // Worker threads a render may use: 0 means all cores. Results never depend on it.
    int threads = 0;

    // Set by whoever may stop the work under way (a render, a library analysis); null: it runs to
    // its end. The engine reads it between blocks and rows, where it reports progress.
    const CancelToken *cancel = nullptr;

    // Where the library's analysis is kept between runs; null: the library keeps its pictures in
    // memory. The tile sizes the analysis also prepares (a caller that knows the render's tile
    // sizes before adding folders saves the render a second decode of every picture).
    LibraryIndex *index = nullptr;
    QList<QSize> indexTileSizes;
};

#endif
