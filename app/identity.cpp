/*
 * Sets the application name, version and desktop file name on QGuiApplication from a fixed string
 * and build macros.
 */
#include "app/identity.h"

#include "version.h"

#include <QGuiApplication>

namespace qw {

void setApplicationIdentity() {
    QGuiApplication::setApplicationName(QStringLiteral("quiltwell"));
    QGuiApplication::setApplicationVersion(QStringLiteral(QUILTWELL_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral(QUILTWELL_APP_ID));
}

} // namespace qw
