#pragma once

#include "layout/layout.h"
#include "platform/outputfile.h"

#include <QImage>
#include <QRect>
#include <QString>
#include <memory>
#include <unistd.h>

namespace qw {

// True when a 24-bit bitmap file can hold width x height pixels: each side within 2^31 - 1 and
// the whole file within the 4 GiB its size field can state.
bool bitmapCanHold(qint64 width, qint64 height);

// A 24-bit bottom-up Windows bitmap written straight to its final bytes: pictures are written
// where they land, each byte once. The file is a temporary one beside the target until commit()
// renames it over the target, so a failed or abandoned write never touches an existing file.
class BitmapFile {
public:
    BitmapFile(const QString& targetPath, int width, int height);
    ~BitmapFile();
    BitmapFile(const BitmapFile&) = delete;
    BitmapFile& operator=(const BitmapFile&) = delete;

    // Creates the temporary file and reserves its whole size, so a full disk shows up now.
    // Temporaries of this target left by earlier joins that were killed are removed first.
    bool open();
    // Writes the area's rows: the picture (BGR888) at the area's top-left corner, background
    // wherever the area reaches past it.
    bool write(const QRect& area, const QImage& picture);
    // Writes `count` rows of the area from its row `first` on: row first + i shows row i of
    // `band` (BGR888, may be null) where there is one, else background. Writes no state, so
    // threads may call it at once for areas that do not overlap.
    bool writeRows(const QRect& area, int first, int count, const QImage& band,
                   QString* error) const;
    // Takes a failure met by writeRows().
    void setFailed(const QString& error);
    // Writes the header, syncs the file, renames it over the target (keeping an existing
    // target's permissions) and syncs the folder, so that after a power cut the target holds
    // the old picture or the new one, never an empty file.
    bool commit();
    // Drops the temporary file.
    void discard();

    // How data reaches the disk, fsync() unless a test records it instead.
    using SyncFunction = OutputFile::SyncFunction;
    void setSync(SyncFunction sync) { m_sync = sync; }

    QString targetPath() const { return m_target; }
    QString errorString() const { return m_error; }
    bool failed() const { return !m_error.isEmpty(); }

private:
    bool writeAt(qint64 offset, const char* data, qint64 length, QString* error) const;
    QString describe(const QString& reason) const;
    bool fail(const QString& reason);
    qint64 rowOffset(int y) const;

    QString m_target;
    int m_width;
    int m_height;
    qint64 m_stride;
    std::unique_ptr<OutputFile> m_file;
    QString m_error;
    SyncFunction m_sync = ::fsync; // handed to the output file as it opens
};

} // namespace qw
