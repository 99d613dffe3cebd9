#pragma once

#include "write/outputmetadata.h"

#include <QImage>
#include <QString>
#include <memory>

namespace qw {

enum class OutputFormat { Bmp, Jpeg, Png, Tiff };

struct WriterOptions {
    int quality = 92;        // JPEG, 1 to 100
    bool chroma444 = false;  // JPEG: colour at full resolution instead of 4:2:0
    int compression = -1;    // PNG and TIFF: deflate level 0 (stored) to 9; -1 the format's default
    OutputMetadata metadata; // what JPEG, PNG and TIFF tell besides the pixels; none by default
};

// The format a name asks for by its extension, in any case: .jpg/.jpeg, .png, .tif/.tiff, .bmp.
// Any other name sets *known to false and answers Jpeg.
OutputFormat formatForPath(const QString& path, bool* known);
// "BMP", "JPEG", "PNG", "TIFF".
QString formatName(OutputFormat format);

// The longest side a file of the format can state: 65500 for JPEG, 2^31 - 1 for the others.
int formatMaxSide(OutputFormat format);
// Empty when a file of the format can hold width x height pixels; else a sentence saying why not,
// and for JPEG which format can.
QString formatLimitError(OutputFormat format, qint64 width, qint64 height);
// The most a file of the format holding width x height pixels can take on disk, whatever the
// pixels; 0 where that is not known up front (JPEG).
qint64 worstCaseFileBytes(OutputFormat format, qint64 width, qint64 height);
// Empty when the folder of `target` has room for the worst case of such a file (or it has no
// figure); else why not, as the end of a sentence. What begin() checks, and --plan with it.
QString freeSpaceProblem(OutputFormat format, const QString& target, qint64 width, qint64 height);
// True when a TIFF of this size could pass 4 GiB, which only BigTIFF's 64-bit offsets address.
bool tiffNeedsBigTiff(qint64 width, qint64 height);

// Writes one picture of a given size, its rows top-down, into a hidden temporary file beside the
// target that replaces the target only on commit(), so an existing file survives every failure.
// Calls come from one thread. After a failure every call answers false and errorString() tells
// the first failure; destroying a writer that was not committed removes its temporary file.
class ImageWriter {
public:
    virtual ~ImageWriter();
    ImageWriter(const ImageWriter&) = delete;
    ImageWriter& operator=(const ImageWriter&) = delete;

    // Checks the format's limits and the free space for the worst case the file can take, then
    // creates the temporary file.
    bool begin(int width, int height);
    // The band (BGR888, full width) holds rows first to first + band.height() - 1; first is the
    // row after the last one written. A writer may keep a shared copy of the band until those
    // rows are compressed, so its pixels must not change meanwhile (writing into a QImage that
    // owns them detaches it first).
    bool writeRows(int first, const QImage& band);
    // With every row written: finishes the file and renames it over the target.
    bool commit();
    // Removes the temporary file; the target stays as it was.
    void abandon();

    OutputFormat format() const { return m_format; }
    QString targetPath() const { return m_target; }
    QString errorString() const { return m_error; }
    bool failed() const { return !m_error.isEmpty(); }
    int width() const { return m_width; }
    int height() const { return m_height; }

protected:
    ImageWriter(OutputFormat format, const QString& targetPath);
    // The format's share of each step; begin() and writeRows() have checked their arguments.
    virtual bool start() = 0;
    virtual bool put(int first, const QImage& band) = 0;
    virtual bool finish() = 0;
    virtual void drop() = 0;
    // Both answer false. fail() words the reason after the target's name; failWith() keeps a
    // message that names it already.
    bool fail(const QString& reason);
    bool failWith(const QString& message);

private:
    bool dropAfterFailure();

    OutputFormat m_format;
    QString m_target;
    int m_width = 0;
    int m_height = 0;
    int m_nextRow = 0;
    bool m_begun = false;
    bool m_done = false;
    QString m_error;
};

std::unique_ptr<ImageWriter> makeWriter(OutputFormat format, const QString& targetPath,
                                        const WriterOptions& options);

} // namespace qw
