/*
 * Tests the agent's tray menu only through its object tree: the fixture finds its tray icon,
 * animation timer and actions by type or text, and tells which picture the tray shows by comparing
 * rendered 16x16 images with the known resource pictures. Each test drives the menu through its
 * public state and setter calls, then checks visibility, enabled state, icon, tool tip, timer
 * activity and which signals a trigger or double-click emits. Every test starts from a newly built
 * menu, and the States table builds one per row, so no state leaks between cases. Animation frames
 * are advanced by emitting the timer's timeout directly instead of waiting.
 */
#include "agent/MainMenu.h"

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTimer>

#include <gtest/gtest.h>

#include "TestTimeouts.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

using View::MainMenu;

namespace {

// Every picture the tray can show; shownIcon tries them in this order, and TrayPicturesAreDistinct
// proves no two render alike, so at most one can match.
const char* const kNormal = ":/images/icons_16x16/normal_16.png";
const char* const kOffline = ":/images/icons_16x16/offline_16.png";
const char* const kUpdate1 = ":/images/icons_16x16/update1_16.png";
const char* const kUpdate2 = ":/images/icons_16x16/update2_16.png";
const char* const kUpdate3 = ":/images/icons_16x16/update3_16.png";
const char* const kInstall1 = ":/images/icons_16x16/install1_16.png";
const char* const kInstall2 = ":/images/icons_16x16/install2_16.png";

// The tool tips the state table expects; a title set with setTitle replaces the tip, as
// TitleAndEnableSetters shows.
const char* const kNormalTip = "VORNMARK Client - Communication";
const char* const kConnectingTip = "Connecting to server...";

// Rendering at 16x16 and converting to one pixel format makes two icons compare equal exactly when
// their pixels do, whatever format each file was loaded in.
QImage imageOf(const QIcon& icon)
{
    return icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
}

class MainMenuTest : public ::testing::Test
{
protected:
    // A parentless menu owned by the fixture, so it is destroyed at the end of each test.
    void SetUp() override { menu = std::make_unique<MainMenu>(nullptr); }

    // These return the first child of that type; if the menu held more than one tray icon or
    // timer, the first found is the one checked.
    QSystemTrayIcon* tray() const { return menu->findChild<QSystemTrayIcon*>(); }
    QTimer* timer() const { return menu->findChild<QTimer*>(); }
    // The context menu has no parent (EntriesInMenuOrder checks this), so it is reached through
    // the tray icon rather than the menu's children.
    QMenu* contextMenu() const { return tray()->contextMenu(); }

    // Searches every action child by its text, hidden ones too, so entries kept out of the context
    // menu, such as unenroll, can still be found.
    QAction* action(const char* text) const
    {
        const QList<QAction*> actions = menu->findChildren<QAction*>();
        for (QAction* a : actions) {
            if (a->text() == QLatin1String(text)) {
                return a;
            }
        }
        // An absent entry marks the test failed and yields null.
        ADD_FAILURE() << "no action " << text;
        return nullptr;
    }
    // The texts keep their '&' mnemonic marks, since QAction::text returns them as set.
    QAction* portal() const { return action("Open TAVRIN portal"); }
    QAction* options() const { return action("&Options..."); }
    QAction* submitTicket() const { return action("Submit ticket..."); }

    // The resource path whose picture the icon shows, "" for none of ours.
    std::string shownIcon() const
    {
        // Renders the tray's current icon once and compares it with each known picture in turn.
        const QImage shown = imageOf(tray()->icon());
        for (const char* path : {kNormal, kOffline, kUpdate1, kUpdate2, kUpdate3, kInstall1, kInstall2}) {
            if (imageOf(QIcon(QString::fromLatin1(path))) == shown) {
                return path;
            }
        }
        // An empty result means the tray shows none of the known pictures, so a comparison with
        // any path fails and prints the empty string.
        return "";
    }
    std::string toolTip() const { return tray()->toolTip().toStdString(); }

