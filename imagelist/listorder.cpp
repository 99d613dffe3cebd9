/*
 * Builds reordered or thinned copies of the image list. The name sort splits each path once into
 * name and folder, then stable-sorts positions with one numeric, case-insensitive collator; the
 * date sort pairs each entry with its date; duplicates go by a set of texts already seen.
 */
#include "imagelist/listorder.h"

#include <QCollator>
#include <QDir>
#include <QSet>
#include <algorithm>
#include <numeric>

namespace qw {

namespace {

struct NameKey {
    QString name;
    QString folder;
};

// Without a separator lastIndexOf gives -1, so the name is the whole path and the folder empty;
// with "/" as separator, "/pics/b.jpg" gives name "b.jpg" and folder "/pics".
NameKey nameKey(const QString& path) {
    // Entries hold native paths; the last separator parts folder and name.
    const qsizetype slash = path.lastIndexOf(QDir::separator());
    return {path.mid(slash + 1), path.left(qMax<qsizetype>(slash, 0))};
}

} // namespace

QStringList sortedByName(const QStringList& entries) {
    // One fixed collation rather than the user's: the C locale's (as under LANG=C.UTF-8) compares
    // code points, which put "Img3" after "img20". The English rules are the common root ones.
    QCollator collator(QLocale(QLocale::English, QLocale::UnitedStates));
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(true);
    QList<NameKey> keys;
    keys.reserve(entries.size());
    for (const QString& entry : entries)
        keys.append(nameKey(entry));
    // Positions are sorted, not entries, so each key is built once and looked up by index.
    QList<qsizetype> order(entries.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        const int byName = collator.compare(keys[a].name, keys[b].name);
        if (byName != 0)
            return byName < 0;
        return collator.compare(keys[a].folder, keys[b].folder) < 0;
    });
    QStringList sorted;
    sorted.reserve(entries.size());
    for (qsizetype i : order)
        sorted.append(entries[i]);
    return sorted;
}

QStringList sortedByDate(const QStringList& entries, const DateFn& dateOf) {
    QList<std::pair<std::optional<QDateTime>, QString>> dated;
    dated.reserve(entries.size());
    for (const QString& entry : entries)
        dated.append({dateOf(entry), entry});
    std::stable_sort(dated.begin(), dated.end(), [](const auto& a, const auto& b) {
        // If either date is missing, a comes first only when it has a date and b has none; two
        // missing dates compare equal and keep their order.
        if (!a.first || !b.first)
            return a.first.has_value() && !b.first.has_value();
        return *a.first < *b.first;
    });
    QStringList sorted;
    sorted.reserve(entries.size());
    for (const auto& [date, entry] : dated)
        sorted.append(entry);
    return sorted;
}

QStringList reversed(const QStringList& entries) {
    return QStringList(entries.crbegin(), entries.crend());
}

QStringList withoutDuplicates(const QStringList& entries) {
    QSet<QString> seen;
    QStringList kept;
    for (const QString& entry : entries) {
        if (!seen.contains(entry)) {
            seen.insert(entry);
            kept.append(entry);
        }
    }
    return kept;
}

} // namespace qw
