/*
 * Turns a picture file into BGR888 pixels while staying within a memory budget. OpenedPicture
 * reads the file's head, picks the first decoder that recognises it and lets that decoder inspect
 * the header. inspectPicture turns the result into a PictureInfo, and every later decode opens the
 * file again from that info. Before any decode, decodeCost estimates the peak memory, using the
 * decoder's own cost function or a generic one, and checkCost refuses anything over
 * kWholeDecodeBudget. Decodes run in stored orientation, band by band through a decoder's stream
 * function or by slicing a whole decode; pictures that must be turned upright are collected whole
 * and turned afterwards.
 */
#include "decode/picture.h"

#include "decode/areareducer.h"
#include "decode/decoder.h"
#include "decode/jpegtranscode.h"

#include <QDir>
#include <QSet>
#include <QTransform>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace qw {

// Rounds up to whole MiB. One byte gives 1, exactly 1 MiB gives 1, and one byte more than that
// gives 2.
QString mebibytes(qint64 bytes) {
    return QString::number((bytes + (1 << 20) - 1) >> 20);
}

// Refuses a header that claims zero or negative sides, then one with more than kMaxPicturePixels.
// The product is taken in 64 bits, so 40000 x 40000 (1.6 billion pixels) is refused rather than
// wrapping an int.
QString checkPixels(QSize size) {
    if (size.width() < 1 || size.height() < 1)
        return QStringLiteral("it claims %1 x %2 pixels.").arg(size.width()).arg(size.height());
    if (qint64(size.width()) * size.height() > kMaxPicturePixels)
        return QStringLiteral("it is %1 x %2 pixels, more than the %3 pixels (a gigapixel) a "
                              "picture may have.")
            .arg(size.width())
            .arg(size.height())
            .arg(kMaxPicturePixels);
    return {};
}

// Empty when the pixels at bytesPerPixel each, plus `extra`, fit within kWholeDecodeBudget.
// Otherwise the message gives the total rounded up to MiB.
QString checkBudget(QSize size, qint64 bytesPerPixel, qint64 extra) {
    const qint64 bytes = qint64(size.width()) * size.height() * bytesPerPixel + extra;
    if (bytes <= kWholeDecodeBudget)
        return {};
    return QStringLiteral("at %1 x %2 pixels it would take %3 MiB decoded whole, more than the "
                          "%4 MiB allowed.")
        .arg(size.width())
        .arg(size.height())
        .arg(mebibytes(bytes))
        .arg(mebibytes(kWholeDecodeBudget));
}

// Opaque pictures are only converted. Otherwise each channel is mixed with the background by
// alpha, with rounding: alpha 128 over black gives (255*128 + 127) / 255 = 128 for a full channel.
// If the allocation fails, the null result is returned as is.
QImage overBackground(const QImage& image, QRgb background) {
    if (!image.hasAlphaChannel())
        return image.convertToFormat(QImage::Format_BGR888);
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    QImage out(argb.size(), QImage::Format_BGR888);
    if (out.isNull())
        return out;
    // Ordered blue, green, red to match the byte order that BGR888 writes.
    const int back[3] = {qBlue(background), qGreen(background), qRed(background)};
    for (int y = 0; y < argb.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        uchar* o = out.scanLine(y);
        for (int x = 0; x < argb.width(); ++x) {
            const int a = qAlpha(in[x]);
            const int front[3] = {qBlue(in[x]), qGreen(in[x]), qRed(in[x])};
            for (int c = 0; c < 3; ++c)
                *o++ = static_cast<uchar>((front[c] * a + back[c] * (255 - a) + 127) / 255);
        }
    }
    return out;
}

bool isCancelled(const std::atomic<bool>* cancelled) {
    return cancelled && cancelled->load(std::memory_order_relaxed);
}

QString sizeMismatch(QSize header, QSize data) {
    return QStringLiteral("its header says %1 x %2 pixels, its data %3 x %4.")
        .arg(header.width())
        .arg(header.height())
        .arg(data.width())
        .arg(data.height());
}

qint64 pixelsOf(QSize size) {
    return qint64(size.width()) * size.height();
}

