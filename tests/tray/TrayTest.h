#pragma once

// The agent's program from the bundle as a user meets it: on a display of
// the test's own (Xvfb, the xcb platform), against the daemon stand-in on a
// free port, with its own temporary, runtime and debug flag folders.

#include "AgentScratch.h"
#include "ChildProcess.h"
#include "QtPrinters.h"
#include "StandinProcess.h"
#include "TestTimeouts.h"
#include "VirtualDisplay.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

namespace traytest {

using testsupport::ChildProcess;
using testsupport::scaledMs;
using testsupport::StandinProcess;
using testsupport::VirtualDisplay;

// The About data names it; nothing in the agent knows it beforehand.
const QString kServer = QStringLiteral("tray-check.example.org");

class TrayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(scratch.isValid());
        // Debug mode: its records explain a failure.
        ASSERT_TRUE(scratch.setDebugFlag(true));
        QString error;
        ASSERT_TRUE(display.start(scaledMs(10000), &error)) << error;
        ASSERT_TRUE(standin.start({QStringLiteral("--server"), kServer}, scaledMs(10000), &error)) << error;
    }

    QString path(const char* name) const { return scratch.path(name); }

    // The agent on the display, with `sessionBus` as its session bus address.
    std::unique_ptr<ChildProcess> startAgent(const QString& sessionBus)
    {
        auto agent = std::make_unique<ChildProcess>();
        scratch.applyTo(*agent, standin.port());
        agent->setEnvironmentVariable(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        agent->setEnvironmentVariable(QStringLiteral("DISPLAY"), display.name());
        agent->setEnvironmentVariable(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), sessionBus);
        EXPECT_TRUE(agent->start(QStringLiteral(AGENT_EXECUTABLE), {})) << agent->errorText();
        return agent;
    }

    // Waits for the link and the settings exchange: from then on the agent
    // has taken its normal state.
    void waitForLinkUp(ChildProcess& agent)
    {
        ASSERT_FALSE(standin.waitForEvent(QStringLiteral("connected"), scaledMs(15000)).isEmpty()) << agent.describe();
        ASSERT_FALSE(standin.waitForMessage("in", QStringLiteral("SETTINGS"), scaledMs(10000)).isEmpty())
            << agent.describe();
        ASSERT_FALSE(standin.waitForMessage("out", QStringLiteral("SETTINGS"), scaledMs(10000)).isEmpty());
    }

    // A COMMAND query of the agent that carries `command`.
    QJsonObject waitForCommand(const QString& command, int ms)
    {
        return standin.waitForEvent(QStringLiteral("message"), ms, 0, [&](const QJsonObject& event) {
            return event.value(QStringLiteral("dir")).toString() == QLatin1String("in")
                && event.value(QStringLiteral("type")).toString() == QLatin1String("COMMAND")
                && event.value(QStringLiteral("payload")).toObject().value(QStringLiteral("command")).toString()
                == command;
        });
    }

    // Stops the agent as the session would at logout and checks its clean end.
    void stopAgent(ChildProcess& agent)
    {
        ASSERT_TRUE(agent.sendSignal(SIGTERM));
        ASSERT_TRUE(agent.waitForExit(scaledMs(10000))) << agent.describe();
        EXPECT_EQ(agent.exitCode(), SIGTERM) << agent.describe();
    }

    // Keeps a picture for the documentation in <build>/pictures.
    static void savePicture(const QImage& picture, const QString& name)
    {
        const QDir folder(QStringLiteral(AGENT_PICTURES_DIR));
        ASSERT_TRUE(folder.mkpath(QStringLiteral(".")));
        ASSERT_TRUE(picture.save(folder.filePath(name))) << name;
    }

    // The agent's own tray pictures, from its compiled-in resources.
    static QImage trayIcon(const char* name)
    {
        return QImage(QStringLiteral(":/images/icons_16x16/") + QLatin1String(name))
            .convertToFormat(QImage::Format_ARGB32);
    }

    testsupport::AgentScratch scratch;
    VirtualDisplay display;
    StandinProcess standin;
};

} // namespace traytest
