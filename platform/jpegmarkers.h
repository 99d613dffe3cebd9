#pragma once

#include <QByteArrayView>
#include <QString>
#include <functional>

namespace qw {

// Gives the walk the bytes from `offset` on, `length` of them; an empty view with *problem set
// when they cannot be read. The view need only hold until the next call.
using JpegBytes = std::function<QByteArrayView(qint64 offset, qint64 length, QString* problem)>;
// Hears every marker that has a length, in order: the marker and where its payload lies (past
// the marker and the length). False stops the walk, which then answers success.
using JpegSegmentSink = std::function<bool(uchar marker, qint64 offset, qint64 length)>;

// Walks a JPEG stream of `size` bytes from just past its start-of-image marker the way libjpeg
// reads one: bytes up to an 0xFF are skipped (entropy-coded data, or junk it only warns about),
// fill bytes 0xFF are skipped, 0xFF 0x00 is a stuffed data byte, anything else is a marker, and
// a segment is skipped by its length, so 0xFF bytes inside one (EXIF thumbnails, ICC profiles)
// are never taken for markers. Empty when it reached the end-of-image marker (*endOfImage, when
// given, is its offset) or `segment` stopped it; else why not, in libjpeg's words.
QString walkJpegMarkers(qint64 size, const JpegBytes& bytes, const JpegSegmentSink& segment,
                        qint64* endOfImage = nullptr);

// The same over a stream in memory, which must begin with the start-of-image marker.
QString walkJpegMarkers(QByteArrayView jpeg, const JpegSegmentSink& segment,
                        qint64* endOfImage = nullptr);

} // namespace qw
