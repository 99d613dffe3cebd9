#include "platform/dirlisting.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qw {

namespace {

DIR* asDir(void* dir) {
    return static_cast<DIR*>(dir);
}

// A name whose bytes do not survive decoding and encoding again could never be reopened from
// the list, so it is left out rather than listed under a name that names nothing.
bool decodeName(const char* raw, QString& name) {
    const size_t length = std::strlen(raw);
    bool ascii = true;
    for (size_t i = 0; i < length && ascii; ++i)
        ascii = static_cast<unsigned char>(raw[i]) < 0x80;
    if (ascii) {
        name = QString::fromLatin1(raw, static_cast<qsizetype>(length));
        return true;
    }
    name = QFile::decodeName(raw);
    const QByteArray again = QFile::encodeName(name);
    return again.size() == static_cast<qsizetype>(length) &&
           std::memcmp(again.constData(), raw, length) == 0;
}

// The name with every byte that is not part of valid UTF-8 written as \xHH, so that a report
// names the file as a terminal would show it.
QString escapedName(const char* raw) {
    const QByteArray bytes(raw);
    QString name;
    for (qsizetype i = 0; i < bytes.size();) {
        const auto lead = static_cast<uchar>(bytes[i]);
        const qsizetype length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        const QByteArray piece = bytes.mid(i, length);
        const QString decoded = QString::fromUtf8(piece);
        if (lead >= 0xC2 && lead <= 0xF4 && piece.size() == length && decoded.toUtf8() == piece) {
            name += decoded;
            i += length;
        } else if (lead < 0x80) {
            name += QLatin1Char(char(lead));
            ++i;
        } else {
            name += QStringLiteral("\\x") + QString::number(lead, 16).toUpper();
            ++i;
        }
    }
    return name;
}

char16_t upper(char16_t c) {
    if (c < 0x80)
        return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - (u'a' - u'A')) : c;
    return QChar(c).toUpper().unicode();
}

// Case-insensitive order as a case-preserving file system keeps its folders: each UTF-16 unit
// compared in upper case; names equal but for case fall back to their exact order so that the
// result never depends on readdir's order.
bool nameLess(const QString& a, const QString& b) {
    const qsizetype n = std::min(a.size(), b.size());
    const QChar* pa = a.constData();
    const QChar* pb = b.constData();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t ca = upper(pa[i].unicode());
        const char16_t cb = upper(pb[i].unicode());
        if (ca != cb)
            return ca < cb;
    }
    if (a.size() != b.size())
        return a.size() < b.size();
    return a < b;
}

bool sameIgnoringCase(QChar a, QChar b) {
    return a == b || upper(a.unicode()) == upper(b.unicode());
}

bool wildcardMatch(QStringView name, QStringView pattern) {
    qsizetype n = 0;
    qsizetype p = 0;
    qsizetype starP = -1;
    qsizetype starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern.at(p) == QLatin1Char('*')) {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() && (pattern.at(p) == QLatin1Char('?') ||
                                          sameIgnoringCase(pattern.at(p), name.at(n)))) {
            ++p;
            ++n;
        } else if (starP >= 0) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern.at(p) == QLatin1Char('*'))
        ++p;
    return p == pattern.size();
}

} // namespace

DirListing::DirListing(const QString& folder) {
    const QByteArray path = QFile::encodeName(folder);
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return;
    }
    m_id = {static_cast<quint64>(st.st_dev), static_cast<quint64>(st.st_ino)};
    m_dir = ::fdopendir(fd);
    if (!m_dir)
        ::close(fd);
}

DirListing::~DirListing() {
    if (m_dir)
        ::closedir(asDir(m_dir));
}

bool DirListing::read(const std::function<bool()>& stop) {
    if (!m_dir)
        return false;
    DIR* dir = asDir(m_dir);
    const int fd = ::dirfd(dir);
    int sinceAsked = 0;
    QString name;
    for (;;) {
        if (stop && ++sinceAsked == 256) {
            sinceAsked = 0;
            if (stop())
                break;
        }
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry)
            break;
        const char* raw = entry->d_name;
        if (raw[0] == '.' && (raw[1] == '\0' || (raw[1] == '.' && raw[2] == '\0')))
            continue;
        unsigned char type = entry->d_type;
        if (type == DT_LNK || type == DT_UNKNOWN) {
            struct stat st {};
            if (::fstatat(fd, raw, &st, 0) != 0)
                continue; // a dangling link or one that loops on itself names nothing
            type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
        }
        if (type == DT_DIR) {
            if (raw[0] == '.')
                continue;
            if (decodeName(raw, name))
                m_folders.append(name);
            else
                m_unnamedFolders.append(escapedName(raw));
        } else if (type == DT_REG) {
            if (decodeName(raw, name))
                m_files.append(name);
            else
                m_unnamedFiles.append(escapedName(raw));
        }
    }
    const bool complete = errno == 0;
    sortNames(m_files);
    sortNames(m_folders);
    sortNames(m_unnamedFiles);
    sortNames(m_unnamedFolders);
    return complete;
}

PathKind pathKind(const QString& path) {
    struct stat st {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        return PathKind::Missing;
    if (S_ISDIR(st.st_mode))
        return PathKind::Folder;
    return S_ISREG(st.st_mode) ? PathKind::File : PathKind::Other;
}

bool matchesPattern(QStringView name, QStringView pattern) {
    if (wildcardMatch(name, pattern))
        return true;
    // A trailing ".*" stands for "any extension, or none", so "*.*" lists every file.
    return pattern.endsWith(QLatin1String(".*")) && wildcardMatch(name, pattern.chopped(2));
}

void sortNames(QStringList& names) {
    std::sort(names.begin(), names.end(), nameLess);
}

} // namespace qw
