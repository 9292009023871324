#include "imageload.h"

#include <QImageReader>

QImage loadPicture(const QString &path, QString *error)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    QImage img = reader.read();
    if (img.isNull() && error)
        *error = reader.errorString();
    return img;
}

QSize pictureSize(const QString &path, QString *error)
{
    const QImage img = loadPicture(path, error);
    return img.isNull() ? QSize() : img.size();
}
