// The controller with our own GUI plug-in, the bundle's Gui.dylib, as the
// agent runs it: the daemon's requests through the loopback harness, the
// dialogs read and answered on the screen as the user sees them.

#include "agent/ControllerAgent.h"
#include "proto/xanoIpc.pb.h"

#include "ControllerHarness.h"
#include "QtPrinters.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QWidget>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testsupport::remote;
using testsupport::texts;
using Remote = xanoIpc::RemoteConnectionMessage;

class ControllerWithOurPluginTest : public ::testing::Test, protected testsupport::ControllerHarness
{
protected:
    ControllerWithOurPluginTest()
        : ControllerHarness(QStringLiteral(AGENT_GUI_PLUGIN_DIR))
    { }

    void SetUp() override { build(nullptr); }
};

// The shown window with that name, or null.
QWidget* shownDialog(const char* objectName)
{
    const QList<QWidget*> windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
        if (window->isVisible() && window->objectName() == QLatin1String(objectName)) {
            return window;
        }
    }
    return nullptr;
}

TEST_F(ControllerWithOurPluginTest, ApprovalRequestOverAShownOneShowsItsOwnTextAndAllowAnswersIt)
{
    startRunning();
    deliver(remote(Remote::APPROVE, [](Remote& r) {
        r.set_timeout(60);
        r.set_username("alice");
        r.set_message("Zebra Quartz from the helpdesk asks to help you");
        r.set_jid("j-1");
        r.set_token("t-1");
    }));
    QWidget* dialog = shownDialog("approveRemoteConnectionDialog");
    ASSERT_NE(dialog, nullptr);
    auto* message = dialog->findChild<QLabel*>(QStringLiteral("message"));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), QStringLiteral("Zebra Quartz from the helpdesk asks to help you"));

    // Before the user answers, a request without a message.
    deliver(remote(Remote::APPROVE, [](Remote& r) {
        r.set_timeout(60);
        r.set_username("mallory");
        r.set_jid("j-2");
        r.set_token("t-2");
    }));
    ASSERT_EQ(shownDialog("approveRemoteConnectionDialog"), dialog);
    EXPECT_EQ(message->text(),
        QStringLiteral("Your IT administrator (mallory) would like to view and control your desktop.<br/>"
                       "Please click «Allow» to start remote session."));

    auto* allow = dialog->findChild<QAbstractButton*>(QStringLiteral("allow"));
    ASSERT_NE(allow, nullptr);
    allow->click();
    EXPECT_EQ(texts(exchange()),
        std::vector<std::string>({"type: REMOTE_CONNECTION direction: QUERY query { remoteConnection { userName: "
                                  "\"mallory\" action: ALLOW jid: \"j-2\" token: \"t-2\" reason: USER_CHOICE } }"}));
    EXPECT_EQ(shownDialog("approveRemoteConnectionDialog"), nullptr);
}

} // namespace
