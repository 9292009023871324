#ifndef TESRA_PICTURESCALE_H
#define TESRA_PICTURESCALE_H

#include <QImage>

// Smooth scaling and format conversion of pictures, as the toolkit makes them. The toolkit does
// both on its global thread pool for large pictures; when that pool has no thread at all (see
// toolkitthreads.h) these do the work on the calling thread instead: conversions band by band,
// with the very pixels the toolkit gives, and scaling by area averaging, whose pixels are close to
// the toolkit's but not always equal (exactPictureScaling() then says false).

// picture.scaled(w, h, mode, Qt::SmoothTransformation).
QImage smoothScaled(const QImage &picture, int w, int h, Qt::AspectRatioMode mode);

// picture.convertToFormat(format).
QImage convertedTo(const QImage &picture, QImage::Format format);

// Whether smoothScaled gives the toolkit's own pixels. What is made while it does not is never
// kept for later runs.
bool exactPictureScaling();

// The area-averaging scale used without the toolkit's pool: picture (RGB32 or
// ARGB32_Premultiplied) scaled to exactly w x h, in the same format.
QImage areaScaled(const QImage &picture, int w, int h);

#endif
