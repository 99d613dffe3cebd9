#include "engine/losslessjpeg.h"

#include "decode/structurecheck.h"
#include "engine/joinengine.h"
#include "platform/outputfile.h"
#include "platform/sourcefile.h"

#include <QFileInfo>
#include <cstring>

namespace qw {

namespace {

constexpr uchar kSof0 = 0xC0, kSof1 = 0xC1, kSof2 = 0xC2, kDht = 0xC4, kDqt = 0xDB, kDri = 0xDD,
                kSos = 0xDA, kApp1 = 0xE1, kApp2 = 0xE2, kApp14 = 0xEE, kCom = 0xFE;
constexpr int kMaxRestartInterval = 65535;
// Copied a few megabytes at a time: what is held is what is being copied.
constexpr qint64 kCopyBytes = qint64(4) << 20;

QString nameOf(const QString& path) {
    return QLatin1Char('"') + QFileInfo(path).fileName() + QLatin1Char('"');
}

// One source's frame and tables, read from its marker segments.
struct Frame {
    QByteArray sof;          // payload of the frame header
    QByteArray tables;       // every DQT and DHT payload, in order
    QByteArray quantisation; // DQT payloads alone, to word the reason
    QByteArray profile;      // APP2 (ICC) and APP14 (Adobe transform) payloads
    QByteArray sos;
    uchar sofMarker = 0;
    int restartInterval = 0;
    int width = 0, height = 0, components = 0;
    int mcuWidth = 8, mcuHeight = 8;
};

// Reads the frame of one source; empty when it can be copied, else why not.
QString readFrame(const SourceFile& file, const JpegStructure& structure, Frame* frame,
                  QByteArray* header) {
    header->append("\xFF\xD8", 2);
    for (const auto& segment : structure.segments) {
        QString problem;
        const QByteArray payload = file.read(segment.offset, segment.length, &problem);
        if (!problem.isEmpty())
            return problem;
        if (payload.size() != segment.length)
            return QStringLiteral("was cut short while being read");
        const uchar m = segment.marker;
        if (m >= 0xC0 && m <= 0xCF && m != kDht && m != 0xC8 && m != 0xCC) {
            frame->sofMarker = m;
            frame->sof = payload;
        } else if (m == kDqt) {
            frame->tables += payload;
            frame->quantisation += payload;
        } else if (m == kDht) {
            frame->tables += payload;
        } else if (m == 0xCC) {
            return QStringLiteral("is arithmetic-coded");
        } else if (m == kDri && payload.size() >= 2) {
            frame->restartInterval = uchar(payload[0]) << 8 | uchar(payload[1]);
        } else if (m == kApp2 || m == kApp14) {
            frame->profile += payload;
        } else if (m == kSos) {
            frame->sos = payload;
        }
        // The joined picture keeps the first source's tables, colour profile and JFIF header;
        // its EXIF and XMP blocks describe that one photo (size, thumbnail), its DRI is the
        // join's, and comments are its own.
        if (m == kApp1 || m == kDri || m == kCom || m == kSos)
            continue;
        const int length = int(payload.size()) + 2;
        header->append(char(0xFF)).append(char(m));
        header->append(char(length >> 8)).append(char(length & 0xFF));
        header->append(payload);
    }
    if (frame->sofMarker == kSof2)
        return QStringLiteral("is progressive");
    if (frame->sofMarker != kSof0 && frame->sofMarker != kSof1)
        return QStringLiteral("is not a baseline or sequential JPEG");
    if (structure.scans != 1 || frame->sos.isEmpty())
        return QStringLiteral("has its data in more than one scan");
    const auto* s = reinterpret_cast<const uchar*>(frame->sof.constData());
    if (frame->sof.size() < 6 || s[0] != 8)
        return QStringLiteral("is not an 8-bit JPEG");
    frame->height = s[1] << 8 | s[2];
    frame->width = s[3] << 8 | s[4];
    frame->components = s[5];
    if (frame->components != 1 && frame->components != 3)
        return QStringLiteral("is neither colour (YCbCr) nor grey");
    if (frame->sof.size() < 6 + 3 * frame->components || uchar(frame->sos[0]) != frame->components)
        return QStringLiteral("has a scan that does not hold every component");
    int hMax = 1, vMax = 1;
    for (int c = 0; c < frame->components; ++c) {
        hMax = std::max(hMax, s[7 + 3 * c] >> 4);
        vMax = std::max(vMax, s[7 + 3 * c] & 15);
    }
    // A scan of one component is made of single blocks whatever its sampling says.
    if (frame->components > 1) {
        frame->mcuWidth = 8 * hMax;
        frame->mcuHeight = 8 * vMax;
    }
    return {};
}

} // namespace

LosslessJpegJoin planLosslessJpeg(const JoinRequest& request, const std::vector<PictureInfo>& infos,
                                  const std::vector<int>& usable, const JoinLayout& layout) {
    LosslessJpegJoin join;
    auto refuse = [&](const QString& reason) {
        join.reason = reason;
        join.sources.clear();
        join.header.clear();
        return join;
    };
    if (request.format != OutputFormat::Jpeg)
        return refuse(QStringLiteral("the output is not JPEG"));
    if (layout.placements.empty())
        return refuse(QStringLiteral("there is nothing to join"));
    if (layout.pieces.size() != 1)
        return refuse(QStringLiteral("the join is cut into pieces"));
    if (request.gap > 0 || request.margin > 0)
        return refuse(QStringLiteral("gaps and margins are not copied losslessly"));
    // Top-down order of the column, as the layout placed them.
    std::vector<const Placement*> column;
    for (const Placement& place : layout.placements)
        column.push_back(&place);
    std::stable_sort(column.begin(), column.end(),
                     [](const Placement* a, const Placement* b) { return a->at.y() < b->at.y(); });
    const qint64 width = layout.pieces[0].width;
    qint64 y = 0;
    for (const Placement* place : column) {
        const PictureInfo& info = infos[size_t(usable[size_t(place->picture)])];
        if (!info.jpeg)
            return refuse(nameOf(info.path) + QStringLiteral(" is not a JPEG"));
        if (info.orientation != QImageIOHandler::TransformationNone)
            return refuse(nameOf(info.path) + QStringLiteral(" is turned by its EXIF orientation"));
        if (place->size != info.size)
            return refuse(nameOf(info.path) + QStringLiteral(" is scaled"));
        if (place->at.x() != 0 || place->size.width() != width || place->at.y() != y)
            return refuse(QStringLiteral("the pictures are not one column of one width "
                                         "(only a column is copied losslessly)"));
        y += place->size.height();
    }
    if (y != layout.pieces[0].height)
        return refuse(QStringLiteral("the pictures do not fill the joined picture"));

    Frame first;
    std::vector<qint64> mcus;
    for (size_t i = 0; i < column.size(); ++i) {
        const PictureInfo& info = infos[size_t(usable[size_t(column[i]->picture)])];
        SourceFile file(info.path);
        QString problem = file.open();
        const JpegStructure structure =
            problem.isEmpty() ? readJpegStructure(file) : JpegStructure();
        if (problem.isEmpty())
            problem = structure.error;
        Frame frame;
        QByteArray header;
        if (problem.isEmpty())
            problem = readFrame(file, structure, &frame, &header);
        if (!problem.isEmpty())
            return refuse(nameOf(info.path) + QLatin1Char(' ') + problem);
        if (i == 0) {
            first = frame;
            join.header = header;
        } else {
            const QString name = nameOf(info.path);
            if (frame.sof.mid(5) != first.sof.mid(5) || frame.sos != first.sos)
                return refuse(name + QStringLiteral(" has other components or sampling"));
            if (frame.quantisation != first.quantisation)
                return refuse(name + QStringLiteral(" has other quantisation tables"));
            if (frame.tables != first.tables)
                return refuse(name + QStringLiteral(" has other Huffman tables"));
            if (frame.profile != first.profile)
                return refuse(name + QStringLiteral(" has another colour profile"));
        }
        const bool last = i + 1 == column.size();
        if (!last && frame.height % frame.mcuHeight != 0)
            return refuse(nameOf(info.path) +
                          QStringLiteral(" is not a whole number of %1-pixel blocks high")
                              .arg(frame.mcuHeight));
        const qint64 across = (frame.width + frame.mcuWidth - 1) / frame.mcuWidth;
        mcus.push_back(across * ((frame.height + frame.mcuHeight - 1) / frame.mcuHeight));
        if (frame.restartInterval != first.restartInterval)
            return refuse(nameOf(info.path) + QStringLiteral(" has another restart interval"));
        join.sources.push_back({info.path, structure.scanData, structure.end, file.size()});
    }

    // Every picture but the last must end where an interval does, so that the marker put
    // after it is where the decoder expects one; without markers of their own, a picture is
    // one interval.
    qint64 interval = first.restartInterval;
    if (interval == 0 && column.size() > 1) {
        interval = mcus[0];
        if (interval > kMaxRestartInterval)
            return refuse(nameOf(join.sources[0].path) +
                          QStringLiteral(" has %1 blocks and no restart markers, more than "
                                         "one restart interval can span")
                              .arg(interval));
    }
    for (size_t i = 0; interval > 0 && i < mcus.size(); ++i) {
        const bool last = i + 1 == mcus.size();
        const bool fits = first.restartInterval > 0
                              ? last || mcus[i] % interval == 0
                              : (last ? mcus[i] <= interval : mcus[i] == interval);
        if (!fits)
            return refuse(nameOf(join.sources[i].path) +
                          QStringLiteral(" does not end where a restart interval does"));
    }
    join.restartInterval = int(interval);

    // The joined frame: the first source's, as high as the column, and the join's interval.
    const qint64 sofAt = join.header.indexOf(QByteArray("\xFF", 1) + char(first.sofMarker) +
                                             char((first.sof.size() + 2) >> 8) +
                                             char((first.sof.size() + 2) & 0xFF) + first.sof);
    if (sofAt < 0)
        return refuse(QStringLiteral("the frame header could not be found"));
    join.header[sofAt + 5] = char(y >> 8);
    join.header[sofAt + 6] = char(y & 0xFF);
    if (interval > 0) {
        const char dri[] = {'\xFF', char(kDri), 0, 4, char(interval >> 8), char(interval & 0xFF)};
        join.header.append(dri, sizeof dri);
    }
    const int sosLength = int(first.sos.size()) + 2;
    join.header.append(char(0xFF)).append(char(kSos));
    join.header.append(char(sosLength >> 8)).append(char(sosLength & 0xFF)).append(first.sos);
    return join;
}

bool writeLosslessJpeg(const LosslessJpegJoin& join, const QString& target, QString* error,
                       const std::function<void(size_t)>& done,
                       const std::atomic<bool>* cancelled) {
    error->clear();
    OutputFile out(target);
    if (!out.open() || !out.append(join.header.constData(), join.header.size())) {
        *error = out.error();
        return false;
    }
    // Restart markers count RST0 to RST7 over the whole joined scan.
    int restart = 0;
    std::vector<char> block(static_cast<size_t>(kCopyBytes));
    std::vector<char> copied;
    copied.reserve(size_t(kCopyBytes) + 2);
    for (size_t i = 0; i < join.sources.size(); ++i) {
        const auto& source = join.sources[i];
        SourceFile file(source.path);
        QString problem = file.open();
        if (problem.isEmpty() && file.size() != source.fileSize)
            problem = QStringLiteral("it changed since the join began");
        bool pendingFF = false; // a block ended on the first byte of a marker
        for (qint64 at = source.dataBegin; problem.isEmpty() && at < source.dataEnd;) {
            if (cancelled && cancelled->load()) {
                out.discard();
                return false;
            }
            const qint64 length = std::min(kCopyBytes, source.dataEnd - at);
            if (!file.readAt(at, block.data(), length, &problem))
                break;
            at += length;
            copied.clear();
            const char* p = block.data();
            const char* end = p + length;
            if (pendingFF && p < end) {
                // Handled as if the 0xFF had come with this block.
                copied.push_back('\xFF');
                pendingFF = false;
                // A fill byte: the marker is still to come, and the loop below takes it.
                if (uchar(*p) != 0xFF) {
                    const uchar c = uchar(*p);
                    copied.push_back(c >= 0xD0 && c <= 0xD7 ? char(0xD0 + (restart++ & 7)) : *p);
                    ++p;
                }
            }
            while (p < end) {
                const char* ff = static_cast<const char*>(std::memchr(p, 0xFF, size_t(end - p)));
                if (!ff) {
                    copied.insert(copied.end(), p, end);
                    break;
                }
                copied.insert(copied.end(), p, ff + 1);
                if (ff + 1 == end) {
                    copied.pop_back();
                    pendingFF = true;
                    break;
                }
                const uchar c = uchar(ff[1]);
                if (c == 0xFF) { // fill bytes before a marker
                    p = ff + 1;
                    continue;
                }
                copied.push_back(c >= 0xD0 && c <= 0xD7 ? char(0xD0 + (restart++ & 7)) : ff[1]);
                p = ff + 2;
            }
            if (!out.append(copied.data(), qint64(copied.size()))) {
                *error = out.error();
                return false;
            }
        }
        if (!problem.isEmpty()) {
            out.discard();
            *error = QStringLiteral("Cannot read %1: %2").arg(nameOf(source.path), problem);
            return false;
        }
        if (pendingFF && !out.append("\xFF", 1)) {
            *error = out.error();
            return false;
        }
        if (i + 1 < join.sources.size()) {
            const char marker[] = {'\xFF', char(0xD0 + (restart++ & 7))};
            if (!out.append(marker, 2)) {
                *error = out.error();
                return false;
            }
        }
        if (done)
            done(i);
    }
    if (!out.append("\xFF\xD9", 2) || !out.commit()) {
        *error = out.error();
        return false;
    }
    return true;
}

} // namespace qw
