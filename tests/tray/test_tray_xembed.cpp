// The agent's icon in an XEmbed tray (trayer) on a display of the test's
// own, driven with the pointer as a user drives it. No session bus: with one
// that has a StatusNotifier watcher, the toolkit would use that instead.

#include "TestWait.h"
#include "TrayTest.h"

#include <QStringList>

namespace {

using namespace traytest;
using testsupport::waitUntil;

// xdotool finds the agent's windows by the executable's name.
const QStringList kAgentWindows {
    QStringLiteral("--onlyvisible"), QStringLiteral("--classname"), QStringLiteral("^TavrinAgent$")};

// Whether `screen` shows every opaque pixel of `icon` somewhere in `area`.
bool shows(const QImage& screen, const QRect& area, const QImage& icon)
{
    const QImage part = screen.copy(area).convertToFormat(QImage::Format_ARGB32);
    bool opaque = false;
    for (int y = 0; !opaque && y < icon.height(); ++y) {
        for (int x = 0; !opaque && x < icon.width(); ++x) {
            opaque = qAlpha(icon.pixel(x, y)) == 255;
        }
    }
    if (!opaque) {
        return false;
    }
    for (int dy = 0; dy + icon.height() <= part.height(); ++dy) {
        for (int dx = 0; dx + icon.width() <= part.width(); ++dx) {
            bool all = true;
            for (int y = 0; all && y < icon.height(); ++y) {
                for (int x = 0; all && x < icon.width(); ++x) {
                    const QRgb pixel = icon.pixel(x, y);
                    all = qAlpha(pixel) != 255
                        || qRgb(qRed(pixel), qGreen(pixel), qBlue(pixel)) == part.pixel(dx + x, dy + y);
                }
            }
            if (all) {
                return true;
            }
        }
    }
    return false;
}

class XEmbedTray : public TrayTest
{
protected:
    void SetUp() override
    {
        TrayTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        QString error;
        ASSERT_TRUE(display.startTrayHost(scaledMs(10000), &error)) << error;
        // An address where no bus listens: no session bus, and none started on demand.
        agent = startAgent(QStringLiteral("unix:path=") + path("no-bus"));
    }

    // The agent's icon window once it sits in the tray host's panel; 0 when it does not.
    quint32 waitForEmbeddedIcon()
    {
        quint32 icon = 0;
        waitUntil(
            [&] {
                const QList<quint32> windows = display.search(kAgentWindows, scaledMs(5000));
                for (const quint32 window : windows) {
                    if (display.isDescendantOf(window, display.trayPanel(), scaledMs(5000))) {
                        icon = window;
                        return true;
                    }
                }
                return !agent->isRunning();
            },
            scaledMs(15000));
        return icon;
    }

    // A shown window of the agent outside the panel, such as its menu; 0 when none comes.
    quint32 waitForTopLevel()
    {
        quint32 found = 0;
        waitUntil(
            [&] {
                const QList<quint32> windows = display.search(kAgentWindows, scaledMs(5000));
                for (const quint32 window : windows) {
                    if (!display.isDescendantOf(window, display.trayPanel(), scaledMs(5000))) {
                        found = window;
                        return true;
                    }
                }
                return false;
            },
            scaledMs(10000));
        return found;
    }

    // Whether the icon area comes to show `icon`.
    bool waitForIcon(const QRect& area, const QImage& icon)
    {
        return waitUntil([&] { return shows(display.screenshot(scaledMs(5000)), area, icon); }, scaledMs(10000));
    }

    struct Menu
    {
        QRect area;
        QImage screen;
        QVector<VirtualDisplay::Word> words;
        QStringList lines;
    };

    // Opens the icon's context menu with the right button and reads it from
    // the screen; an empty area when no menu shows. The pointer stays near
    // the icon's lower edge, so that the menu leaves most of the icon in view.
    Menu openMenu(quint32 icon)
    {
        Menu menu;
        if (!pointer({QStringLiteral("mousemove"), QStringLiteral("--window"), QString::number(icon),
                QStringLiteral("11"), QStringLiteral("20"), QStringLiteral("click"), QStringLiteral("3")})) {
            return menu;
        }
        const quint32 window = waitForTopLevel();
        if (window == 0) {
            return menu;
        }
        menu.area = display.geometry(window, scaledMs(5000));
        menu.screen = display.screenshot(scaledMs(5000));
        if (menu.screen.isNull()) {
            menu.area = QRect();
            return menu;
        }
        menu.words = display.readWords(menu.screen.copy(menu.area), scaledMs(20000), &menu.lines);
        return menu;
    }

    // Clicks the entry whose first word the screen shows as `word`.
    bool choose(const Menu& menu, const QString& word)
    {
        for (const VirtualDisplay::Word& read : menu.words) {
            if (read.text == word) {
                const QPoint entry = menu.area.topLeft() + read.box.center();
                return pointer({QStringLiteral("mousemove"), QString::number(entry.x()), QString::number(entry.y()),
                    QStringLiteral("click"), QStringLiteral("1")});
            }
        }
        return false;
    }

