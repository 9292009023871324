#include "tilelibrary.h"

#include "imageload.h"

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

void loadBaseDir(MosaicState &state, BaseDir &entry, const ProgressFn &progress)
{
    entry.dir.setNameFilters(pictureNameFilters());
    const QStringList names = listPictures(entry.dir);
    const int n = names.size();
    const QString base = entry.dir.absolutePath() + QLatin1Char('/');
    for (int i = 0; i < n; ++i) {
        ++state.nbTiles;
        if (progress)
            progress(i * 100 / n);
        ImgBase picture;
        picture.path = base + names.at(i);
        // A file that does not decode stays listed with a null picture; the variants skip it.
        picture.img = shrinkForLibrary(loadPicture(picture.path));
        entry.images.append(picture);
    }
}

void analyseBaseDir(MosaicState &state, QDir dir, const ProgressFn &progress)
{
    BaseDir entry;
    entry.dir = dir;
    loadBaseDir(state, entry, progress);
    state.baseDirs.append(entry);
}
