#pragma once

#include <QString>
#include <optional>

namespace qw {

// The per-user store of named string values. Every value of the program lives in one section.
class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    // The stored string (possibly empty), or nothing when the key is absent.
    virtual std::optional<QString> read(const QString& key) const = 0;
    // Creates or replaces the value and makes it durable at once.
    virtual void write(const QString& key, const QString& value) = 0;
};

// The real store: QSettings in the native format and user scope, in the file Marrowby.conf of
// the user's configuration folder, with every key in the group "Quiltwell".
class QtSettingsStore final : public SettingsStore {
public:
    std::optional<QString> read(const QString& key) const override;
    void write(const QString& key, const QString& value) override;
};

} // namespace qw
