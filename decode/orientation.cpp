#include "decode/orientation.h"

#include <QtEndian>

namespace qw {

namespace {

quint16 readShort(const uchar* p, bool bigEndian) {
    return bigEndian ? qFromBigEndian<quint16>(p) : qFromLittleEndian<quint16>(p);
}

quint32 readLong(const uchar* p, bool bigEndian) {
    return bigEndian ? qFromBigEndian<quint32>(p) : qFromLittleEndian<quint32>(p);
}

} // namespace

int exifOrientation(QByteArrayView exif) {
    if (exif.startsWith(QByteArrayView("Exif\0\0", 6)))
        exif = exif.sliced(6);
    if (exif.size() < 8)
        return 1;
    const auto* tiff = reinterpret_cast<const uchar*>(exif.data());
    const quint32 size = quint32(std::min<qsizetype>(exif.size(), 0xFFFFFFF));
    const bool big = tiff[0] == 'M';
    if ((tiff[0] != 'M' && tiff[0] != 'I') || tiff[1] != tiff[0] || readShort(tiff + 2, big) != 42)
        return 1;
    const quint32 ifd = readLong(tiff + 4, big);
    if (ifd > size - 2)
        return 1;
    const quint16 count = readShort(tiff + ifd, big);
    for (quint32 i = 0; i < count; ++i) {
        const quint32 entry = ifd + 2 + i * 12;
        if (entry + 12 > size)
            break;
        if (readShort(tiff + entry, big) == 0x0112) {
            const int value = readShort(tiff + entry + 8, big);
            return value >= 1 && value <= 8 ? value : 1;
        }
    }
    return 1;
}

QImageIOHandler::Transformations orientationTransform(int orientation) {
    switch (orientation) {
    case 2:
        return QImageIOHandler::TransformationMirror;
    case 3:
        return QImageIOHandler::TransformationRotate180;
    case 4:
        return QImageIOHandler::TransformationFlip;
    case 5:
        return QImageIOHandler::TransformationFlipAndRotate90;
    case 6:
        return QImageIOHandler::TransformationRotate90;
    case 7:
        return QImageIOHandler::TransformationMirrorAndRotate90;
    case 8:
        return QImageIOHandler::TransformationRotate270;
    default:
        return QImageIOHandler::TransformationNone;
    }
}

} // namespace qw
