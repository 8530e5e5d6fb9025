// The agent's icon in an XEmbed tray (trayer) on a display of the test's
// own, driven with the pointer as a user drives it. No session bus: with one
// that has a StatusNotifier watcher, the toolkit would use that instead.

#include "TestWait.h"
#include "TrayTest.h"

#include <QStringList>

#include <algorithm>

namespace {

using namespace traytest;
using testsupport::waitUntil;

// xdotool finds the agent's windows by the executable's name.
const QStringList kAgentWindows {
    QStringLiteral("--onlyvisible"), QStringLiteral("--classname"), QStringLiteral("^TavrinAgent$")};

// The toolkit marks its popup menus so for the window manager.
const QString kMenuType = QStringLiteral("_NET_WM_WINDOW_TYPE_POPUP_MENU");

// The menu once linked, as read from the screen: the portal entry went with
// the first disconnected state; tickets are on in the stand-in's settings.
const QStringList kLinkedMenu {
    QStringLiteral("Submit ticket..."), QStringLiteral("Options..."), QStringLiteral("About"), QStringLiteral("Quit")};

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

    // The agent's context menu while it is shown; 0 when it is not. Known
    // by its window type, as the icon's tooltip is a shown window of the
    // agent outside the panel too.
    quint32 shownMenu()
    {
        const QList<quint32> windows = display.search(kAgentWindows, scaledMs(5000));
        for (const quint32 window : windows) {
            if (display.windowTypes(window, scaledMs(5000)).contains(kMenuType)) {
                return window;
            }
        }
        return 0;
    }

    // Whether the icon area comes to show `icon`.
    bool waitForIcon(const QRect& area, const QImage& icon)
    {
        return waitUntil([&] { return shows(display.screenshot(scaledMs(5000)), area, icon); }, scaledMs(10000));
    }

    struct Menu
    {
        quint32 window = 0;
        QRect area;
        QImage screen;
        QVector<VirtualDisplay::Word> words;
        QStringList lines;
        // Why the reading is incomplete, for failure messages.
        QString problem;
    };

    // The shown menu as the screen has it now; no words unless it kept its
    // place and size while the screen was taken.
    Menu readMenu()
    {
        Menu menu;
        menu.window = shownMenu();
        if (menu.window == 0) {
            menu.problem = QStringLiteral("no menu shown: ") + display.lastError();
            return menu;
        }
        menu.area = display.geometry(menu.window, scaledMs(5000));
        menu.screen = display.screenshot(scaledMs(5000));
        if (menu.area.isEmpty() || menu.screen.isNull()) {
            menu.problem = QStringLiteral("no geometry or screenshot: ") + display.lastError();
            return menu;
        }
        if (display.geometry(menu.window, scaledMs(5000)) != menu.area) {
            menu.problem = QStringLiteral("the menu changed while the screen was taken");
            return menu;
        }
        menu.words = display.readWords(menu.screen.copy(menu.area), scaledMs(20000), &menu.lines);
        if (menu.words.isEmpty()) {
            menu.problem = QStringLiteral("no text read: ") + display.lastError();
        }
        return menu;
    }

    // Opens the icon's context menu with the right button and reads it from
    // the screen until it shows `entries`: its window is mapped before it is
    // drawn, and the entry that the settings show comes when they are in, which
    // moves the others. The last reading when it never shows them. The pointer
    // stays near the icon's lower edge, so that the menu leaves most of the
    // icon in view.
    Menu openMenu(quint32 icon, const QStringList& entries)
    {
        Menu menu;
        if (!pointer({QStringLiteral("mousemove"), QStringLiteral("--window"), QString::number(icon),
                QStringLiteral("11"), QStringLiteral("20"), QStringLiteral("click"), QStringLiteral("3")})) {
            menu.problem = display.lastError();
            return menu;
        }
        waitUntil(
            [&] {
                menu = readMenu();
                return menu.lines == entries || !agent->isRunning();
            },
            scaledMs(20000));
        return menu;
    }

    // Clicks the entry whose first word `menu` showed as `word`, if the menu
    // is still where it was read, and waits until it has closed, which it
    // does when it takes the click. False, with the reason in `why`, when not.
    bool choose(const Menu& menu, const QString& word, QString* why)
    {
        const auto read = std::find_if(menu.words.begin(), menu.words.end(),
            [&](const VirtualDisplay::Word& candidate) { return candidate.text == word; });
        if (read == menu.words.end()) {
            *why = QStringLiteral("\"%1\" not in the menu: %2").arg(word, menu.lines.join(QLatin1Char('|')));
            return false;
        }
        if (!display.isViewable(menu.window, scaledMs(5000))
            || display.geometry(menu.window, scaledMs(5000)) != menu.area) {
            *why = QStringLiteral("the menu closed or moved since it was read");
            return false;
        }
        const QPoint entry = menu.area.topLeft() + read->box.center();
        if (!pointer({QStringLiteral("mousemove"), QString::number(entry.x()), QString::number(entry.y()),
                QStringLiteral("click"), QStringLiteral("1")})) {
            *why = display.lastError();
            return false;
        }
        // An agent that ends takes its menu along.
        if (!waitUntil([&] { return !agent->isRunning() || !display.isViewable(menu.window, scaledMs(5000)); },
                scaledMs(10000))) {
            *why = QStringLiteral("the menu stayed open after a click on \"%1\"").arg(word);
            return false;
        }
        return true;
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
    const Menu menu = openMenu(icon, kLinkedMenu);
    ASSERT_FALSE(menu.area.isEmpty()) << "no menu: " << menu.problem;
    // Entries chosen from another reading might have moved since.
    ASSERT_EQ(menu.lines, kLinkedMenu) << menu.problem;
    const QRect shown = display.geometry(display.trayPanel(), scaledMs(5000))
                            .united(menu.area)
                            .adjusted(-16, 0, 0, 16)
                            .intersected(menu.screen.rect());
    savePicture(menu.screen.copy(shown), QStringLiteral("tray-xembed.png"));

    // About, chosen with the pointer where the screen shows it.
    QString why;
    ASSERT_TRUE(choose(menu, QStringLiteral("About"), &why)) << why << agent->describe();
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
    // Linked, so that no state change moves the entries under the pointer.
    waitForLinkUp(*agent);
    ASSERT_FALSE(HasFatalFailure());
    const Menu menu = openMenu(icon, kLinkedMenu);
    ASSERT_FALSE(menu.area.isEmpty()) << "no menu: " << menu.problem;
    ASSERT_EQ(menu.lines, kLinkedMenu) << menu.problem;
    // Chosen once: the menu closed on it, so the agent must end.
    QString why;
    ASSERT_TRUE(choose(menu, QStringLiteral("Quit"), &why)) << why << agent->describe();
    ASSERT_TRUE(agent->waitForExit(scaledMs(10000))) << "Quit taken, the agent still runs: " << agent->describe();
    EXPECT_FALSE(agent->crashed()) << agent->describe();
    EXPECT_EQ(agent->exitCode(), 0) << agent->describe();
    EXPECT_EQ(agent->errorOutput().count(QStringLiteral("Exiting with code 0")), 1) << agent->describe();
}

} // namespace
