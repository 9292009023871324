#include "imageload.h"

#include <QFile>
#include <QImageReader>

#include <cerrno>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// A picture file opened for the decoder. It notes when the decoder asks for more bytes once the
// whole file has been handed out, which is how a file that ends before its picture does shows
// itself: a complete file is read up to its end marker and no further. Opened unbuffered so that
// every request of the decoder reaches readData as it is.
class PictureFile : public QFile
{
public:
    using QFile::QFile;

    bool readPastEnd() const { return pastEnd; }
    bool readFailed() const { return failed; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 got = QFile::readData(data, maxSize);
        if (got == 0 && maxSize > 0)
            pastEnd = true;
        if (got < 0)
            failed = true;
        return got;
    }

private:
    bool pastEnd = false;
    bool failed = false;
};


// Opens path for reading if it is a regular file. Opening does not wait for a writer (a FIFO) or
// a device; what was opened is checked, not what the name pointed to a moment before. bySystem
// becomes true when the system, not the file, is why it could not be opened.
bool openRegular(PictureFile &file, const QString &path, EngineError *why, bool *bySystem = nullptr)
{
    using Kind = EngineError::Kind;
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int code = errno;
        if (bySystem)
            *bySystem = true;
        if (code == ENOENT)
            *why = EngineError(Kind::PictureMissing, QStringList{path});
        else
            *why = EngineError(Kind::PictureUnreadable, QStringList{path, qt_error_string(code)});
        return false;
    }
    struct stat info;
    if (::fstat(fd, &info) != 0) {
        if (bySystem)
            *bySystem = true;
        *why = EngineError(Kind::PictureUnreadable, {path, qt_error_string(errno)});
        ::close(fd);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        *why = EngineError(S_ISDIR(info.st_mode) ? Kind::PictureIsFolder : Kind::PictureNotRegular, {path});
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (!file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        if (bySystem)
            *bySystem = true;
        ::close(fd);
        *why = EngineError(Kind::PictureUnreadable, {path, file.errorString()});
        return false;
    }
    return true;
}

// Bytes the toolkit would allocate for the decoded picture, or 0 when the header says nothing.
qint64 decodedBytes(QImageReader &reader)
{
    const QSize size = reader.size();
    const QImage::Format format = reader.imageFormat();
    if (!size.isValid() || format == QImage::Format_Invalid)
        return 0;
    const int depth = QImage::toPixelFormat(format).bitsPerPixel();
    return qint64(size.width()) * size.height() * depth / 8;
}

// Why a picture the toolkit would not decode is refused, when the reason is its size.
EngineError overLimit(const QString &path, QImageReader &reader)
{
    if (decodedBytes(reader) <= qint64(QImageReader::allocationLimit()) * 1024 * 1024 || QImageReader::allocationLimit() == 0)
        return EngineError();
    const QSize size = reader.size();
    return EngineError(EngineError::Kind::PictureOverDecodeLimit,
                       {path, QString::number(size.width()), QString::number(size.height()),
                        QString::number(QImageReader::allocationLimit())});
}

} // namespace

QImage loadPicture(const QString &path, EngineError *error, bool *decodedInPart, bool *bySystem)
{
    raiseDecodeLimit();
    if (decodedInPart)
        *decodedInPart = false;
    if (bySystem)
        *bySystem = false;
    PictureFile file(path);
    EngineError why;
    if (!openRegular(file, path, &why, bySystem)) {
        if (error)
            *error = why;
        return QImage();
    }
    QImageReader reader(&file);
    reader.setAutoTransform(true);
    QImage img = reader.read();
    if (img.isNull()) {
        if (bySystem) {
            // A read that failed, or a picture whose header was fine but whose pixels found no
            // memory, says nothing of the file.
            bool system = file.readFailed();
            if (!system) {
                PictureFile again(path);
                EngineError ignored;
                bool reopenedBySystem = false;
                if (openRegular(again, path, &ignored, &reopenedBySystem)) {
                    QImageReader header(&again);
                    const QSize size = header.size();
                    const QImage::Format format = header.imageFormat();
                    if (size.isValid() && format != QImage::Format_Invalid && !overLimit(path, header).isError()) {
                        const QImage room(size, format);
                        system = room.isNull();
                    }
                } else {
                    system = reopenedBySystem;
                }
            }
            *bySystem = system;
        }
        if (error) {
            // The header is read anew: a reader that failed no longer tells the size it saw.
            EngineError limit;
            PictureFile again(path);
            EngineError ignored;
            if (openRegular(again, path, &ignored)) {
                QImageReader header(&again);
                limit = overLimit(path, header);
            }
            if (limit.isError())
                *error = limit;
            else
                *error = EngineError(EngineError::Kind::PictureUnreadable, QStringList{path, reader.errorString()});
        }
        return img;
    }
    if (decodedInPart)
        *decodedInPart = file.readPastEnd();
    return img;
}

QSize pictureSize(const QString &path, EngineError *error)
{
    raiseDecodeLimit();
    QSize size;
    {
        PictureFile file(path);
        EngineError why;
        if (!openRegular(file, path, &why)) {
            if (error)
                *error = why;
            return QSize();
        }
        QImageReader reader(&file);
        reader.setAutoTransform(true);
        size = reader.size();
        if (size.isValid()) {
            const EngineError limit = overLimit(path, reader);
            if (limit.isError()) {
                if (error)
                    *error = limit;
                return QSize();
            }
            if (reader.transformation() & QImageIOHandler::TransformationRotate90)
                size.transpose();
            return size;
        }
    }
    // Some formats only know their size once decoded.
    const QImage img = loadPicture(path, error);
    return img.isNull() ? QSize() : img.size();
}
