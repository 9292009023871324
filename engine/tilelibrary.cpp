#include "tilelibrary.h"

#include "imageload.h"
#include "parallel.h"

#include <vector>

QStringList pictureNameFilters()
{
    return {QStringLiteral("*.jpg"), QStringLiteral("*.jpeg"), QStringLiteral("*.png"), QStringLiteral("*.gif")};
}

QStringList listPictures(const QDir &dir)
{
    QDir listing(dir);
    listing.setNameFilters(pictureNameFilters());
    // QDir matches name filters without regard to case unless told otherwise; hidden and system
    // entries stay out because neither flag is given. Only files: a folder called "x.jpg" is no
    // picture.
    listing.setFilter(QDir::Files);
    listing.setSorting(QDir::Name | QDir::IgnoreCase);
    return listing.entryList();
}

QImage shrinkForLibrary(const QImage &picture)
{
    if (picture.width() > 280 || picture.height() > 280)
        return picture.scaled(250, 250, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    return picture;
}

// Pictures are decoded and shrunk in parallel, each into its own slot, and appended in listing
// order afterwards; the count and the progress values are given on this thread, in order, at
// the points a one-by-one loop gives them (before each picture, once those before it are done).
void loadBaseDir(MosaicState &state, BaseDir &entry, const ProgressFn &progress)
{
    entry.dir.setNameFilters(pictureNameFilters());
    const QStringList names = listPictures(entry.dir);
    const int n = names.size();
    if (n == 0)
        return;
    const QString base = entry.dir.absolutePath() + QLatin1Char('/');
    std::vector<ImgBase> pictures(n);
    std::vector<char> inPart(n, 0);
    auto next = [&](int i) {
        ++state.nbTiles;
        if (progress)
            progress(i * 100 / n);
    };
    next(0);
    parallelForOrdered(
        state.threads, n,
        [&](int i) {
            ImgBase &picture = pictures[i];
            picture.path = base + names.at(i);
            // A file that does not decode stays listed with a null picture; the variants skip it.
            // One cut short is used as decoded, and named.
            bool cutShort = false;
            picture.img = shrinkForLibrary(loadPicture(picture.path, nullptr, &cutShort));
            inPart[i] = cutShort;
        },
        [&](int i) {
            if (i + 1 < n)
                next(i + 1);
        });
    entry.images.reserve(entry.images.size() + n);
    for (int i = 0; i < n; ++i) {
        if (inPart[i])
            entry.decodedInPart.append(pictures[i].path);
        entry.images.append(std::move(pictures[i]));
    }
}

void analyseBaseDir(MosaicState &state, QDir dir, const ProgressFn &progress)
{
    BaseDir entry;
    entry.dir = dir;
    loadBaseDir(state, entry, progress);
    state.baseDirs.append(entry);
}
