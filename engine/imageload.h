#ifndef TESRA_IMAGELOAD_H
#define TESRA_IMAGELOAD_H

#include <QImage>
#include <QSize>
#include <QString>

#include "engineerror.h"

// The one way the program decodes a picture file (library pictures, the reference, the window and
// the command line alike): format guessed from content and suffix, EXIF orientation applied, no
// toolkit allocation cap for ordinary large photos. On failure returns a null image and, when
// error is given, why (PictureMissing, PictureUnreadable, PictureIsFolder, PictureNotRegular or
// PictureOverDecodeLimit, the file's path first).
//
// Only regular files (or links to them) are opened: a FIFO, a device or a folder is refused at
// once, before anything could block on it.
//
// decodedInPart, when given, becomes true when the decoder ran out of file before the picture
// ended (an interrupted download or copy): the image is then what the toolkit makes of the part
// present, the rest filled in by the decoder (grey in a JPEG). The pixels are returned as they
// are; refusing such a picture or warning about it is the caller's choice.
//
// bySystem, when given, tells a failure of the system from one of the file: true when the file
// could not be opened or read (no permission, an I/O error, gone, no file descriptor left) or the
// decoded picture could not be allocated; false when the file opened and did not decode, or is no
// regular file. Only the latter is a property of the file worth remembering.
QImage loadPicture(const QString &path, EngineError *error = nullptr, bool *decodedInPart = nullptr,
                   bool *bySystem = nullptr);

// Size of the picture as loadPicture would return it (orientation applied), without decoding the
// pixels when the format allows it. An invalid size when the file cannot be read, is not a
// regular file, or is a picture too large for the decoding limit.
QSize pictureSize(const QString &path, EngineError *error = nullptr);

#endif
