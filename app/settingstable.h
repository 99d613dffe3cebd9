#pragma once

#include <QString>
#include <array>
#include <climits>
#include <optional>

namespace qw {

class SettingsStore;

enum class SettingType {
    Truth,       // written "True"/"False"; read from "True", "False" or any number
    WholeNumber, // written as plain decimal digits
    Text         // written and read unchanged
};

enum class SettingKey { Option1, Option2, Option6, Option7, Slider2, Text1, ShowAgain };

// One stored value: its key in the store, how it is written and read, and the default that an
// absent or unreadable value falls back to.
struct SettingEntry {
    SettingKey id;
    const char* key;
    SettingType type;
    int fallback; // Truth: 0 or 1; WholeNumber: the value; Text: the desktop folder, always
    int minimum;
    int maximum;
};

// The only place a setting is described.
inline constexpr std::array<SettingEntry, 7> kSettings{{
    {SettingKey::Option1, "Option1", SettingType::Truth, 1, 0, 1},
    {SettingKey::Option2, "Option2", SettingType::Truth, 0, 0, 1},
    {SettingKey::Option6, "Option6", SettingType::Truth, 1, 0, 1},
    {SettingKey::Option7, "Option7", SettingType::Truth, 0, 0, 1},
    {SettingKey::Slider2, "Slider2", SettingType::WholeNumber, 40, 1, 100},
    {SettingKey::Text1, "Text1", SettingType::Text, 0, 0, 0},
    // "1" hides the splash; any other number but 0 does too.
    {SettingKey::ShowAgain, "ShowAgain", SettingType::WholeNumber, 0, INT_MIN, INT_MAX},
}};

const SettingEntry& settingEntry(SettingKey id);

// The output folder of a first start, with one trailing separator: the desktop folder where it
// exists, else the pictures folder where that exists, else the home folder; "" without any.
QString desktopFolderPath();

// Typed access to the store through the table. A value that is absent, cannot be converted or
// lies outside its range reads as the table's default.
class TypedSettings {
public:
    explicit TypedSettings(SettingsStore& store);

    bool truth(SettingKey id) const;
    // The stored truth value, or nothing when it is absent or unreadable.
    std::optional<bool> storedTruth(SettingKey id) const;
    int wholeNumber(SettingKey id) const;
    QString text(SettingKey id) const;

    void setTruth(SettingKey id, bool value);
    void setWholeNumber(SettingKey id, int value);
    void setText(SettingKey id, const QString& value);

private:
    SettingsStore& m_store;
};

// The conversions, on their own for the table-driven tests.
std::optional<bool> parseTruth(const QString& stored);
std::optional<int> parseWholeNumber(const QString& stored);

} // namespace qw
