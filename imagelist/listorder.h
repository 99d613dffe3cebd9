#pragma once

#include <QDateTime>
#include <QStringList>
#include <functional>
#include <optional>

namespace qw {

// The list commands that reorder or thin the whole list; each answers the new list and leaves
// the one given alone. Sorts are stable: entries that compare equal keep their order.

// By file name as a file manager shows a folder: case-insensitive, accents beside their letter,
// numbers by value ("img2" before "img10"), the same in every locale. Equal names go by their
// folders, compared the same way.
QStringList sortedByName(const QStringList& entries);

// Oldest first by the date each entry's file gives (see dateTaken()); files whose date cannot be
// read at all come last.
using DateFn = std::function<std::optional<QDateTime>(const QString& path)>;
QStringList sortedByDate(const QStringList& entries, const DateFn& dateOf);

QStringList reversed(const QStringList& entries);

// Only the first entry of each full path stays; the texts are compared exactly.
QStringList withoutDuplicates(const QStringList& entries);

} // namespace qw
