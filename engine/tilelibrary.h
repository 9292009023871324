#ifndef TESRA_TILELIBRARY_H
#define TESRA_TILELIBRARY_H

#include "mosaicstate.h"
#include "progress.h"

#include <QDir>
#include <QFileInfoList>
#include <QStringList>

class CancelToken;
class DecodeBudget;

// "*.jpg", "*.jpeg", "*.png", "*.gif", in this order.
QStringList pictureNameFilters();

// The picture files of dir as the library lists them: the four filters without regard to case,
// no subdirectories, no hidden or system files, sorted by name ignoring case. File names only;
// the path of one is dir.absolutePath() + "/" + name.
QStringList listPictures(const QDir &dir);

// The picture files of a library folder, absolute paths, in the library's order: the folder's own
// pictures as listPictures gives them, then, when recursive, each subfolder's in turn (by name
// ignoring case, depth first). Hidden folders are left out; symbolic links are followed only to
// folders inside dir's own tree, and the system's own folders (/proc, /sys, /dev and their
// kinds) are never entered. What else is passed over is counted in skips, when given: folders
// that cannot be read, names the system's encoding cannot give back, paths longer than the system
// takes, folders reached a second time, links leading out. The listing stops (skips->cancelled)
// as soon as cancel is set. The work grows with the number of folders, however deep the tree.
QFileInfoList libraryFiles(const QDir &dir, bool recursive, ListingSkips *skips = nullptr,
                           const CancelToken *cancel = nullptr);

// Shrinks a decoded library picture: one wider or higher than 280 pixels becomes the smallest
// aspect-kept copy that covers 250 x 250 (smooth filtering); others are returned unchanged.
QImage shrinkForLibrary(const QImage &picture);

// A picture file as the library holds it: decoded (under budget when one is given) and shrunk.
// Null when the file does not decode; inPart, when given, tells a file cut short; bySystem, when
// given, a failure of the system rather than of the file (see loadPicture).
QImage decodeLibraryPicture(const QString &path, DecodeBudget *budget, bool *inPart = nullptr, bool *bySystem = nullptr);

// Size and modification time of the file at path (one stat(), links followed); size -1 when it
// cannot be read.
FileIdentity fileIdentity(const QString &path);

// A library picture analysed with the index: it keeps no pixels, which are made again (or taken
// from the index) when a render needs them.
inline bool keepsNoPixels(const ImgBase &picture)
{
    return picture.img.isNull() && decodes(picture.status);
}

// Lists, decodes and shrinks the pictures of entry.dir (and its subfolders when entry.recursive)
// into entry.images; progress 0..99. With state.index, only files that are new or changed since
// they were indexed are decoded, the pictures keep no pixels, and the index learns the signatures
// and S of each at the tile sizes of state.indexTileSizes. Stops early, returning false, when
// state.cancel is set (what was indexed until then is kept). A picture that decodes only in part
// is used as the toolkit decodes it and named in entry.decodedInPart; one that could not be read
// because of the system (see loadPicture) is left out of this analysis, named in entry.unreadable,
// and not remembered: the next analysis tries it again.
// counted, when given, hears (pictures done, pictures listed) at the points progress is given.
// listed, when given, is what libraryFiles(entry.dir, entry.recursive) gave just before, so that
// a caller that has listed the folder already does not have it listed twice.
using CountFn = std::function<void(int done, int total)>;
bool loadBaseDir(MosaicState &state, BaseDir &entry, const ProgressFn &progress, const CountFn &counted = {},
                 const QFileInfoList *listed = nullptr);

// Builds a BaseDir for dir, fills it with loadBaseDir and appends it to state.baseDirs; false (and
// nothing appended) when the analysis was cancelled.
bool analyseBaseDir(MosaicState &state, QDir dir, const ProgressFn &progress, bool recursive = false,
                    const CountFn &counted = {}, const QFileInfoList *listed = nullptr);

#endif
