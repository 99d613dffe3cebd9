#pragma once

#include <QImage>
#include <QImageIOHandler>
#include <QSize>
#include <QString>
#include <functional>

namespace qw {

// What is known of a source picture before it is decoded.
struct PictureInfo {
    QString path;
    QSize size; // upright, as every viewer shows it
    bool jpeg = false;
    QImageIOHandler::Transformations orientation = QImageIOHandler::TransformationNone;
    QString error; // why it cannot be used; empty when it can
    bool ok() const { return error.isEmpty(); }
};

// Reads only the header. The format goes by content, not by name.
PictureInfo inspectPicture(const QString& path);

// Decodes the picture upright at exactly `size` (its own size or smaller), transparent pixels
// laid over the canvas background, as BGR888. Safe to call from any thread. On failure answers
// a null image and sets *error to a description naming the file.
QImage decodePicture(const PictureInfo& info, QSize size, QString* error);

// Reads all of the picture's data to find damage, keeping nothing: empty when it is sound, else
// what decodePicture() would say. A JPEG is decoded at an eighth of its size, which reads every
// coefficient (where damage shows) at a fraction of the cost.
QString findDamage(const PictureInfo& info, QSize size);

// True when the picture can be decoded band by band at this size: a JPEG at its own size,
// stored upright. Such a picture is never held whole.
bool decodesInBands(const PictureInfo& info, QSize size);

// Hands the rows to `sink` (BGR888, band row i is picture row first + i) as they are decoded.
// False with *error set when the picture is damaged; false with *error empty when `sink` said
// stop. Safe to call from any thread.
bool decodePictureInBands(const PictureInfo& info,
                          const std::function<bool(int first, const QImage& band)>& sink,
                          QString* error);

} // namespace qw
