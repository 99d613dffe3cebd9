/*
 * Builds the metadata blobs that writers embed beside the pixels: a little-endian TIFF-structured
 * EXIF block, an XMP packet carrying the capture date, and a serialized sRGB ICC profile.
 * ExifWriter collects sorted directory entries; exifBlock fills one for the main directory and one
 * for the EXIF sub-directory, then lays them out with computed offsets. The profile is made once
 * per process and reused.
 */
#include "write/outputmetadata.h"

#include <QtEndian>

#include <lcms2.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace qw {

namespace {

// A little-endian TIFF directory in the making: entries sorted by tag, values past four bytes
// gathered after the directories that point to them.
class ExifWriter {
public:
    // The count includes the terminating NUL, so "abc" gives count 4, which fits inline in the
    // entry.
    void ascii(quint16 tag, const QString& text) {
        QByteArray bytes = text.toLatin1();
        bytes.append('\0');
        add(tag, 2, quint32(bytes.size()), bytes);
    }
    void rational(quint16 tag, double value) {
        // Hundredths keep 72, 300 and 299.99 dots per inch exact enough.
        QByteArray bytes(8, '\0');
        // Stored as numerator over 100, so 299.99 becomes 29999/100 and 72 becomes 7200/100.
        qToLittleEndian<quint32>(quint32(std::lround(value * 100.0)), bytes.data());
        qToLittleEndian<quint32>(100, bytes.data() + 4);
        add(tag, 5, 1, bytes);
    }
    void shortValue(quint16 tag, quint16 value) {
        QByteArray bytes(2, '\0');
        qToLittleEndian<quint16>(value, bytes.data());
        add(tag, 3, 1, bytes);
    }
    void undefined(quint16 tag, const QByteArray& bytes) {
        add(tag, 7, quint32(bytes.size()), bytes);
    }
    bool isEmpty() const { return m_entries.empty(); }

    // The directory at `offset` of the block, followed by its long values; `next` the offset
    // of the directory after it (0 for none).
    QByteArray bytes(quint32 offset, quint32 next = 0) const {
        // Each entry is 12 bytes: tag, type, count, then either the value itself or an offset to
        // it.
        const quint32 size = directorySize();
        QByteArray out(qsizetype(size), '\0');
        QByteArray values;
        char* p = out.data();
        qToLittleEndian<quint16>(quint16(m_entries.size()), p);
        p += 2;
        for (const Entry& entry : m_entries) {
            qToLittleEndian<quint16>(entry.tag, p);
            qToLittleEndian<quint16>(entry.type, p + 2);
            qToLittleEndian<quint32>(entry.count, p + 4);
            // Short values sit left-aligned in the zeroed four-byte field.
            if (entry.value.size() <= 4) {
                std::memcpy(p + 8, entry.value.constData(), size_t(entry.value.size()));
            } else {
                // Offsets count from the block's start: this directory's offset, plus its size,
                // plus the long values already queued. A directory at 8 with four entries is 54
                // bytes, so its first long value lands at 62.
                qToLittleEndian<quint32>(offset + size + quint32(values.size()), p + 8);
                values += entry.value;
                if (values.size() % 2 != 0)
                    values += '\0'; // values start on a word boundary
            }
            p += 12;
        }
        qToLittleEndian<quint32>(next, p);
        return out + values;
    }
    quint32 directorySize() const { return 2 + 12 * quint32(m_entries.size()) + 4; }
    void longValue(quint16 tag, quint32 value) {
        QByteArray bytes(4, '\0');
        qToLittleEndian<quint32>(value, bytes.data());
        add(tag, 4, 1, bytes);
    }

private:
    struct Entry {
        quint16 tag;
        quint16 type;
        quint32 count;
        QByteArray value;
    };
    // Keeps entries in ascending tag order; a second call with the same tag replaces the first,
    // which exifBlock relies on to patch the sub-directory pointer.
    void add(quint16 tag, quint16 type, quint32 count, const QByteArray& value) {
        auto at = m_entries.begin();
        while (at != m_entries.end() && at->tag < tag)
            ++at;
        if (at != m_entries.end() && at->tag == tag)
            *at = {tag, type, count, value};
        else
            m_entries.insert(at, {tag, type, count, value});
    }
    std::vector<Entry> m_entries;
};

} // namespace

