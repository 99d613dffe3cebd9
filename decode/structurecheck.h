#pragma once

#include <QByteArrayView>
#include <QString>
#include <vector>

namespace qw {

class SourceFile;

// Walks a JPEG's markers and entropy-coded data the way libjpeg reads them, without decoding:
// the stream must reach its end-of-image marker. A file cut short is found here, from its bytes
// alone, before anything is composed; damage inside the coded data that keeps the markers is
// not. Never refuses a stream libjpeg decodes without a warning about its data. Empty answer:
// fine; else libjpeg's own words for the fault.
QString checkJpegStructure(const SourceFile& file);

// The same walk, keeping where things are: every marker segment up to and including the first
// start-of-scan, so that a stream's tables and frame can be read and its entropy-coded data
// copied without decoding.
struct JpegStructure {
    struct Segment {
        uchar marker = 0;
        qint64 offset = 0; // of the segment's payload, past its marker and length
        qint64 length = 0; // of the payload
    };
    std::vector<Segment> segments; // up to and including the first SOS
    qint64 scanData = -1;          // the first byte after the first SOS segment
    qint64 end = -1;               // the end-of-image marker
    int scans = 0;                 // SOS segments in the stream
    QString error;                 // as checkJpegStructure() answers
};
JpegStructure readJpegStructure(const SourceFile& file);

// Walks a PNG's chunks up to IEND: each must lie within the file and every critical chunk's CRC
// must match, as libpng requires (a bad CRC in an ancillary chunk is only a warning there).
// Empty answer: fine; else what is wrong, ending in a point.
QString checkPngChunks(QByteArrayView file);

} // namespace qw
