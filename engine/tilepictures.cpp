/*
 * Gets the tile-size pictures for drawing, and tells beforehand which cannot be had. Fetching
 * reads the stored bytes on the calling thread, decodes them or remakes the pictures from their
 * files in parallel, then writes repairs to the index on the calling thread again. Slot i of each
 * vector belongs to pictures[i], so workers need no lock for their results.
 */
#include "tilepictures.h"

#include "decodebudget.h"
#include "libraryindex.h"
#include "parallel.h"
#include "tilelibrary.h"
#include "variants.h"

std::vector<QImage> fetchScaledPictures(LibraryIndex *index, double ratio, int threads,
                                        const std::vector<const ImgBase *> &pictures, QSize tile, QStringList *lost)
{
    const int n = static_cast<int>(pictures.size());
    std::vector<QByteArray> stored(n);
    {
        IndexSession session(index);
        for (int i = 0; i < n; ++i)
            stored[i] = session.scaledData(pictures[i]->path, pictures[i]->identity, tile);
    }
    std::vector<QImage> scaled(n);
    // Flags are char, not bool: std::vector<bool> packs its elements into shared words, which
    // threads setting neighbouring flags would race on.
    std::vector<char> rewrite(n, 0);
    std::vector<char> missing(n, 0);
    DecodeBudget budget;
    parallelFor(threads, n, [&](int i) {
        const ImgBase &picture = *pictures[i];
        QImage S = decodeScaledPicture(stored[i], {picture.path, picture.identity, tile});
        // Must be worked out before the bytes are dropped below. Empty bytes mean nothing was
        // stored, so a picture then made from its file is returned but not written back.
        const bool damaged = S.isNull() && !stored[i].isEmpty();
        stored[i] = QByteArray();
        // The file's pixels are the ones matched only while it is the file analysed.
        if (S.isNull() && fileIdentity(picture.path) == picture.identity)
            S = scaledForTile(decodeLibraryPicture(picture.path, &budget), tile.width(), tile.height());
        if (S.isNull())
            missing[i] = 1;
        else if (damaged)
            rewrite[i] = 1;
        scaled[i] = std::move(S);
    });
    IndexSession session(index);
    for (int i = 0; i < n; ++i) {
        const ImgBase &picture = *pictures[i];
        // Filled after the parallel part, so the names follow the order of pictures.
        if (missing[i] && lost)
            lost->append(picture.path);
        if (!rewrite[i])
            continue;
        const TileRecord record{tile, variantSignatures(scaled[i], tile.width(), tile.height(), ratio),
                                encodeScaledPicture(scaled[i], {picture.path, picture.identity, tile})};
        session.storePicture(picture.path, picture.identity, picture.status, {record});
    }
    return scaled;
}

QStringList undrawablePictures(LibraryIndex *index, const std::vector<const ImgBase *> &pictures, QSize tile)
{
    // The file first: one stat() costs less than a query, and the file is mostly unchanged.
    QStringList changed;
    for (const ImgBase *picture : pictures)
        if (fileIdentity(picture->path) != picture->identity)
            changed.append(picture->path);
    if (changed.isEmpty())
        return changed;
    QStringList undrawable;
    IndexSession session(index);
    // Only presence is asked, nothing is decoded: an entry stored damaged still counts as held
    // here.
    for (const ImgBase *picture : pictures)
        if (changed.contains(picture->path) && !session.holdsScaled(picture->path, picture->identity, tile))
            undrawable.append(picture->path);
    return undrawable;
}
