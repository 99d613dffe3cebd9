#pragma once

#include "join/layout.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace qw {

// Everything a join needs, copied when it starts: later edits of the list or the options do
// not change a join that is running.
struct JoinRequest {
    QStringList paths;
    Formation formation = Formation::Horizontal;
    bool reduced = false;
    int percent = 100; // used when reduced, 1 to 100
    QString outputPath;
};

// The numbered statements of the join that a failure is reported against.
enum JoinStatement : int {
    StatementLoadReduced = 152,
    StatementLoad = 168,
    StatementHeightOverflow = 176,
    StatementWidthOverflow = 198,
    StatementWritePiece = 188,
    StatementWriteOutput = 210,
    StatementWriteLastPiece = 212,
};

// How the engine talks to its caller; every call comes on the caller's thread.
struct JoinObserver {
    std::function<void(int percent)> progress;
    // Called often; lets a window repaint. Throwing (Interrupted) abandons the join, and every
    // file it had begun is removed.
    std::function<void()> yield;
    std::function<void(int statement, const QString& description)> failed;
};

struct JoinOutcome {
    QStringList written; // the files written, in order
    int failures = 0;
};

// Piece k of a cut row: "C:/Out/joined.jpg" gives "C:/Out/joined-k.jpg".
QString piecePath(const QString& outputPath, int k);

// Joins the pictures into a 24-bit bitmap under the output path (or into pieces). A picture
// that cannot be loaded is reported and left out; the others are still joined.
JoinOutcome joinPictures(const JoinRequest& request, const JoinObserver& observer);

} // namespace qw
