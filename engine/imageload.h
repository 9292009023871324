#ifndef TESRA_IMAGELOAD_H
#define TESRA_IMAGELOAD_H

#include <QImage>
#include <QSize>
#include <QString>

// The one way the program decodes a picture file (library pictures, the reference, the window and
// the command line alike): format guessed from content and suffix, EXIF orientation applied, no
// toolkit allocation cap for ordinary large photos. On failure returns a null image and, when
// error is given, a one-line reason naming the file.
QImage loadPicture(const QString &path, QString *error = nullptr);

// Size of the picture as loadPicture would return it (orientation applied), without decoding the
// pixels when the format allows it. An invalid size when the file cannot be read.
QSize pictureSize(const QString &path, QString *error = nullptr);

#endif
