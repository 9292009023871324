#include "tilelibrary.h"

QStringList pictureNameFilters()
{
    return {QStringLiteral("*.jpg"), QStringLiteral("*.jpeg"), QStringLiteral("*.png"), QStringLiteral("*.gif")};
}

QStringList listPictures(const QDir &)
{
    return {};
}

QImage shrinkForLibrary(const QImage &picture)
{
    return picture;
}

void loadBaseDir(MosaicState &, BaseDir &, const ProgressFn &)
{
}

void analyseBaseDir(MosaicState &state, QDir dir, const ProgressFn &progress)
{
    BaseDir entry;
    entry.dir = dir;
    loadBaseDir(state, entry, progress);
    state.baseDirs.append(entry);
}