    bool pointer(const QStringList& actions)
    {
        return !display.run(QStringLiteral("xdotool"), actions, scaledMs(5000)).isNull();
    }

    std::unique_ptr<ChildProcess> agent;
};

TEST_F(XEmbedTray, IconEmbedsAndItsClicksReachTheDaemon)
{
    const quint32 icon = waitForEmbeddedIcon();
    ASSERT_NE(icon, 0u) << "no icon in the panel: " << display.lastError() << agent->describe();
    const QRect iconArea = display.geometry(icon, scaledMs(5000));
    EXPECT_TRUE(display.geometry(display.trayPanel(), scaledMs(5000)).contains(iconArea)) << "lies on the panel";

    waitForLinkUp(*agent);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(waitForIcon(iconArea, trayIcon("normal_16.png"))) << "the normal icon once linked";
    EXPECT_FALSE(shows(display.screenshot(scaledMs(5000)), iconArea, trayIcon("offline_16.png")));

    // A double-click on the normal icon asks the daemon to check for commands.
    const QString window = QString::number(icon);
    ASSERT_TRUE(pointer({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QStringLiteral("10"),
        QStringLiteral("10"), QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"),
        QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("1")}))
        << display.lastError();
    EXPECT_FALSE(waitForCommand(QStringLiteral("COMMAND_CHECK_COMMANDS"), scaledMs(10000)).isEmpty())
        << agent->describe();

    // The right button opens the menu; what it shows is read from the screen.
    const Menu menu = openMenu(icon);
    ASSERT_FALSE(menu.area.isEmpty()) << "no menu: " << display.lastError();
    // The portal entry went with the first disconnected state; tickets are on in the stand-in's settings.
    EXPECT_EQ(menu.lines,
        QStringList({QStringLiteral("Submit ticket..."), QStringLiteral("Options..."), QStringLiteral("About"),
            QStringLiteral("Quit")}));
    const QRect shown = display.geometry(display.trayPanel(), scaledMs(5000))
                            .united(menu.area)
                            .adjusted(-16, 0, 0, 16)
                            .intersected(menu.screen.rect());
    savePicture(menu.screen.copy(shown), QStringLiteral("tray-xembed.png"));

    // About, chosen with the pointer where the screen shows it.
    ASSERT_TRUE(choose(menu, QStringLiteral("About"))) << menu.lines.join(QLatin1Char('|')) << display.lastError();
    EXPECT_FALSE(waitForCommand(QStringLiteral("COMMAND_ABOUT_BOX_INFO"), scaledMs(10000)).isEmpty())
        << agent->describe();
    EXPECT_FALSE(standin.waitForMessage("out", QStringLiteral("ABOUT_INFO"), scaledMs(10000)).isEmpty());

    // The dialog shows the server that only the stand-in knows.
    quint32 dialog = 0;
    waitUntil(
        [&] {
            const QList<quint32> found = display.search({QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                                            QStringLiteral("^About VORNMARK TAVRIN Agent$")},
                scaledMs(5000));
            dialog = found.isEmpty() ? 0 : found.first();
            return dialog != 0;
        },
        scaledMs(10000));
    ASSERT_NE(dialog, 0u) << "no About dialog: " << display.lastError() << agent->describe();
    const QString expected = QStringLiteral("Management server: ") + kServer;
    QStringList dialogLines;
    EXPECT_TRUE(waitUntil(
        [&] {
            const QImage now = display.screenshot(scaledMs(5000));
            display.readWords(now.copy(display.geometry(dialog, scaledMs(5000))), scaledMs(20000), &dialogLines);
            return dialogLines.contains(expected);
        },
        scaledMs(10000)))
        << dialogLines.join(QLatin1Char('|'));

    // The daemon goes away: the icon turns to the offline picture.
    standin.command("quit");
    ASSERT_TRUE(standin.waitForExit(scaledMs(10000)));
    EXPECT_TRUE(waitForIcon(iconArea, trayIcon("offline_16.png"))) << agent->describe();

    stopAgent(*agent);
}

// Quit tears down the tray while its window is embedded: everything that
// draws must go before the display connection does.
TEST_F(XEmbedTray, QuitFromTheMenuEndsTheAgentWithZero)
{
    const quint32 icon = waitForEmbeddedIcon();
    ASSERT_NE(icon, 0u) << "no icon in the panel: " << display.lastError() << agent->describe();
    const Menu menu = openMenu(icon);
    ASSERT_FALSE(menu.area.isEmpty()) << "no menu: " << display.lastError();
    ASSERT_TRUE(choose(menu, QStringLiteral("Quit"))) << menu.lines.join(QLatin1Char('|')) << display.lastError();
    ASSERT_TRUE(agent->waitForExit(scaledMs(10000))) << agent->describe();
    EXPECT_FALSE(agent->crashed()) << agent->describe();
    EXPECT_EQ(agent->exitCode(), 0) << agent->describe();
    EXPECT_EQ(agent->errorOutput().count(QStringLiteral("Exiting with code 0")), 1) << agent->describe();
}

} // namespace
