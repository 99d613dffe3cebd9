#include "platform/settingsstore.h"

#include <QSettings>

namespace qw {

namespace {
constexpr auto kApplication = "Marrowby";
constexpr auto kSection = "Quiltwell";

QSettings openStore() {
    // Named as an organisation alone, QSettings keeps the file as Marrowby.conf directly in the
    // user's configuration folder.
    return QSettings(QSettings::NativeFormat, QSettings::UserScope,
                     QString::fromLatin1(kApplication));
}
} // namespace

std::optional<QString> QtSettingsStore::read(const QString& key) const {
    QSettings store = openStore();
    store.beginGroup(QString::fromLatin1(kSection));
    if (!store.contains(key))
        return std::nullopt;
    return store.value(key).toString();
}

void QtSettingsStore::write(const QString& key, const QString& value) {
    QSettings store = openStore();
    store.beginGroup(QString::fromLatin1(kSection));
    store.setValue(key, value);
    // Written the moment a control changes: a crash or a second copy of the program sees it.
    store.sync();
}

} // namespace qw
