#ifndef TESRA_PNGCLAIMING_H
#define TESRA_PNGCLAIMING_H

// A PNG file whose header claims width x height RGBA pixels (8 bits a channel), with no real
// picture data behind it: how the tests reach decoding limits without writing huge files.

#include <QByteArray>
#include <QtEndian>

namespace testpng {

inline QByteArray chunk(const char *type, const QByteArray &data)
{
    const QByteArray body = QByteArray(type, 4) + data;
    quint32 crc = 0xffffffffu;
    for (const char c : body) {
        crc ^= static_cast<quint8>(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    crc ^= 0xffffffffu;
    QByteArray out(4, '\0');
    qToBigEndian<quint32>(data.size(), out.data());
    out += body;
    QByteArray tail(4, '\0');
    qToBigEndian<quint32>(crc, tail.data());
    return out + tail;
}

inline QByteArray claiming(quint32 width, quint32 height)
{
    QByteArray header(13, '\0');
    qToBigEndian<quint32>(width, header.data());
    qToBigEndian<quint32>(height, header.data() + 4);
    header[8] = 8; // bits per channel
    header[9] = 6; // RGBA
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header)
           + chunk("IDAT", QByteArray("\x78\x9c\x03\x00\x00\x00\x00\x01", 8)) + chunk("IEND", QByteArray());
}

} // namespace testpng

#endif