qint64 wholeDecodeCost(const PictureInfo& info, QSize stored, const CostParts& parts) {
    return info.fileBytes + std::max(pixelsOf(stored) * info.wholeBytesPerPixel,
                                     pixelsOf(stored) * kOutBytesPerPixel + parts.band +
                                         parts.reducing + parts.collected);
}

// Each step runs only while problem is empty, so the first failure is the one reported. Only the
// first 256 bytes are used for recognition: the first decoder in decoders() that recognises them
// is chosen and fills in the rest through inspect.
OpenedPicture::OpenedPicture(const QString& filePath)
    : path(filePath)
    , file(filePath) {
    if (problem = file.open(); !problem.isEmpty())
        return;
    head = file.read(0, 256, &problem);
    if (!problem.isEmpty())
        return;
    for (const Decoder& entry : decoders()) {
        if (entry.recognises(head)) {
            decoder = &entry;
            format = entry.format;
            entry.inspect(*this);
            break;
        }
    }
    // Size limits are checked only after inspect has set `stored` and found no problem of its own.
    if (problem.isEmpty())
        problem = checkPixels(stored);
}

bool OpenedPicture::readWhole() {
    // The size is refused before any bytes are read, so a huge file is never allocated.
    if (file.size() > kWholeDecodeBudget) {
        problem = QStringLiteral("at %1 MiB the file is too large to be decoded whole.")
                      .arg(mebibytes(file.size()));
        return false;
    }
    bytes = file.read(0, file.size(), &problem);
    return problem.isEmpty();
}

namespace {

// What a decode on a thread of its own leaves for the one waiting for it.
struct AbandonableDecode {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool abandoned = false;
    QImage image;
    QString problem;
};

std::atomic<int> g_abandonedDecodes{0};

// How often a waiting decode looks at its cancel flag.
constexpr auto kCancelLook = std::chrono::milliseconds(10);

} // namespace

