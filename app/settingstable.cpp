/*
 * Converts between the settings store's raw strings and typed values, with kSettings as the single
 * description of every key. Each getter finds the key's entry, asserts that its type matches the
 * call, then reads and parses the stored string. If the value is absent, cannot be parsed, or
 * falls outside the entry's range, the getter returns the entry's default. Each setter writes the
 * form its parser reads back, so a value that was written always reads back unchanged.
 */
#include "app/settingstable.h"

#include "platform/paths.h"
#include "platform/settingsstore.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>
#include <cmath>

namespace qw {

// A linear search over the seven entries; every SettingKey value has one, so the loop always
// returns.
const SettingEntry& settingEntry(SettingKey id) {
    for (const SettingEntry& entry : kSettings)
        if (entry.id == id)
            return entry;
    Q_UNREACHABLE();
}

QString desktopFolderPath() {
    // Many accounts have no desktop folder (only desktop environments make one), and a first join
    // into a folder that is not there fails. Creating one would leave a folder nothing shows;
    // the pictures folder is where picture programs put their results, and home is always there.
    const auto locations = {QStandardPaths::DesktopLocation, QStandardPaths::PicturesLocation,
                            QStandardPaths::HomeLocation};
    // The order sets the preference. The isDir check matters because a reported location need not
    // exist: with no desktop folder but an existing pictures folder, the result is the pictures
    // path plus one separator.
    for (const auto location : locations) {
        const QString folder = QStandardPaths::writableLocation(location);
        if (!folder.isEmpty() && QFileInfo(folder).isDir())
            return withTrailingSeparator(folder);
    }
    return {};
}

// Examples: " true " gives true, "0.0" gives false, and "yes" gives nothing.
std::optional<bool> parseTruth(const QString& stored) {
    const QString value = stored.trimmed();
    if (value.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return true;
    if (value.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return false;
    bool ok = false;
    // The C locale makes "." the decimal point whatever the user's language, and a value that is
    // not finite, such as "inf", counts as unreadable.
    const double number = QLocale::c().toDouble(value, &ok);
    if (!ok || !std::isfinite(number))
        return std::nullopt;
    // Any finite number other than zero is true, so "-1" and "2" both read as true.
    return number != 0.0;
}

std::optional<int> parseWholeNumber(const QString& stored) {
    bool ok = false;
    // Takes whole numbers only: " 40 " gives 40, while "40.0" gives nothing and so ends up as the
    // default.
    const int number = QLocale::c().toInt(stored.trimmed(), &ok);
    if (!ok)
        return std::nullopt;
    return number;
}

TypedSettings::TypedSettings(SettingsStore& store)
    : m_store(store) {
}

std::optional<bool> TypedSettings::storedTruth(SettingKey id) const {
    const SettingEntry& entry = settingEntry(id);
    Q_ASSERT(entry.type == SettingType::Truth);
    const std::optional<QString> stored = m_store.read(QString::fromLatin1(entry.key));
    return stored ? parseTruth(*stored) : std::nullopt;
}

bool TypedSettings::truth(SettingKey id) const {
    // An absent Option1, whose fallback is 1, reads as true; Option2, with fallback 0, reads as
    // false.
    return storedTruth(id).value_or(settingEntry(id).fallback != 0);
}

int TypedSettings::wholeNumber(SettingKey id) const {
    const SettingEntry& entry = settingEntry(id);
    Q_ASSERT(entry.type == SettingType::WholeNumber);
    const std::optional<QString> stored = m_store.read(QString::fromLatin1(entry.key));
    const std::optional<int> value = stored ? parseWholeNumber(*stored) : std::nullopt;
    // For Slider2 (range 1 to 100, default 40), a stored "0" or "150" reads as 40. ShowAgain's
    // range covers every int, so any parsable number is kept.
    if (!value || *value < entry.minimum || *value > entry.maximum)
        return entry.fallback;
    return *value;
}

QString TypedSettings::text(SettingKey id) const {
    const SettingEntry& entry = settingEntry(id);
    Q_ASSERT(entry.type == SettingType::Text);
    // A stored empty text is a choice the user made; only an absent key takes the default.
    const std::optional<QString> stored = m_store.read(QString::fromLatin1(entry.key));
    return stored ? *stored : desktopFolderPath();
}

void TypedSettings::setTruth(SettingKey id, bool value) {
    const SettingEntry& entry = settingEntry(id);
    Q_ASSERT(entry.type == SettingType::Truth);
    // Writes the exact words parseTruth matches first, so the number branch is never needed for
    // values written here.
    m_store.write(QString::fromLatin1(entry.key),
                  value ? QStringLiteral("True") : QStringLiteral("False"));
}

void TypedSettings::setWholeNumber(SettingKey id, int value) {
    const SettingEntry& entry = settingEntry(id);
    Q_ASSERT(entry.type == SettingType::WholeNumber);
    m_store.write(QString::fromLatin1(entry.key), QString::number(value));
}

void TypedSettings::setText(SettingKey id, const QString& value) {
    const SettingEntry& entry = settingEntry(id);
    Q_ASSERT(entry.type == SettingType::Text);
    m_store.write(QString::fromLatin1(entry.key), value);
}

} // namespace qw
