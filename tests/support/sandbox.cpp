/*
 * Test scaffolding: temporary folder trees and file writing, a TestPlatform that points the
 * settings store at its own configuration home and restores the environment afterwards, and a
 * fixture that starts the real main window on it.
 */
#include "support/sandbox.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>

namespace qw::test {

SandBoxDir::SandBoxDir() {
    // The folder, and everything the test made in it, is removed when the object is destroyed.
    m_dir.setAutoRemove(true);
}

QString SandBoxDir::pathOf(const QString& relative) const {
    return QDir::toNativeSeparators(m_dir.filePath(relative));
}

void SandBoxDir::fill(const QStringList& entries, const QByteArray& content) {
    QDir root(m_dir.path());
    for (const QString& entry : entries) {
        if (entry.endsWith(QLatin1Char('/'))) {
            root.mkpath(entry);
            continue;
        }
        // A file's parent folders are made first, so "sub/c.JPG" needs no separate "sub/" entry.
        root.mkpath(QFileInfo(root.filePath(entry)).path());
        saveBytes(m_dir.path(), entry, content);
    }
}

QString saveBytes(const QString& folder, const QString& name, const QByteArray& bytes) {
    const QString path = QDir(folder).filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

QStringList relativeTo(const SandBoxDir& box, const QStringList& paths) {
    const QString prefix = box.path() + QDir::separator();
    QStringList names;
    for (const QString& path : paths)
        names << (path.startsWith(prefix) ? path.mid(prefix.size()) : path);
    return names;
}

QStringList letters(const QString& spelled) {
    QStringList texts;
    for (QChar c : spelled)
        texts << QString(c);
    return texts;
}

TestPlatform::TestPlatform()
    : platform{messages, dialogs, shell, settings, clock, programDir.path(), true} {
    m_oldConfigHome = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", m_configHome.path().toLocal8Bit());
    // QSettings caches the configuration folder; point it at this test's own home.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_configHome.path());
    platform.programFolder = QDir::toNativeSeparators(programDir.path());
}

TestPlatform::~TestPlatform() {
    // Puts back the value saved in the constructor; the QSettings path stays at this test's folder
    // until the next TestPlatform sets it again.
    qputenv("XDG_CONFIG_HOME", m_oldConfigHome);
}

WindowFixture::WindowFixture()
    : window(std::make_unique<MainWindow>(world.platform)) {
    window->startUp();
    window->show();
}

} // namespace qw::test
