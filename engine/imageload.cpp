#include "imageload.h"

#include <QFileInfo>
#include <QImageReader>

#include <mutex>

namespace {

// The toolkit refuses by default to decode anything above 128 MiB, which is a 33-megapixel colour
// photo. The limit is process-wide; a generous one keeps ordinary camera and panorama pictures
// (a 100-megapixel reference needs 400 MiB) while still turning away a file that claims a
// gigantic size.
constexpr int kDecodeLimitMiB = 1024;

void raiseDecodeLimit()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (QImageReader::allocationLimit() != 0 && QImageReader::allocationLimit() < kDecodeLimitMiB)
            QImageReader::setAllocationLimit(kDecodeLimitMiB);
    });
}

QString readFailure(const QString &path, const QImageReader &reader)
{
    if (!QFileInfo::exists(path))
        return QStringLiteral("%1: no such file").arg(path);
    return QStringLiteral("%1: %2").arg(path, reader.errorString());
}

} // namespace

QImage loadPicture(const QString &path, QString *error)
{
    raiseDecodeLimit();
    QImageReader reader(path);
    reader.setAutoTransform(true);
    QImage img = reader.read();
    if (img.isNull() && error)
        *error = readFailure(path, reader);
    return img;
}

QSize pictureSize(const QString &path, QString *error)
{
    raiseDecodeLimit();
    QImageReader reader(path);
    reader.setAutoTransform(true);
    QSize size = reader.size();
    if (size.isValid()) {
        if (reader.transformation() & QImageIOHandler::TransformationRotate90)
            size.transpose();
        return size;
    }
    // Some formats only know their size once decoded.
    const QImage img = loadPicture(path, error);
    return img.isNull() ? QSize() : img.size();
}