QByteArray exifBlock(const OutputMetadata& metadata) {
    constexpr quint16 kXResolution = 0x011A, kYResolution = 0x011B, kResolutionUnit = 0x0128;
    constexpr quint16 kExifIfd = 0x8769, kDateTimeOriginal = 0x9003, kOffsetTimeOriginal = 0x9011;
    constexpr quint16 kExifVersion = 0x9000;
    ExifWriter first;
    ExifWriter exif;
    if (metadata.hasResolution()) {
        first.rational(kXResolution, metadata.dotsPerInchX);
        first.rational(kYResolution, metadata.dotsPerInchY);
        first.shortValue(kResolutionUnit, 2); // inches
    }
    if (!metadata.dateTimeOriginal.isEmpty()) {
        exif.ascii(kDateTimeOriginal, metadata.dateTimeOriginal);
        if (!metadata.offsetTimeOriginal.isEmpty())
            exif.ascii(kOffsetTimeOriginal, metadata.offsetTimeOriginal);
        // OffsetTimeOriginal came with EXIF 2.31.
        exif.undefined(kExifVersion, QByteArray("0231"));
        // The placeholder makes the main directory already count this entry, so its size does not
        // change when the real offset replaces it.
        first.longValue(kExifIfd, 0); // its place is known below
    }
    if (first.isEmpty())
        return {};
    // The header's offset field is 8, matching kFirstIfd.
    constexpr quint32 kFirstIfd = 8;
    QByteArray block("II*\0\x08\0\0\0", 8);
    QByteArray firstBytes = first.bytes(kFirstIfd);
    if (!exif.isEmpty()) {
        // With resolution and date, the main directory has four entries (54 bytes) plus two
        // rationals (16 bytes), so the EXIF directory starts at 8 + 70 = 78.
        const quint32 exifAt = kFirstIfd + quint32(firstBytes.size());
        // Replacing a four-byte value keeps the layout, so the second serialization differs only
        // in that pointer.
        first.longValue(kExifIfd, exifAt);
        firstBytes = first.bytes(kFirstIfd);
        return block + firstBytes + exif.bytes(exifAt);
    }
    return block + firstBytes;
}

QByteArray xmpPacket(const OutputMetadata& metadata) {
    if (metadata.dateTimeOriginal.isEmpty())
        return {};
    // XMP writes the date as ISO 8601, with the offset when there is one.
    QString date = metadata.dateTimeOriginal;
    // Expects the EXIF date form, at least 11 characters long; positions 4, 7 and 10 are its
    // separators, rewritten into ISO 8601's.
    date[4] = QLatin1Char('-');
    date[7] = QLatin1Char('-');
    date[10] = QLatin1Char('T');
    date += metadata.offsetTimeOriginal;
    return QStringLiteral("<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
                          "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
                          " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
                          "  <rdf:Description rdf:about=\"\"\n"
                          "    xmlns:exif=\"http://ns.adobe.com/exif/1.0/\"\n"
                          "    xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\"\n"
                          "   exif:DateTimeOriginal=\"%1\"\n"
                          "   photoshop:DateCreated=\"%1\"/>\n"
                          " </rdf:RDF>\n"
                          "</x:xmpmeta>\n"
                          "<?xpacket end=\"r\"?>")
        .arg(date)
        .toUtf8();
}

QByteArray srgbProfile() {
    // Built on first use only; a static local's initialisation runs once even with concurrent
    // callers.
    static const QByteArray profile = [] {
        cmsHPROFILE srgb = cmsCreate_sRGBProfile();
        cmsUInt32Number size = 0;
        QByteArray bytes;
        // The first save, with no buffer, only reports the size; the second fills the buffer. Any
        // failure leaves the result empty.
        if (srgb && cmsSaveProfileToMem(srgb, nullptr, &size) && size > 0) {
            bytes.resize(qsizetype(size));
            if (!cmsSaveProfileToMem(srgb, bytes.data(), &size))
                bytes.clear();
        }
        if (srgb)
            cmsCloseProfile(srgb);
        // Little CMS stamps the profile with the moment it was made; a fixed date keeps two
        // joins of the same pictures identical, byte for byte.
        constexpr qsizetype kDateAt = 24;
        static constexpr quint16 kMade[6] = {2026, 1, 1, 0, 0, 0};
        // The ICC header keeps its creation date at byte 24 as six big-endian 16-bit fields; a
        // shorter buffer is left untouched.
        if (bytes.size() > kDateAt + 12)
            for (int i = 0; i < 6; ++i)
                qToBigEndian<quint16>(kMade[i], bytes.data() + kDateAt + 2 * i);
        return bytes;
    }();
    return profile;
}

} // namespace qw
