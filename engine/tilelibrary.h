#ifndef TESRA_TILELIBRARY_H
#define TESRA_TILELIBRARY_H

#include "mosaicstate.h"
#include "progress.h"

#include <QDir>
#include <QStringList>

// "*.jpg", "*.jpeg", "*.png", "*.gif", in this order.
QStringList pictureNameFilters();

// The picture files of dir as the library lists them: the four filters without regard to case,
// no subdirectories, no hidden or system files, sorted by name ignoring case. File names only;
// the path of one is dir.absolutePath() + "/" + name.
QStringList listPictures(const QDir &dir);

// Shrinks a decoded library picture: one wider or higher than 280 pixels becomes the smallest
// aspect-kept copy that covers 250 x 250 (smooth filtering); others are returned unchanged.
QImage shrinkForLibrary(const QImage &picture);

// Lists, decodes and shrinks the pictures of entry.dir into entry.images; progress 0..99.
void loadBaseDir(MosaicState &state, BaseDir &entry, const ProgressFn &progress);

// Builds a BaseDir for dir, fills it with loadBaseDir and appends it to state.baseDirs.
void analyseBaseDir(MosaicState &state, QDir dir, const ProgressFn &progress);

#endif
