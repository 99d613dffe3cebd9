#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <cstdio>

namespace qw {

// Below this the coefficients are held as they are: the copy costs about half a decode more (it
// reads and codes every coefficient again, one picture at a time), which buys little while a
// row's pictures are small. 64 MiB is about 22 megapixels at 4:2:0.
inline constexpr qint64 kProgressiveCopiedFrom = qint64(64) << 20;

// A progressive JPEG gives its first row only once every coefficient is in: several of them in
// a row would each hold about 3 bytes a pixel. Rewritten losslessly as a baseline JPEG in memory
// (the coefficients entropy-coded again, as jpegtran does), it decodes band by band like any
// other and to the very same pixels. One picture is rewritten at a time in the whole program,
// so at most one picture's coefficients are held.
//
// Answers true with *baseline empty when the stream is not progressive, is CMYK or has
// coefficients of fewer than `copiedFrom` bytes (all stay as they are), true with *baseline set
// when it was rewritten, false with *error set (libjpeg's words; damaged data counts, as when
// decoding) or with *error empty when cancelled. *overLimit tells that the coefficients would take
// more than `memoryLimit` bytes. *oddity receives what libjpeg read past, when not null.
bool progressiveAsBaseline(std::FILE* stream, qint64 memoryLimit, qint64 copiedFrom,
                           QByteArray* baseline, QString* error, bool* overLimit,
                           const std::atomic<bool>* cancelled = nullptr, QString* oddity = nullptr);

} // namespace qw
