// Lives in the bundle's MacOS folder and starts as the agent will: the
// toolkit's library path narrowed to the bundle's PlugIns folder, found from
// argument zero. Then reports what the toolkit finds there, one line each:
//   library-path=<folder>           the one folder set before the application
//   bundle-id=[<identifier>]
//   plugin <type> <key>             for each plug-in file under the folder
//   platform=<name>                 once the application object exists
//   library-paths=<a>:<b>...        as the toolkit holds them then
//   image <format> ok|failed        written and read back through the toolkit
// Exits 1 when an image format fails.

#include "platform/ApplicationMain.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonObject>
#include <QPluginLoader>

#include <cstdio>

namespace {

void say(const QString& line)
{
    std::printf("%s\n", qUtf8Printable(line));
    std::fflush(stdout);
}

bool roundTrip(const QByteArray& format)
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    QImageWriter writer(&out, format);
    if (!writer.write(image)) {
        return false;
    }
    QBuffer in(&bytes);
    in.open(QIODevice::ReadOnly);
    QImageReader reader(&in, format);
    return reader.read().size() == image.size();
}

} // namespace

int main(int argc, char** argv)
{
    // As the agent's main does.
    const QDir folder(platform::pluginFolderForProgram(platform::programPath(QString::fromUtf8(argv[0]))));
    QCoreApplication::setLibraryPaths({folder.absolutePath()});
    say(QStringLiteral("library-path=") + folder.absolutePath());
    say(QStringLiteral("bundle-id=[") + platform::mainBundleIdentifier() + QLatin1Char(']'));

    QDirIterator files(folder.absolutePath(), {QStringLiteral("*.so")}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        const QJsonObject meta = QPluginLoader(path).metaData().value(QLatin1String("MetaData")).toObject();
        const QString type = QFileInfo(path).dir().dirName();
        const QJsonArray keys = meta.value(QLatin1String("Keys")).toArray();
        for (const QJsonValue& key : keys) {
            say(QStringLiteral("plugin ") + type + QLatin1Char(' ') + key.toString());
        }
    }

    QApplication app(argc, argv);
    say(QStringLiteral("platform=") + QGuiApplication::platformName());
    say(QStringLiteral("library-paths=") + QCoreApplication::libraryPaths().join(QLatin1Char(':')));
    bool ok = true;
    for (const QByteArray& format : {QByteArrayLiteral("png"), QByteArrayLiteral("jpeg"), QByteArrayLiteral("ico")}) {
        const bool done = roundTrip(format);
        ok = ok && done;
        say(QStringLiteral("image ") + QString::fromLatin1(format)
            + (done ? QStringLiteral(" ok") : QStringLiteral(" failed")));
    }
    return ok ? 0 : 1;
}
