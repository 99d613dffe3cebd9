#include "engine/processsettings.h"

#include "decode/picture.h"

#include <QImageReader>
#include <tiffio.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace qw {

void applyJoinProcessSettings() {
#if defined(__GLIBC__)
    // glibc raises its threshold for serving a block by mmap to the size of every such block
    // freed, after which the big buffers of one picture (its coefficients, its decoded copy)
    // come from the arena of the thread that decoded it and stay there once freed, so a row
    // would hold every picture's peak at once (the 24-photo row took 300 MiB for 160). A fixed
    // threshold keeps blocks of 4 MiB and more mapped, so that they go back to the system when
    // freed; bands stay in the arenas.
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
    // Setting that threshold also fixes the trim threshold at 128 KiB, so every buffer of a
    // megabyte or so (a JPEG's marker walk, a source's ring of coefficient rows, a stripe being
    // coded) went back to the system when freed and was faulted in afresh by the next: two thirds
    // of the page faults of a join of thirty small photos, a tenth of its time. Up to the blocks
    // that are mapped anyway stays in the arena.
    mallopt(M_TRIM_THRESHOLD, 4 << 20);
#endif
    // Qt refuses images over 256 MiB by default; the decoders hold their own budget per picture.
    QImageReader::setAllocationLimit(int(kWholeDecodeBudget >> 20));
    // Qt's TIFF reader lets libtiff print every complaint on standard error; a damaged picture
    // is reported once, in our words, and our own writer has handlers of its own.
    TIFFSetWarningHandler(nullptr);
    TIFFSetErrorHandler(nullptr);
}

void hearDecodeNotes(std::function<void(const QString& path, const QString& note)> listener) {
    setDecodeNoteSink(std::move(listener));
}

bool abandonedDecodesRunning() {
    return abandonedDecodes() > 0;
}

} // namespace qw
