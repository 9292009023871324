#ifndef TESRA_PHOTOCOPIES_H
#define TESRA_PHOTOCOPIES_H

#include <QList>
#include <QString>
#include <QStringList>

class CancelToken;

// The small copies of the photos that a zoomable page shows when a tile is clicked: JPEG, the
// long side at most kPhotoCopySide pixels (smaller photos keep their size), named by a hash of
// the source path so that the page never shows where the photos lay on the disk that made it,
// and so that two photos of the same file name in different folders stay apart.
constexpr int kPhotoCopySide = 1024;
constexpr int kPhotoCopyQuality = 85;

struct PhotoCopy {
    QString fileName; // the copy's name in the folder; empty when the photo could not be read
    bool present() const { return !fileName.isEmpty(); }
};

// The copy's file name for a photo path.
QString photoCopyName(const QString &path);

// Writes a copy of every photo of paths into folder, on up to threads threads (0: all cores).
// A photo that cannot be read (gone, damaged, not a picture) gets no copy and an empty name; a
// copy that cannot be written fails the whole (*error says why, and the result is empty).
// Cancelled, it stops soon with an empty result and an empty error.
QList<PhotoCopy> writePhotoCopies(const QStringList &paths, const QString &folder, int threads,
                                  const CancelToken *cancel, QString *error);

#endif
