#pragma once

#include <QImage>
#include <algorithm>
#include <vector>

namespace qw {

// Bands handed to a consumer that may keep them a while (queued for the composer, or held by a
// writer until their rows are compressed). One the consumer has let go of, whose pixels no copy
// shares any more, is filled again so that its pages stay mapped; a new one is made only while
// every band of that size is held. Filling a band still shared would detach it, copying rows
// about to be overwritten.
class BandPool {
public:
    // A band of this size and format that no one else holds; a null image, not kept, when a new
    // one cannot be made.
    QImage& take(int width, int rows, QImage::Format format) {
        const auto spare = std::find_if(m_bands.begin(), m_bands.end(), [&](const QImage& band) {
            return band.isDetached() && band.width() == width && band.height() == rows &&
                   band.format() == format;
        });
        if (spare != m_bands.end())
            return *spare;
        QImage band(width, rows, format);
        if (band.isNull())
            return m_failed = QImage();
        return m_bands.emplace_back(std::move(band));
    }

private:
    std::vector<QImage> m_bands;
    QImage m_failed;
};

} // namespace qw
