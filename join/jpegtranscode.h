#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <cstdio>

namespace qw {

// A progressive JPEG gives its first row only once every coefficient is in: several of them in
// a row would each hold about 3 bytes a pixel. Rewritten losslessly as a baseline JPEG in memory
// (the coefficients entropy-coded again, as jpegtran does), it decodes band by band like any
// other and to the very same pixels. One picture is rewritten at a time in the whole program,
// so at most one picture's coefficients are held.
//
// Answers true with *baseline empty when the stream is not progressive (or is CMYK, which
// stays as it is), true with *baseline set when it was rewritten, false with *error set (libjpeg's
// words; damaged data counts, as when decoding) or with *error empty when cancelled.
// *overLimit tells that the coefficients would take more than `memoryLimit` bytes.
bool progressiveAsBaseline(std::FILE* stream, qint64 memoryLimit, QByteArray* baseline,
                           QString* error, bool* overLimit,
                           const std::atomic<bool>* cancelled = nullptr);

} // namespace qw
