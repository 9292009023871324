#ifndef TESRA_TILEPICTURES_H
#define TESRA_TILEPICTURES_H

#include "mosaicstate.h"

#include <QImage>
#include <QSize>
#include <QStringList>

#include <vector>

// The tile-size pictures S of library pictures analysed with the index (which keep no pixels),
// for drawing at one tile size: each from the index when it holds one as it wrote it for that
// picture and tile size, else from the file when it is still the file analysed. An S the index
// held damaged is written there again once made. A picture that gives no S (its file gone,
// changed or unreadable, with nothing usable stored) has a null entry and is named in lost.
std::vector<QImage> fetchScaledPictures(LibraryIndex *index, double ratio, int threads,
                                        const std::vector<const ImgBase *> &pictures, QSize tile, QStringList *lost);

// The pictures of these whose S will not be had when their tiles are drawn, as far as can be told
// without reading it: the index holds none for that tile size and the file is no longer the one
// analysed.
QStringList undrawablePictures(LibraryIndex *index, const std::vector<const ImgBase *> &pictures, QSize tile);

#endif
