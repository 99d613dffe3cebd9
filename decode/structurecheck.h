#pragma once

#include <QByteArrayView>
#include <QString>

namespace qw {

class SourceFile;

// Walks a JPEG's markers and entropy-coded data the way libjpeg reads them, without decoding:
// the stream must reach its end-of-image marker. A file cut short is found here, from its bytes
// alone, before anything is composed; damage inside the coded data that keeps the markers is
// not. Never refuses a stream libjpeg decodes without a warning about its data. Empty answer:
// fine; else libjpeg's own words for the fault.
QString checkJpegStructure(const SourceFile& file);

// Walks a PNG's chunks up to IEND: each must lie within the file and every critical chunk's CRC
// must match, as libpng requires (a bad CRC in an ancillary chunk is only a warning there).
// Empty answer: fine; else what is wrong, ending in a point.
QString checkPngChunks(QByteArrayView file);

} // namespace qw
