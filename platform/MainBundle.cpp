#include "platform/ApplicationMain.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>
#include <QtDebug>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// An Info.plist holds a few short keys; anything near this size is not one.
constexpr qint64 kMaxInfoPlistSize = 1024 * 1024;
const QString kIdentifierKey = QStringLiteral("CFBundleIdentifier");

void warnDamaged(const QString& path, const QString& reason)
{
    qWarning("Bundle information %s: %s; the bundle has no identifier", qUtf8Printable(path), qUtf8Printable(reason));
}

// Reads the whole file, or returns false with a reason. Never opens what is
// not a regular file, so a FIFO or a device cannot block or answer us.
bool readBounded(const QString& path, QByteArray* content, QString* reason, bool* missing)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info = {};
    if (::stat(name.constData(), &info) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            *missing = true;
        } else {
            *reason = QStringLiteral("cannot be examined (%1)").arg(QString::fromLocal8Bit(std::strerror(errno)));
        }
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        *reason = QStringLiteral("not a regular file");
        return false;
    }
    const QString tooLarge = QStringLiteral("larger than %1 bytes").arg(kMaxInfoPlistSize);
    if (info.st_size > kMaxInfoPlistSize) {
        *reason = tooLarge;
        return false;
    }
    // O_NONBLOCK: should the file have been swapped for a FIFO since stat().
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        *reason = QStringLiteral("cannot be opened (%1)").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (!ok) {
        *reason = QStringLiteral("not a regular file");
    }
    // One byte over the bound tells a file that grew since stat().
    content->resize(static_cast<int>(kMaxInfoPlistSize + 1));
    qint64 filled = 0;
    while (ok && filled < content->size()) {
        const ssize_t got = ::read(fd, content->data() + filled, static_cast<size_t>(content->size() - filled));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            *reason = QStringLiteral("cannot be read (%1)").arg(QString::fromLocal8Bit(std::strerror(errno)));
            ok = false;
        } else if (got == 0) {
            break;
        } else {
            filled += got;
        }
    }
    ::close(fd);
    if (ok && filled > kMaxInfoPlistSize) {
        *reason = tooLarge;
        ok = false;
    }
    content->resize(ok ? static_cast<int>(filled) : 0);
    return ok;
}

// For the log: a name from outside, cut short.
QString elementName(const QXmlStreamReader& xml)
{
    constexpr int kMaxShown = 40;
    return xml.name().left(kMaxShown).toString();
}

// The string value of CFBundleIdentifier in the top-level dict of an XML
// property list; empty when the dict has no such key. The whole document must
// be well-formed, or none counts.
bool parseIdentifier(const QByteArray& content, QString* identifier, QString* reason)
{
    QXmlStreamReader xml(content);
    const auto xmlError = [&] {
        *reason = QStringLiteral("not well-formed XML (line %1: %2)").arg(xml.lineNumber()).arg(xml.errorString());
        return false;
    };
    const auto shapeError = [&](const QString& why) {
        *reason = why;
        return false;
    };
    if (!xml.readNextStartElement()) {
        return xml.hasError() ? xmlError() : shapeError(QStringLiteral("no root element"));
    }
    if (xml.name() != QLatin1String("plist")) {
        return shapeError(QStringLiteral("not a property list (root element <%1>)").arg(elementName(xml)));
    }
    if (!xml.readNextStartElement()) {
        return xml.hasError() ? xmlError() : shapeError(QStringLiteral("empty property list"));
    }
    if (xml.name() != QLatin1String("dict")) {
        return shapeError(QStringLiteral("the top level is <%1>, not a dict").arg(elementName(xml)));
    }
    identifier->clear();
    bool found = false;
    while (xml.readNextStartElement()) {
        if (xml.name() != QLatin1String("key")) {
            return shapeError(QStringLiteral("<%1> where a key was expected").arg(elementName(xml)));
        }
        const QString key = xml.readElementText();
        if (xml.hasError()) {
            return xmlError();
        }
        if (!xml.readNextStartElement()) {
            return xml.hasError() ? xmlError() : shapeError(QStringLiteral("key %1 has no value").arg(key));
        }
        if (key != kIdentifierKey) {
            // Nested dicts and arrays included: only the top level counts.
            xml.skipCurrentElement();
            continue;
        }
        if (found) {
            return shapeError(QStringLiteral("%1 appears twice").arg(kIdentifierKey));
        }
        if (xml.name() != QLatin1String("string")) {
            return shapeError(QStringLiteral("%1 is a <%2>, not a string").arg(kIdentifierKey, elementName(xml)));
        }
        *identifier = xml.readElementText();
        if (xml.hasError()) {
            return xmlError();
        }
        found = true;
    }
    if (xml.hasError()) {
        return xmlError();
    }
    if (xml.readNextStartElement()) {
        return shapeError(QStringLiteral("more than one value in the property list"));
    }
    while (!xml.atEnd()) {
        xml.readNext();
    }
    return xml.hasError() ? xmlError() : true;
}

// The kernel's record of our executable: needs no application object, and a
// link to the program, or a bare name found on PATH, resolves to the program
// itself. Empty when it cannot be told.
QString kernelExecutablePath()
{
    char path[PATH_MAX + 1];
    const ssize_t length = ::readlink("/proc/self/exe", path, PATH_MAX);
    if (length <= 0 || length >= PATH_MAX) {
        return QString();
    }
    return QFile::decodeName(QByteArray(path, static_cast<int>(length)));
}

} // namespace

QString bundleIdentifierForExecutable(const QString& executablePath)
{
    // <X>.app/Contents/MacOS/<executable>
    QDir folder = QFileInfo(executablePath).absoluteDir();
    if (folder.dirName() != QLatin1String("MacOS") || !folder.cdUp() || folder.dirName() != QLatin1String("Contents")
        || !folder.cdUp() || !folder.dirName().endsWith(QLatin1String(".app"))) {
        return QString();
    }
    const QString plist = folder.absoluteFilePath(QStringLiteral("Contents/Info.plist"));
    QByteArray content;
    QString reason;
    bool missing = false;
    if (!readBounded(plist, &content, &reason, &missing)) {
        if (!missing) {
            warnDamaged(plist, reason);
        }
        return QString();
    }
    QString identifier;
    if (!parseIdentifier(content, &identifier, &reason)) {
        warnDamaged(plist, reason);
        return QString();
    }
    return identifier;
}

QString mainBundleIdentifier()
{
    const QString executable = kernelExecutablePath();
    if (executable.isEmpty()) {
        qWarning("Cannot tell the path of this program; the bundle has no identifier");
        return QString();
    }
    return bundleIdentifierForExecutable(executable);
}

QString programPath(const QString& argumentZero)
{
    const QString executable = kernelExecutablePath();
    return executable.isEmpty() ? argumentZero : executable;
}

QString pluginFolderForProgram(const QString& programPath)
{
    // <bundle>/Contents/MacOS/<program> -> <bundle>/Contents/PlugIns.
    QDir folder(programPath);
    folder.cdUp();
    folder.cdUp();
    folder.cd(QStringLiteral("PlugIns"));
    return folder.absolutePath();
}

} // namespace platform
