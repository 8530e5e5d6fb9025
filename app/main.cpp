#include "app/AppDelegate.h"
#include "platform/ApplicationMain.h"

#include <QCoreApplication>
#include <QString>

int main(int argc, char** argv)
{
    // The bundle's plug-in folder is the only place where the toolkit looks
    // for its platform and image plug-ins.
    QCoreApplication::setLibraryPaths({platform::pluginFolderForProgram(QString::fromUtf8(argv[0]))});

    AppDelegate delegate;
    return platform::applicationMain(argc, argv, delegate);
}
