#include "app/AppDelegate.h"
#include "platform/ApplicationMain.h"

#include <QCoreApplication>
#include <QDir>
#include <QString>

int main(int argc, char** argv)
{
    // <bundle>/Contents/MacOS/<program> -> <bundle>/Contents/PlugIns. A step
    // whose folder does not exist leaves the folder where it is.
    QDir folder(QString::fromUtf8(argv[0]));
    folder.cdUp();
    folder.cdUp();
    folder.cd(QStringLiteral("PlugIns"));
    // The only place where the toolkit looks for its platform and image plug-ins.
    QCoreApplication::setLibraryPaths({folder.absolutePath()});

    AppDelegate delegate;
    return platform::applicationMain(argc, argv, delegate);
}
