// Logs through the real system log (which copies each record to standard
// error) before, during and after the life of an application object.
// Usage: loghandler_child normal|debug

#include "app/LogHandler.h"

#include <QCoreApplication>
#include <QtDebug>

int main(int argc, char** argv)
{
    const bool debug = argc > 1 && qstrcmp(argv[1], "debug") == 0;
    qInstallMessageHandler(LogHandler::messageHandler);
    qInfo("before the application");
    {
        QCoreApplication app(argc, argv);
        app.setProperty(LogHandler::kDebugProperty, debug);
        qInfo("100%% sure\nsecond line");
        qDebug("a debug line");
    }
    qInfo("after the application");
    return 0;
}
