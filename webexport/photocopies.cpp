#include "photocopies.h"

#include "cancel.h"
#include "parallel.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QImageReader>
#include <QSaveFile>

#include <atomic>
#include <mutex>

namespace {

// A photo decoded at about the copy's size: JPEG decoders scale while they decode, which keeps
// both the time and the memory of large photos small.
QImage smallPicture(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile()) // a FIFO or a device would block the reader
        return QImage();
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid() && qMax(size.width(), size.height()) > kPhotoCopySide)
        reader.setScaledSize(size.scaled(kPhotoCopySide, kPhotoCopySide, Qt::KeepAspectRatio));
    QImage picture = reader.read();
    if (picture.isNull())
        return picture;
    if (qMax(picture.width(), picture.height()) > kPhotoCopySide)
        picture = picture.scaled(kPhotoCopySide, kPhotoCopySide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (picture.hasAlphaChannel()) {
        // JPEG has no transparency: what shows through is white, as on the page.
        QImage flat(picture.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        picture = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < picture.height(); ++y) {
            const QRgb *from = reinterpret_cast<const QRgb *>(picture.constScanLine(y));
            QRgb *to = reinterpret_cast<QRgb *>(flat.scanLine(y));
            for (int x = 0; x < picture.width(); ++x) {
                const int a = qAlpha(from[x]);
                to[x] = qRgb(qRed(from[x]) + 255 - a, qGreen(from[x]) + 255 - a, qBlue(from[x]) + 255 - a);
            }
        }
        picture = flat;
    }
    return picture;
}

} // namespace

QString photoCopyName(const QString &path)
{
    const QByteArray hash = QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256).toHex();
    return QString::fromLatin1(hash.left(24)) + QStringLiteral(".jpg");
}

QList<PhotoCopy> writePhotoCopies(const QStringList &paths, const QString &folder, int threads,
                                  const CancelToken *cancel, QString *error)
{
    QList<PhotoCopy> copies(paths.size());
    std::mutex mutex;
    QString failure;
    std::atomic<bool> stop{false};
    // Each thread holds one decoded photo at a time: a few threads are enough to keep the disk
    // busy, and more would only hold more photos in memory.
    const int workers = qMin(workerCount(threads), 8);
    parallelFor(workers, static_cast<int>(paths.size()), [&](int i) {
        if (stop.load() || CancelToken::cancelled(cancel)) {
            stop = true;
            return;
        }
        const QImage picture = smallPicture(paths.at(i));
        if (picture.isNull())
            return;
        const QString name = photoCopyName(paths.at(i));
        QSaveFile file(folder + QLatin1Char('/') + name);
        if (file.open(QIODevice::WriteOnly) && picture.save(&file, "JPEG", kPhotoCopyQuality) && file.commit()) {
            copies[i].fileName = name;
            return;
        }
        const std::lock_guard<std::mutex> lock(mutex);
        if (failure.isEmpty())
            failure = QStringLiteral("%1: %2").arg(file.fileName(), file.errorString());
        stop = true;
    });
    if (error)
        *error = failure;
    if (!failure.isEmpty() || CancelToken::cancelled(cancel))
        return {};
    return copies;
}
