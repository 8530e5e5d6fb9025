// The bound for the idle agent's memory and CPU time: about the least a Qt
// Widgets tray program can be (an icon, a menu, a 1 s timer). scripts/perf
// runs it beside the agent, on the same platform and at the same time.
// It prints "loop-started" when its event loop runs and "first-tick" at its
// timer's first timeout, so that its start can be timed beside the agent's.

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);

    // Drawn here rather than loaded: the bound carries no resources.
    QPixmap picture(16, 16);
    picture.fill(Qt::darkGreen);

    QMenu menu;
    menu.addAction(QStringLiteral("About"));
    menu.addSeparator();
    QObject::connect(menu.addAction(QStringLiteral("Quit")), &QAction::triggered, &app, &QCoreApplication::quit);

    QSystemTrayIcon tray {QIcon(picture)};
    tray.setToolTip(QStringLiteral("minimal tray"));
    tray.setContextMenu(&menu);
    tray.show();

    // Coarse, like the agent's tick.
    QTimer timer;
    timer.setTimerType(Qt::CoarseTimer);
    bool first = true;
    QObject::connect(&timer, &QTimer::timeout, &timer, [&first] {
        if (first) {
            first = false;
            std::puts("first-tick");
            std::fflush(stdout);
        }
    });
    timer.start(1000);
    QTimer::singleShot(0, &timer, [] {
        std::puts("loop-started");
        std::fflush(stdout);
    });
    return app.exec();
}
