#pragma once

#include "layout/layout.h"
#include "write/imagewriter.h"

#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>

namespace qw {

// Everything a join needs, copied when it starts: later edits of the list or the options do
// not change a join that is running.
struct JoinRequest {
    QStringList paths;
    Formation formation = Formation::Horizontal;
    bool reduced = false;
    int percent = 100;  // used when reduced, 1 to 100
    QString outputPath; // empty: no output folder was given
    // The window writes its 24-bit bitmap; the command line chooses.
    OutputFormat format = OutputFormat::Bmp;
    WriterOptions writerOptions;
    int pieceWidth = kMaxRowWidth; // a row wider than this is cut into pieces
    // The command line's layouts; the defaults are the window's join.
    int across = 0;
    int gap = 0;
    int margin = 0;
    Align align = Align::Start;
    bool fit = false;
    int fitLength = 0; // with fit; 0 for the smallest picture's
    bool justify = false;
    QRgb background = kBackground;
    // JPEG output assembled from the sources' coded data is required: a join that cannot be
    // is refused rather than decoded and encoded again.
    bool lossless = false;
    // JPEG, PNG and TIFF tell that they are sRGB, the earliest capture time and the pictures'
    // common resolution; the bitmap tells nothing.
    bool writeMetadata = true;
};

// The layout options a request asks for, with its format's limit on a grid's length.
LayoutOptions layoutOptionsOf(const JoinRequest& request);

// What a join would write, worked out from the headers alone.
struct JoinPlan {
    struct File {
        QString path;
        qint64 width = 0;
        qint64 height = 0;
        qint64 bytes = 0; // the file's size for a bitmap, the pixels' (3 a pixel) otherwise
    };
    std::vector<File> files;
    bool cut = false;     // written under the piece names, even a lone piece
    qint64 peakBytes = 0; // the memory the join is expected to take at most
    QString refusal;      // why the join would be refused up front; empty when it can go ahead
    QStringList unusable; // pictures whose headers cannot be used, each a sentence
    // Whether the JPEG is assembled from the sources' coded data without decoding, and when not
    // the first reason why.
    bool lossless = false;
    QString notLossless;
    // Not lossless, but nothing decoded either: the pictures' coefficients requantised to the
    // JPEG writer's tables and coded again (`notLossless` says why they differ).
    bool requantised = false;
    // A lossless join whose coded data cannot be copied as it is has its coefficients coded
    // again: why not copied; empty when copied.
    QString notCopied;
};

// Reads every header, lays the join out and checks it as a join would, decoding nothing.
JoinPlan planJoin(const JoinRequest& request);

// What went wrong, so that each front end can word and place it its own way.
enum class JoinFailureKind {
    NoOutput,       // the request names no output
    Load,           // a picture could not be loaded at its own size
    ReducedLoad,    // a picture could not be loaded to be reduced
    HeightOverflow, // a column would be taller than 2^31 - 1 pixels
    WidthOverflow,  // a row would be wider than that
    OutputWrite,    // the one output file could not be written
    PieceWrite,     // a piece other than the last could not be written
    LastPieceWrite, // the last piece could not be written
    // A file the join would write is one of its pictures, or not a file a picture can be
    // saved as (a folder, a pipe, a device): the request is at fault, nothing was decoded.
    UnsafeOutput,
};

struct JoinFailure {
    JoinFailureKind kind = JoinFailureKind::Load;
    QString description; // a sentence the user can act on, naming the file concerned
};

// How the engine talks to its caller. The callbacks run on the thread that runs the join.
struct JoinObserver {
    std::function<void(int percent)> progress;
    // A picture (its index in the request's paths) is in its place in the output; after a
    // restart the pictures are placed again.
    std::function<void(int index)> placed;
    std::function<void(const JoinFailure& failure)> failed;
    // Set from any thread to abandon the join: it ends soon after, and every file it had begun
    // is removed.
    const std::atomic<bool>* cancelled = nullptr;
};

struct JoinOutcome {
    QStringList written; // the files written, in order
    int failures = 0;
    bool cancelled = false; // abandoned on request; nothing was written
    int restarts = 0;       // compositions begun again after damage was found mid-decode
    // Piece files numbered after the last one this join wrote, left by an earlier join that
    // wrote more: they stay as they were, so the user has to be told they are not this join's.
    QStringList earlierPieces;
};

// One sentence naming outcome.earlierPieces for the user, or "" when there are none.
QString earlierPiecesNote(const JoinOutcome& outcome);

// Piece k of a cut row: "C:/Out/joined.jpg" gives "C:/Out/joined-k.jpg".
QString piecePath(const QString& outputPath, int k);

// Joins the pictures into one file of the request's format under the output path (or into
// pieces), blocking the calling thread until done. A picture that cannot be loaded is reported
// and left out; the others are still joined. JoinJob runs this off the caller's thread.
JoinOutcome joinPictures(const JoinRequest& request, const JoinObserver& observer);

} // namespace qw
