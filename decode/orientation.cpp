/*
 * Maps an EXIF or TIFF orientation value to the Qt transformation flags that undo it, so decoded
 * pictures can be turned upright.
 */
#include "decode/orientation.h"

namespace qw {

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
    // Orientation 1 is already upright. Any value outside 2 to 8 also needs no change.
    default:
        return QImageIOHandler::TransformationNone;
    }
}

} // namespace qw
