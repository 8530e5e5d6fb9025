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
