#include "app/AppDelegate.h"
#include "platform/ApplicationMain.h"

#include <QCoreApplication>
#include <QString>

int main(int argc, char** argv)
{
    // The bundle's plug-in folder is the only place where the toolkit looks
    // for its platform and image plug-ins. Found from the program's real path:
    // argument zero may name a link elsewhere, or a bare name from PATH.
    const QString program = platform::programPath(QString::fromUtf8(argv[0]));
    QCoreApplication::setLibraryPaths({platform::pluginFolderForProgram(program)});

    AppDelegate delegate;
    return platform::applicationMain(argc, argv, delegate);
}