    // One frame of the running animation, without waiting for it.
    void tick() const { ASSERT_TRUE(QMetaObject::invokeMethod(timer(), "timeout", Qt::DirectConnection)); }

    // Qt reads a hidden action as disabled; this is what showing it would give.
    static bool enabledOnceShown(QAction* action)
    {
        // A visible action's own state is read as is; only a hidden one needs the temporary show
        // below.
        if (action->isVisible()) {
            return action->isEnabled();
        }
        // Visibility is put back at once, so later checks see the action as the menu left it.
        action->setVisible(true);
        const bool enabled = action->isEnabled();
        action->setVisible(false);
        return enabled;
    }

    // Emitting the tray's activated signal stands for the platform reporting a double-click; the
    // menu's slots run before this returns, so signal counts can be read right after.
    void doubleClick() const { emit tray()->activated(QSystemTrayIcon::DoubleClick); }

    std::unique_ptr<MainMenu> menu;
};

TEST_F(MainMenuTest, TrayPicturesAreDistinct)
{
    // Each picture must load, and each pair must differ; the pointer comparison skips a picture
    // against itself.
    const char* const paths[] = {kNormal, kOffline, kUpdate1, kUpdate2, kUpdate3, kInstall1, kInstall2};
    for (const char* a : paths) {
        ASSERT_FALSE(QIcon(QString::fromLatin1(a)).pixmap(16, 16).isNull()) << a;
        for (const char* b : paths) {
            if (a != b) {
                EXPECT_NE(imageOf(QIcon(QString::fromLatin1(a))), imageOf(QIcon(QString::fromLatin1(b))))
                    << a << " " << b;
            }
        }
    }
}

TEST_F(MainMenuTest, EntriesInMenuOrder)
{
    std::vector<std::string> texts;
    for (QAction* a : contextMenu()->actions()) {
        // Separators are recorded as "-" so the expected list shows where they fall.
        texts.push_back(a->isSeparator() ? "-" : a->text().toStdString());
    }
    EXPECT_EQ(texts,
        (std::vector<std::string> {
            "Open TAVRIN portal", "Submit ticket...", "-", "&Options...", "&About", "-", "Show session info", "Quit"}));
    EXPECT_EQ(contextMenu()->defaultAction(), portal());
    // 75 is QFont::Bold on Qt 5's weight scale, so the default entry is drawn bold.
    EXPECT_EQ(portal()->font().weight(), 75);
    EXPECT_EQ(contextMenu()->parent(), nullptr);

    // The unenroll entry exists as a child but is hidden and absent from the context menu.
    QAction* unenroll = action("&Request unenroll...");
    ASSERT_NE(unenroll, nullptr);
    EXPECT_FALSE(unenroll->isVisible());
    EXPECT_FALSE(contextMenu()->actions().contains(unenroll));
    EXPECT_FALSE(action("Show session info")->isVisible());
    // Session info starts hidden and follows setVisibleItemSessionInfo both ways.
    menu->setVisibleItemSessionInfo(true);
    EXPECT_TRUE(action("Show session info")->isVisible());
    menu->setVisibleItemSessionInfo(false);
    EXPECT_FALSE(action("Show session info")->isVisible());
}

TEST_F(MainMenuTest, EachEntryEmitsItsSignal)
{
    struct Case
    {
        const char* text;
        const char* signal;
    };
    // Each entry's text and the one signal triggering it must emit.
    const Case cases[] = {
        {"&About", SIGNAL(showAboutDialog())},
        {"&Options...", SIGNAL(showOptionsDialog())},
        {"Open TAVRIN portal", SIGNAL(sigWebConsole())},
        {"&Request unenroll...", SIGNAL(sigUnenroll())},
        {"Submit ticket...", SIGNAL(sigSubmitTicket())},
        {"Show session info", SIGNAL(sigShowSessionInfo())},
    };
    // Every signal watched; a trigger must emit its own once and none of the others.
    const char* const all[] = {SIGNAL(showAboutDialog()), SIGNAL(showOptionsDialog()), SIGNAL(doLogout()),
        SIGNAL(_sigDoubleClick()), SIGNAL(sigShowSessionInfo()), SIGNAL(sigWebConsole()), SIGNAL(sigUnenroll()),
        SIGNAL(sigSubmitTicket()), SIGNAL(checkCommands())};
    for (const Case& c : cases) {
        // New spies per case, so counts from earlier triggers never add up.
        std::vector<std::unique_ptr<QSignalSpy>> spies;
        for (const char* signal : all) {
            spies.push_back(std::make_unique<QSignalSpy>(menu.get(), signal));
        }
        action(c.text)->trigger();
        for (size_t i = 0; i < spies.size(); ++i) {
            // all[i] + 1 skips the leading code digit SIGNAL puts before the signature, leaving a
            // readable name in the failure message.
            EXPECT_EQ(spies[i]->count(), qstrcmp(all[i], c.signal) == 0 ? 1 : 0) << c.text << " -> " << all[i] + 1;
        }
    }
}

TEST_F(MainMenuTest, QuitEndsTheEventLoopWithZero)
{
    QAction* quit = action("Quit");
    ASSERT_NE(quit, nullptr);
    // A zero-delay shot runs only once exec below has started the event loop.
    QTimer::singleShot(0, quit, &QAction::trigger);
    // Should Quit fail, the loop still ends, with a code the check rejects.
    // The guard dies with the test, so it cannot end a later test's loop.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    guard.start(testsupport::scaledMs(5000));
    // exec returns the code passed to exit, so 0 means Quit ended the loop.
    EXPECT_EQ(QApplication::exec(), 0);
}

// One row of the States table: steps applied to a new menu, then the expected visibility and
// enabled state of options, ticket and portal entries, the icon path, the tool tip, whether the
// frame timer runs, and what a double-click emits besides its own signal.
struct StateCase
{
    const char* name;
    std::function<void(MainMenu&)> steps;
    bool optionsVisible;
    bool optionsEnabled;
    bool submitVisible;
    bool submitEnabled;
    bool portalVisible;
    const char* icon;
    const char* tip;
    bool animating;
    bool webConsoleOnDoubleClick;
    bool checkCommandsOnDoubleClick;
};

TEST_F(MainMenuTest, States)
{
    const StateCase cases[] = {
        {"constructed", [](MainMenu&) {}, true, true, false, true, true, kOffline, kConnectingTip, false, false, false},
        {"disconnected", [](MainMenu& m) { m.stateDisconnected(); }, true, true, false, false, false, kOffline,
            kConnectingTip, false, false, false},
        {"normal", [](MainMenu& m) { m.stateNormal(); }, true, true, false, true, true, kNormal, kNormalTip, false,
            true, true},
        {"disconnected, normal",
            [](MainMenu& m) {
                // Once disconnected, the portal entry stays hidden, even after a later normal
                // state.
                m.stateDisconnected();
                m.stateNormal();
            },
            true, true, false, true, false, kNormal, kNormalTip, false, true, true},
        {"normal with tickets",
            [](MainMenu& m) {
                m.setItemSubmitTicketVisible(true);
                m.stateDisconnected();
                m.stateNormal();
            },
            true, true, true, true, false, kNormal, kNormalTip, false, true, true},
        {"tickets shown while disconnected",
            [](MainMenu& m) {
                // After normal then disconnected, a double-click still opens the web console but
                // checks no commands, and a ticket entry shown now stays disabled.
                m.stateNormal();
                m.stateDisconnected();
                m.setItemSubmitTicketVisible(true);
            },
            true, true, true, false, false, kOffline, kConnectingTip, false, true, false},
        {"normal, network error",
            [](MainMenu& m) {
                m.stateNormal();
                m.stateNetworkError();
            },
            true, true, false, true, false, kOffline, "Network error", false, true, false},
        {"normal, initial",
            [](MainMenu& m) {
                // Initial state hides the ticket entry again and drops the double-click links made
                // by normal.
                m.setItemSubmitTicketVisible(true);
                m.stateNormal();
                m.stateInitial();
            },
            true, true, false, true, true, kOffline, kConnectingTip, false, false, false},
        {"setting wait", [](MainMenu& m) { m.stateSettingWait(); }, true, false, false, true, true, kOffline,
            kConnectingTip, false, false, false},
        {"setting wait, ok",
            [](MainMenu& m) {
                // Setting wait disables options; setting ok enables them again.
                m.stateSettingWait();
                m.stateSettingOk();
            },
            true, true, false, true, true, kOffline, kConnectingTip, false, false, false},
        // Animations keep the icon until their first frame.
        {"normal, installing",
            [](MainMenu& m) {
                // Installing after normal keeps the normal picture until the first frame and keeps
                // both double-click links.
                m.stateNormal();
                m.stateInstalling();
            },
            true, true, false, true, true, kNormal, "Installing updates...", true, true, true},
        {"downloading", [](MainMenu& m) { m.stateDownloading(); }, true, true, false, true, true, kOffline,
            "Downloading updates...", true, false, false},
    };
    for (const StateCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Replacing the fixture's menu makes each row start from construction.
        menu = std::make_unique<MainMenu>(nullptr);
        c.steps(*menu);
        EXPECT_EQ(options()->isVisible(), c.optionsVisible);
        EXPECT_EQ(options()->isEnabled(), c.optionsEnabled);
        EXPECT_EQ(submitTicket()->isVisible(), c.submitVisible);
        EXPECT_EQ(portal()->isVisible(), c.portalVisible);
        // The portal stays the default entry in every state.
        EXPECT_EQ(contextMenu()->defaultAction(), portal());
        EXPECT_TRUE(tray()->isVisible());
        EXPECT_EQ(shownIcon(), c.icon);
        EXPECT_EQ(toolTip(), c.tip);
        EXPECT_EQ(timer()->isActive(), c.animating);

        // Spies are made after the steps, so only the double-click below is counted.
        QSignalSpy doubleClicks(menu.get(), SIGNAL(_sigDoubleClick()));
        QSignalSpy webConsole(menu.get(), SIGNAL(sigWebConsole()));
        QSignalSpy check(menu.get(), SIGNAL(checkCommands()));
        doubleClick();
        EXPECT_EQ(doubleClicks.count(), 1);
        EXPECT_EQ(webConsole.count(), c.webConsoleOnDoubleClick ? 1 : 0);
        EXPECT_EQ(check.count(), c.checkCommandsOnDoubleClick ? 1 : 0);
        // Read last, after the double-click, so the temporary show cannot change the signals
        // checked above.
        EXPECT_EQ(enabledOnceShown(submitTicket()), c.submitEnabled);
    }
}

TEST_F(MainMenuTest, NormalStateLinksTheDoubleClickOnce)
{
    // Three normal calls still give one signal of each per double-click, so repeated calls do not
    // stack connections.
    menu->stateNormal();
    menu->stateNormal();
    menu->stateNormal();
    QSignalSpy webConsole(menu.get(), SIGNAL(sigWebConsole()));
    QSignalSpy check(menu.get(), SIGNAL(checkCommands()));
    doubleClick();
    EXPECT_EQ(webConsole.count(), 1);
    EXPECT_EQ(check.count(), 1);
}

TEST_F(MainMenuTest, OnlyTheDoubleClickCounts)
{
    menu->stateNormal();
    QSignalSpy doubleClicks(menu.get(), SIGNAL(_sigDoubleClick()));
    QSignalSpy webConsole(menu.get(), SIGNAL(sigWebConsole()));
    QSignalSpy check(menu.get(), SIGNAL(checkCommands()));
    // Every activation reason other than a double-click is ignored.
    for (auto reason :
        {QSystemTrayIcon::Trigger, QSystemTrayIcon::Context, QSystemTrayIcon::MiddleClick, QSystemTrayIcon::Unknown}) {
        emit tray()->activated(reason);
    }
    EXPECT_EQ(doubleClicks.count(), 0);
    EXPECT_EQ(webConsole.count(), 0);
    EXPECT_EQ(check.count(), 0);
}

TEST_F(MainMenuTest, DownloadFramesInTurn)
{
    menu->stateNormal();
    menu->setTrayIcon(MainMenu::ICON_DOWNLOADING);
    // Asked twice: the interval restarts, still one frame per timeout.
    menu->setTrayIcon(MainMenu::ICON_DOWNLOADING);
    EXPECT_TRUE(timer()->isActive());
    // Frames change every 500 ms.
    EXPECT_EQ(timer()->interval(), 500);
    EXPECT_EQ(shownIcon(), kNormal);
    // The download frames cycle update1, update2, update3 and wrap to update1.
    for (const char* expected : {kUpdate1, kUpdate2, kUpdate3, kUpdate1, kUpdate2}) {
        tick();
        EXPECT_EQ(shownIcon(), expected);
    }

    // The install animation starts at its first frame, and after it the
    // download animation starts at update1 again.
    menu->setTrayIcon(MainMenu::ICON_INSTALLING);
    for (const char* expected : {kInstall1, kInstall2, kInstall1}) {
        tick();
        EXPECT_EQ(shownIcon(), expected);
    }
    menu->setTrayIcon(MainMenu::ICON_DOWNLOADING);
    tick();
    EXPECT_EQ(shownIcon(), kUpdate1);

    // A still icon stops the frames.
    menu->setTrayIcon(MainMenu::ICON_NORMAL);
    EXPECT_FALSE(timer()->isActive());
    // With a still icon the frame slot changes nothing, even when called directly.
    tick();
    EXPECT_EQ(shownIcon(), kNormal);
    menu->setTrayIcon(MainMenu::ICON_DOWNLOADING);
    tick();
    EXPECT_EQ(shownIcon(), kUpdate1);
}

TEST_F(MainMenuTest, DownloadingTwiceLeavesTheAnimationAlone)
{
    menu->stateDownloading();
    tick();
    EXPECT_EQ(shownIcon(), kUpdate1);
    menu->setTitle(QStringLiteral("title"));
    // A second downloading call neither restarts the frames nor overwrites the tip set by
    // setTitle.
    menu->stateDownloading();
    EXPECT_EQ(toolTip(), "title");
    tick();
    EXPECT_EQ(shownIcon(), kUpdate2);
}

TEST_F(MainMenuTest, DoubleClickOnAnimationFrameChecksNothing)
{
    menu->stateNormal();
    menu->stateDownloading();
    tick();
    QSignalSpy webConsole(menu.get(), SIGNAL(sigWebConsole()));
    QSignalSpy check(menu.get(), SIGNAL(checkCommands()));
    // On an animation frame, the double-click still opens the web console but checks no commands.
    doubleClick();
    EXPECT_EQ(webConsole.count(), 1);
    EXPECT_EQ(check.count(), 0);
}

TEST_F(MainMenuTest, IconNoneHidesAndKeepsTheKind)
{
    menu->stateNormal();
    // Hiding keeps the tool tip, and showing again brings back the picture of the kept kind.
    menu->setTrayIcon(MainMenu::ICON_NONE);
    EXPECT_FALSE(tray()->isVisible());
    EXPECT_EQ(toolTip(), kNormalTip);
    menu->setTrayIconVisible(true);
    EXPECT_TRUE(tray()->isVisible());
    EXPECT_EQ(shownIcon(), kNormal);

    // The network-error kind survives a hide and show in the same way.
    menu->stateNetworkError();
    menu->setTrayIcon(MainMenu::ICON_NONE);
    menu->setTrayIconVisible(true);
    EXPECT_TRUE(tray()->isVisible());
    EXPECT_EQ(shownIcon(), kOffline);
}

TEST_F(MainMenuTest, HiddenIconStartsNoAnimation)
{
    menu->setTrayIconVisible(false);
    EXPECT_FALSE(tray()->isVisible());
    // With the icon hidden, asking for an animation starts no timer, and a direct frame does not
    // show the icon.
    menu->setTrayIcon(MainMenu::ICON_DOWNLOADING);
    EXPECT_FALSE(timer()->isActive());
    EXPECT_FALSE(tray()->isVisible());
    tick();
    EXPECT_FALSE(tray()->isVisible());

    // The kind was kept: showing the icon again starts the frames.
    menu->setTrayIconVisible(true);
    EXPECT_TRUE(timer()->isActive());
    tick();
    EXPECT_TRUE(tray()->isVisible());
    EXPECT_EQ(shownIcon(), kUpdate1);
}

TEST_F(MainMenuTest, HidingStopsARunningAnimation)
{
    menu->stateInstalling();
    tick();
    EXPECT_EQ(shownIcon(), kInstall1);
    // Hiding stops the timer, and direct frames while hidden leave the picture at install1.
    menu->setTrayIconVisible(false);
    EXPECT_FALSE(tray()->isVisible());
    EXPECT_FALSE(timer()->isActive());
    tick();
    tick();
    EXPECT_FALSE(tray()->isVisible());
    EXPECT_EQ(shownIcon(), kInstall1);

    // Back on, the animation goes on from its frame after one interval.
    menu->setTrayIconVisible(true);
    EXPECT_TRUE(timer()->isActive());
    tick();
    EXPECT_TRUE(tray()->isVisible());
    EXPECT_EQ(shownIcon(), kInstall2);
}

TEST_F(MainMenuTest, UnknownKindShowsTheNormalIcon)
{
    // A value outside the named kinds shows the normal picture and tip.
    menu->setTrayIcon(static_cast<MainMenu::icon_type>(7));
    EXPECT_EQ(shownIcon(), kNormal);
    EXPECT_EQ(toolTip(), kNormalTip);
    // The unknown kind is kept as normal: after a hide and show it comes back as the normal
    // picture, not the earlier offline one.
    menu->stateNetworkError();
    menu->setTrayIcon(static_cast<MainMenu::icon_type>(7));
    menu->setTrayIcon(MainMenu::ICON_NONE);
    menu->setTrayIconVisible(true);
    EXPECT_EQ(shownIcon(), kNormal);
}

TEST_F(MainMenuTest, TitleAndEnableSetters)
{
    // The title goes to both the context menu and the tool tip.
    menu->setTitle(QStringLiteral("Agent"));
    EXPECT_EQ(contextMenu()->title(), QStringLiteral("Agent"));
    EXPECT_EQ(toolTip(), "Agent");
    menu->setEnableItemOptions(false);
    EXPECT_FALSE(options()->isEnabled());
    menu->setEnableItemSubmitTicket(false);
    EXPECT_FALSE(submitTicket()->isEnabled());
}

TEST(MainMenuCategory, TakenFromTheEnvironmentWhenNotEmpty)
{
    struct Case
    {
        const char* value;
        bool set;
    };
    // A non-empty variable sets the category property on the tray icon; an empty one leaves it
    // unset.
    for (const Case& c : {Case {"Communications", true}, Case {"", false}}) {
        qputenv("SNI_CATEGORY", c.value);
        MainMenu menu(nullptr);
        const QVariant category = menu.findChild<QSystemTrayIcon*>()->property("_qt_sni_category");
        EXPECT_EQ(category.isValid(), c.set) << c.value;
        if (c.set) {
            EXPECT_EQ(category.toString(), QString::fromLatin1(c.value));
        }
    }
    // With the variable removed altogether, no category is set either.
    qunsetenv("SNI_CATEGORY");
    MainMenu menu(nullptr);
    EXPECT_FALSE(menu.findChild<QSystemTrayIcon*>()->property("_qt_sni_category").isValid());
}

} // namespace
