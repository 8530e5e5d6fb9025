#include "agent/GuiPluginLoader.h"

#include "agent/GuiInterface.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDesktopWidget>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPluginLoader>
#include <QtDebug>

#include <utility>

namespace {
const QString kPluginName = QStringLiteral("Gui");
} // namespace

GuiPluginLoader::GuiPluginLoader()
    : GuiPluginLoader(QString())
{ }

GuiPluginLoader::GuiPluginLoader(QString dir)
{
    init(std::move(dir));
}

void GuiPluginLoader::init(QString dir)
{
    guiInterface = loadGuiPlugin(dir);
    guiInterface->setScaleFactor(scaleFactorForDpi(QApplication::desktop()->logicalDpiX()));
}

GuiInterface* GuiPluginLoader::loadGuiPlugin(const QString& dir)
{
    QString folder = dir;
    if (folder.isEmpty()) {
        const QStringList libraryPaths = QCoreApplication::libraryPaths();
        if (!libraryPaths.isEmpty()) {
            folder = QDir(libraryPaths.first()).absolutePath();
        }
    }

    const QString fileName = resolvePluginName(kPluginName);
    QString candidate = folder + QDir::separator() + fileName;
    // What the toolkit's loader opens; differs from the candidate only for
    // the current-directory fall-back (see below).
    QString loadPath = candidate;
    if (folder.isEmpty() || !QFileInfo::exists(candidate)) {
        candidate = fileName;
        if (!QFileInfo::exists(QStringLiteral("./") + fileName)) {
            showErrorMessageAndExit(QStringLiteral("Gui plugin: %1 not found.").arg(fileName));
        }
        // The toolkit's loader looks a bare name up in the library search
        // path only, never in the current directory, so it gets the file's
        // absolute path there; messages keep the bare name.
        loadPath = QDir::current().absoluteFilePath(fileName);
    }

    // Never deleted: the library stays loaded for the life of the process.
    // The list only shows leak checkers that this is on purpose.
    static auto* const keptLoaders = new QList<QPluginLoader*>;
    auto* loader = new QPluginLoader(loadPath);
    keptLoaders->append(loader);
    QObject* instance = loader->instance();
    if (instance == nullptr) {
        showErrorMessageAndExit(loader->errorString());
    }

    auto* gui = qobject_cast<GuiInterface*>(instance);
    if (gui == nullptr) {
        showErrorMessageAndExit(QStringLiteral("Loaded plugin: %1 is not instance of GuiInterface.").arg(candidate));
    }
    return gui;
}

GuiInterface* GuiPluginLoader::gui()
{
    return guiInterface;
}

QString GuiPluginLoader::resolvePluginName(const QString& name)
{
    return QStringLiteral("%1.dylib").arg(name);
}

void GuiPluginLoader::showErrorMessageAndExit(const QString& text)
{
    QMessageBox box;
    box.setIcon(QMessageBox::Critical);
    box.setText(text);
    box.exec();
    qDebug().noquote() << text;
    qFatal("Fatal error");
}

float GuiPluginLoader::scaleFactorForDpi(int logicalDpi)
{
    return static_cast<float>(logicalDpi) / 96.0f;
}
