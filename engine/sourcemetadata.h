#pragma once

#include "write/outputmetadata.h"

#include <QStringList>

namespace qw {

// The metadata a join of these pictures writes: sRGB; the capture time of the earliest picture
// that has one; the first picture's resolution when every picture states the same.
OutputMetadata gatherMetadata(const QStringList& paths);

} // namespace qw