// Without a cancel flag the decode runs inline. With one, it runs on a detached thread while this
// thread waits and looks at the flag every kCancelLook. On cancel, the caller gets a null image at
// once and the thread is left to finish. The state is shared, so it lives until the last side lets
// go. *problem is written only when the decode finished.
QImage decodeAbandonable(std::function<QImage(QString* problem)> decode, QString* problem,
                         const std::atomic<bool>* cancelled) {
    if (!cancelled)
        return decode(problem);
    const auto state = std::make_shared<AbandonableDecode>();
    try {
        std::thread([state, decode] {
            QString failure;
            QImage image = decode(&failure);
            // This takes the same lock that sets abandoned, so the thread either delivers its
            // result or sees that it was dropped, never both. The counter's decrement therefore
            // always follows its increment.
            const std::lock_guard lock(state->mutex);
            if (state->abandoned) {
                g_abandonedDecodes.fetch_sub(1);
                return;
            }
            state->image = std::move(image);
            state->problem = std::move(failure);
            state->done = true;
            state->finished.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: decoded here, a cancel looked at only once it is done.
        return decode(problem);
    }
    std::unique_lock lock(state->mutex);
    while (!state->done) {
        if (isCancelled(cancelled)) {
            state->abandoned = true;
            g_abandonedDecodes.fetch_add(1);
            return {};
        }
        // Wakes on the thread's notify or after the timeout. The loop then rechecks done, so a
        // spurious wakeup costs only another look at the flag.
        state->finished.wait_for(lock, kCancelLook);
    }
    *problem = std::move(state->problem);
    return std::move(state->image);
}

namespace {

struct NoteSink {
    std::mutex mutex;
    DecodeNoteSink sink;
    QSet<QString> told;
};

// A function-local static, made on first use and shared by every thread.
NoteSink& noteSink() {
    static NoteSink sink;
    return sink;
}

} // namespace

// Replacing the sink forgets which paths were already told, so the new sink hears each path
// afresh.
void setDecodeNoteSink(DecodeNoteSink sink) {
    NoteSink& notes = noteSink();
    const std::lock_guard lock(notes.mutex);
    notes.sink = std::move(sink);
    notes.told.clear();
}

// Only the first note for a path is passed on; later ones for that path are dropped. The sink is
// called while the mutex is held, so its calls never overlap.
void tellDecodeNote(const QString& path, const QString& note) {
    NoteSink& notes = noteSink();
    const std::lock_guard lock(notes.mutex);
    if (!notes.sink || notes.told.contains(path))
        return;
    notes.told.insert(path);
    notes.sink(path, note);
}

int abandonedDecodes() {
    return g_abandonedDecodes.load();
}

namespace {

QString describe(const QString& path, const QString& reason) {
    return QStringLiteral("Cannot load \"%1\": %2").arg(QDir::toNativeSeparators(path), reason);
}

// Qt's Rotate270, FlipAndRotate90 and MirrorAndRotate90 all include the Rotate90 bit. So
// orientations 5 to 8 swap width and height.
bool swapsSides(QImageIOHandler::Transformations orientation) {
    return orientation.testFlag(QImageIOHandler::TransformationRotate90);
}

// The same steps Qt takes for an EXIF orientation: mirror or flip, then turn a quarter.
QImage turnUpright(QImage image, QImageIOHandler::Transformations orientation) {
    if (orientation == QImageIOHandler::TransformationNone)
        return image;
    // As flags, this is a mirror, a flip and a quarter turn. A single 270-degree turn gives the
    // same picture in one pass.
    if (orientation == QImageIOHandler::TransformationRotate270)
        return image.transformed(QTransform().rotate(270));
    image = std::move(image).mirrored(orientation.testFlag(QImageIOHandler::TransformationMirror),
                                      orientation.testFlag(QImageIOHandler::TransformationFlip));
    if (swapsSides(orientation))
        image = image.transformed(QTransform().rotate(90));
    return image;
}

// Feeds a decoded picture through the resampler one kBandRows slice at a time, copying each slice
// out, so a whole decode reaches the sink the same way a streamed one does. Returns false when
// cancelled, or when the resampler or the sink stops.
bool streamWhole(const QImage& image, QSize size, const PictureBandSink& sink,
                 const std::atomic<bool>* cancelled) {
    BandResampler resampler(image.size(), size, kBandRows, sink, cancelled);
    for (int first = 0; first < image.height(); first += kBandRows) {
        if (isCancelled(cancelled))
            return false;
        const int rows = std::min(kBandRows, image.height() - first);
        if (!resampler.add(first, image.copy(0, first, image.width(), rows)))
            return false;
    }
    return resampler.finish(size.height());
}

// Decodes at `size` in stored orientation, band by band.
bool streamStored(OpenedPicture& opened, QSize size, const PictureBandSink& sink, QString* problem,
                  const std::atomic<bool>* cancelled) {
    // Only the same size or smaller is decoded. An empty size is refused the same way.
    if (size.isEmpty() || size.width() > opened.stored.width() ||
        size.height() > opened.stored.height()) {
        *problem = QStringLiteral("it cannot be enlarged from %1 x %2 to %3 x %4 pixels.")
                       .arg(opened.stored.width())
                       .arg(opened.stored.height())
                       .arg(size.width())
                       .arg(size.height());
        return false;
    }
    const Decoder& decoder = *opened.decoder;
    // A picture is streamed only when the opened picture allows it and the decoder has a stream
    // function. Otherwise it is decoded whole and then sliced.
    if (opened.streams && decoder.stream)
        return decoder.stream(opened, size, sink, problem, cancelled);
    const QImage image = decoder.whole(opened, problem, cancelled);
    return !image.isNull() && streamWhole(image, size, sink, cancelled);
}

// Collects the bands into one picture.
QImage decodeStored(OpenedPicture& opened, QSize size, QString* problem,
                    const std::atomic<bool>* cancelled) {
    // Allocated before decoding, so a lack of memory is reported before any work is done. Each
    // band is copied row by row at its own offset, three bytes a pixel. A failed or cancelled
    // stream drops the partial picture.
    QImage image(size, QImage::Format_BGR888);
    if (image.isNull()) {
        *problem = QStringLiteral("not enough memory for %1 x %2 pixels.")
                       .arg(size.width())
                       .arg(size.height());
        return {};
    }
    const bool done = streamStored(
        opened, size,
        [&](int first, const QImage& band) {
            for (int y = 0; y < band.height(); ++y)
                std::memcpy(image.scanLine(first + y), band.constScanLine(y),
                            size_t(band.width()) * 3);
            return true;
        },
        problem, cancelled);
    return done ? image : QImage();
}

// What a decode in stored orientation at `size` holds at its peak: the library's own memory,
// the bands on their way and `collected` bytes of the picture they are gathered into, which
// grows while a band-wise decode works but only once a whole one is done with its library.
qint64 storedDecodeCost(const PictureInfo& info, QSize stored, QSize size, qint64 collected) {
    // For example, a target 1000 pixels wide costs 1000 x kOutBytesPerPixel x kBandRows for one
    // band. The reducer's rows and another band are counted only when the size differs from the
    // stored one.
    CostParts parts;
    parts.band = qint64(size.width()) * kOutBytesPerPixel * kBandRows;
    parts.reducing = size == stored ? 0 : AreaReducer::workingBytes(size) + parts.band;
    parts.collected = collected;
    const Decoder& decoder = decoderFor(info.format);
    // A decoder's own cost function takes precedence over the generic whole-decode estimate.
    return decoder.cost ? decoder.cost(info, stored, size, parts)
                        : wholeDecodeCost(info, stored, parts);
}

QString checkCost(const PictureInfo& info, QSize size, DecodeUse use) {
    const qint64 bytes = decodeCost(info, size, use);
    if (bytes <= kWholeDecodeBudget)
        return {};
    // The message names the stored size, as the file holds it, not the upright one.
    const QSize stored = swapsSides(info.orientation) ? info.size.transposed() : info.size;
    return QStringLiteral("at %1 x %2 pixels%3 it would take %4 MiB to decode, more than the %5 "
                          "MiB allowed.")
        .arg(stored.width())
        .arg(stored.height())
        .arg(info.coefficientBytes > 0 ? QStringLiteral(", stored progressively,") : QString())
        .arg(mebibytes(bytes))
        .arg(mebibytes(kWholeDecodeBudget));
}

} // namespace

// Works in stored orientation: an orientation-6 picture that is 3000 x 4000 upright is costed as a
// 4000 x 3000 decode. The collected picture counts whenever the caller keeps a whole picture or it
// must be turned. A turned picture is then copied, so its peak is at least twice the collected
// size.
qint64 decodeCost(const PictureInfo& info, QSize size, DecodeUse use) {
    const bool turned = info.orientation != QImageIOHandler::TransformationNone;
    const bool swapped = swapsSides(info.orientation);
    const QSize stored = swapped ? info.size.transposed() : info.size;
    // A picture turned upright is collected first, then copied turned once the decode is done.
    const qint64 collected =
        turned || use == DecodeUse::Whole ? pixelsOf(size) * kOutBytesPerPixel : 0;
    const qint64 cost =
        storedDecodeCost(info, stored, swapped ? size.transposed() : size, collected);
    return turned ? std::max(cost, 2 * collected) : cost;
}

QString decodeRefusal(const PictureInfo& info, QSize size, DecodeUse use) {
    const QString problem = checkCost(info, size, use);
    return problem.isEmpty() ? problem : describe(info.path, problem);
}

// Counted only when the copy is made, which happens only at the picture's own size. At any other
// size the coefficients are not copied.
qint64 baselineCopyCost(const PictureInfo& info, QSize size) {
    if (!info.coefficientsCopied || size != info.size)
        return 0;
    // The coefficients read whole and the copy being written.
    return info.coefficientBytes + info.fileBytes;
}

// Any problem from opening, inspecting, the size check or the decoder's firstLook ends here, with
// only path and error set.
PictureInfo inspectPicture(const QString& path) {
    PictureInfo info;
    info.path = path;
    OpenedPicture opened(path);
    QString problem = opened.problem;
    if (problem.isEmpty() && opened.decoder->firstLook)
        problem = opened.decoder->firstLook(opened);
    if (!problem.isEmpty()) {
        info.error = describe(path, problem);
        return info;
    }
    info.jpeg = opened.format == PictureFormat::Jpeg;
    info.format = opened.format;
    info.fileBytes = opened.file.size();
    info.wholeBytesPerPixel = opened.wholeBytesPerPixel;
    info.alpha = opened.alpha;
    info.bandRows = opened.bandRows;
    info.libraryBytes = opened.libraryBytes;
    info.rowsInOrder = opened.rowsInOrder;
    info.orientation = opened.orientation;
    // Rewritten as baseline before a full-size decode (grey and colour ones only), the
    // coefficients are held by one picture at a time in the whole program.
    info.coefficientBytes = opened.coefficientBytes;
    // For example, 80 MiB of coefficients in a 3-component JPEG are copied. The same amount with 4
    // components, or 40 MiB with 3 components, stays as it is.
    info.coefficientsCopied = opened.coefficientBytes >= kProgressiveCopiedFrom &&
                              (opened.components == 1 || opened.components == 3);
    // The stored size is transposed for orientations 5 to 8, so that size is upright.
    info.size = swapsSides(opened.orientation) ? opened.stored.transposed() : opened.stored;
    return info;
}

// Opens the file again and checks the cost as a whole decode. It then decodes at the stored
// counterpart of `size` and turns the result upright. A stop that sets no problem leaves *error
// empty and the image null.
QImage decodePicture(const PictureInfo& info, QSize size, QString* error,
                     const std::atomic<bool>* cancelled) {
    error->clear();
    OpenedPicture opened(info.path);
    opened.background = info.background;
    QString problem = opened.problem;
    if (problem.isEmpty())
        problem = checkCost(info, size, DecodeUse::Whole);
    QImage image;
    if (problem.isEmpty()) {
        const QSize stored = swapsSides(info.orientation) ? size.transposed() : size;
        image = turnUpright(decodeStored(opened, stored, &problem, cancelled), info.orientation);
    }
    if (!problem.isEmpty())
        *error = describe(info.path, problem);
    return image;
}

QString findDamage(const PictureInfo& info, QSize size, const std::atomic<bool>* cancelled) {
    // An eighth of a JPEG's size still reads every coefficient, where damage shows.
    const QSize checked =
        info.jpeg ? QSize((info.size.width() + 7) / 8, (info.size.height() + 7) / 8) : size;
    QString error;
    decodePictureInBands(
        info, checked, [](int, const QImage&) { return true; }, &error, cancelled);
    return error;
}

// True only for a picture read in row order, with no orientation to undo, at its own size.
bool decodesInBands(const PictureInfo& info, QSize size) {
    return info.rowsInOrder && info.orientation == QImageIOHandler::TransformationNone &&
           size == info.size;
}

bool decodePictureInBands(const PictureInfo& info, const PictureBandSink& sink, QString* error,
                          const std::atomic<bool>* cancelled) {
    return decodePictureInBands(info, info.size, sink, error, cancelled);
}

bool decodePictureInBands(const PictureInfo& info, QSize size, const PictureBandSink& sink,
                          QString* error, const std::atomic<bool>* cancelled) {
    error->clear();
    // A picture that must be turned cannot reach the sink in row order. So it is decoded whole and
    // upright, then sliced.
    if (info.orientation != QImageIOHandler::TransformationNone) {
        const QImage image = decodePicture(info, size, error, cancelled);
        return !image.isNull() && streamWhole(image, size, sink, cancelled);
    }
    OpenedPicture opened(info.path);
    opened.background = info.background;
    QString problem = opened.problem;
    // Costed as a band-wise decode, so no collected picture is counted when the picture needs no
    // turning.
    if (problem.isEmpty())
        problem = checkCost(info, size, DecodeUse::Bands);
    const bool done = problem.isEmpty() && streamStored(opened, size, sink, &problem, cancelled);
    if (!problem.isEmpty())
        *error = describe(info.path, problem);
    return done;
}

} // namespace qw
