// The agent as a user starts it: the built bundle's program in real
// processes, against the daemon stand-in on a free port. Each test has its
// own temporary folder, in which the agents keep their instance list, lock
// files and sockets, and its own debug flag folder.

#include "AgentScratch.h"
#include "ChildProcess.h"
#include "QtPrinters.h"
#include "StandinProcess.h"
#include "TestTimeouts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

#include <unistd.h>

namespace {

using testsupport::ChildProcess;
using testsupport::scaledMs;
using testsupport::StandinProcess;

const QString kAgent = QStringLiteral(AGENT_EXECUTABLE);
const QString kListener = QStringLiteral(LOOPBACK_LISTENER);

class AgentTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(scratch.isValid());
        QString error;
        ASSERT_TRUE(standin.start({}, scaledMs(10000), &error)) << error.toStdString();
    }

    void setDebugFlag(bool on) { ASSERT_TRUE(scratch.setDebugFlag(on)); }

    // A start of the agent with `arguments`, as a user would make it, against
    // the daemon on `port` (default: the stand-in's), with `trustedUid` as
    // the user trusted beside root (default: ours, as the test main sets it).
    std::unique_ptr<ChildProcess> start(
        const QStringList& arguments = {}, quint16 port = 0, const QString& trustedUid = QString())
    {
        auto agent = prepare(port, trustedUid);
        EXPECT_TRUE(agent->start(kAgent, arguments)) << agent->errorText().toStdString();
        return agent;
    }

    // The same, before it starts: the caller picks the program.
    std::unique_ptr<ChildProcess> prepare(quint16 port = 0, const QString& trustedUid = QString())
    {
        auto agent = std::make_unique<ChildProcess>();
        scratch.applyTo(*agent, port != 0 ? port : standin.port());
        agent->setEnvironmentVariable(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        if (!trustedUid.isNull()) {
            agent->setEnvironmentVariable(QStringLiteral("AGENT_DAEMON_UID"), trustedUid);
        }
        return agent;
    }

    // A start that becomes the agent, with its link up and the settings in.
    std::unique_ptr<ChildProcess> startConnected(const QStringList& arguments = {})
    {
        const int from = standin.events().size();
        auto agent = start(arguments);
        EXPECT_FALSE(standin.waitForEvent(QStringLiteral("connected"), scaledMs(10000), from).isEmpty())
            << agent->describe().toStdString();
        EXPECT_FALSE(standin.waitForMessage("in", QStringLiteral("SETTINGS"), scaledMs(10000), from).isEmpty())
            << agent->describe().toStdString();
        EXPECT_FALSE(standin.waitForMessage("out", QStringLiteral("SETTINGS"), scaledMs(10000), from).isEmpty());
        return agent;
    }

    int connections() const
    {
        int count = 0;
        for (const QJsonObject& event : standin.events()) {
            count += event.value(QStringLiteral("event")).toString() == QLatin1String("connected");
        }
        return count;
    }

    QStringList leftovers() const { return scratch.leftovers(); }

    // A later start with `arguments`, which must hand its word to `agent`
    // and end with 0.
    void forward(const QStringList& arguments, ChildProcess& agent)
    {
        auto messenger = start(arguments);
        ASSERT_TRUE(messenger->waitForExit(scaledMs(10000))) << messenger->describe().toStdString();
        EXPECT_EQ(messenger->exitCode(), 0) << messenger->describe().toStdString();
        EXPECT_TRUE(messenger->errorOutput().contains(
            QStringLiteral("Another instance is running with pid = %1").arg(agent.pid())))
            << messenger->describe().toStdString();
    }

    // The next settings set that the agent sends, from event `from` on, with
    // the tray-icon setting `shown`; its index, or -1 when none comes.
    int waitForSettingsSent(bool shown, int from)
    {
        int index = -1;
        standin.waitForEvent(
            QStringLiteral("message"), scaledMs(10000), from,
            [&](const QJsonObject& event) {
                const QJsonObject settings
                    = event.value(QStringLiteral("payload")).toObject().value(QStringLiteral("settings")).toObject();
                return event.value(QStringLiteral("dir")).toString() == QLatin1String("in")
                    && event.value(QStringLiteral("type")).toString() == QLatin1String("SETTINGS")
                    && settings.value(QStringLiteral("isShowTrayIcon")) == QJsonValue(shown);
            },
            &index);
        return index;
    }

    testsupport::AgentScratch scratch;
    StandinProcess standin;
};

TEST_F(AgentTest, ConnectsAsksForTheSettingsAndEndsCleanlyOnExit)
{
    setDebugFlag(true);
    auto agent = startConnected();
    const QString user = QString::fromLocal8Bit(qgetenv("USER"));
    EXPECT_FALSE(agent
                     ->waitForErrorLine(QStringLiteral("VORNMARK TAVRIN Agent version 6.19.12726.18060 is starting "
                                                       "for user `"))
                     .isEmpty());
    EXPECT_FALSE(agent->waitForErrorLine(QStringLiteral("controlArgument = 'new_instance'")).isEmpty());
    // Its own default word is not applied to itself.
    EXPECT_FALSE(agent->errorOutput().contains(QStringLiteral("Message from another instance")));

    // "exit" from a later start: the icon goes, then the agent ends with 0.
    auto messenger = start({QStringLiteral("exit")});
    ASSERT_TRUE(messenger->waitForExit(scaledMs(10000))) << messenger->describe().toStdString();
    EXPECT_EQ(messenger->exitCode(), 0) << messenger->describe().toStdString();
    ASSERT_TRUE(agent->waitForExit(scaledMs(10000))) << agent->describe().toStdString();
    EXPECT_EQ(agent->exitCode(), 0) << agent->describe().toStdString();
    const QString log = agent->errorOutput();
    const int word = log.indexOf(QStringLiteral("Message from another instance: 'exit'"));
    const int hidden = log.indexOf(QStringLiteral("Tray icon hidden."));
    const int exiting = log.indexOf(QStringLiteral("Exiting with code 0"));
    EXPECT_TRUE(word >= 0 && word < hidden && hidden < exiting) << log.toStdString();
    EXPECT_EQ(connections(), 1);
    EXPECT_EQ(leftovers(), QStringList()) << "after a clean end";
}

TEST_F(AgentTest, LaterStartsForwardTheirWordAndEndWithZero)
{
    setDebugFlag(true);
    auto agent = startConnected();
    const struct
    {
        QStringList arguments;
        const char* received;
        // "new_instance" turns the tray-icon setting back on.
        bool restoresIcon;
    } cases[] = {
        {{}, "new_instance", true},
        {{"Settings"}, "new_instance", true},
        {{"unknown", "exit"}, "new_instance", true},
        {{"userownermessage-hello world"}, "userownermessage-hello world", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        int from = standin.events().size();
        if (c.restoresIcon) {
            // The daemon turns the icon off; the agent takes it and echoes it.
            standin.command("settings isShowTrayIcon=0");
            from = waitForSettingsSent(false, from);
            ASSERT_GE(from, 0) << agent->describe().toStdString();
        }
        forward(c.arguments, *agent);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_FALSE(
            agent->waitForErrorLine(
                     QStringLiteral("Message from another instance: '%1'").arg(QLatin1String(c.received)))
                .isEmpty())
            << agent->describe().toStdString();
        if (c.restoresIcon) {
            // The setting comes back on, and the whole set goes to the daemon.
            EXPECT_GE(waitForSettingsSent(true, from + 1), 0) << agent->describe().toStdString();
        }
        EXPECT_TRUE(agent->isRunning());
    }
    // None of them built an agent of its own.
    EXPECT_EQ(connections(), 1);
}

TEST_F(AgentTest, ExitWithNoAgentRunningEndsQuietly)
{
    setDebugFlag(true);
    auto start_ = start({QStringLiteral("exit")});
    ASSERT_TRUE(start_->waitForExit(scaledMs(10000))) << start_->describe().toStdString();
    EXPECT_EQ(start_->exitCode(), 0);
    const QString log = start_->errorOutput();
    EXPECT_TRUE(log.contains(QStringLiteral("controlArgument = 'exit'"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Exiting with code 0"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("IpcConfigCommand"))) << "no director was built";
    EXPECT_EQ(connections(), 0);
    EXPECT_EQ(leftovers(), QStringList());
}

TEST_F(AgentTest, SettingsAsItsOwnArgumentReachesTheOptionsPrompt)
{
    setDebugFlag(true);
    auto agent = start({QStringLiteral("settings")});
    EXPECT_FALSE(agent->waitForErrorLine(QStringLiteral("Message from another instance: 'settings'")).isEmpty())
        << agent->describe().toStdString();
    EXPECT_FALSE(agent->waitForErrorLine(QStringLiteral("VORNMARK TAVRIN Agent Options dialog is opening.")).isEmpty())
        << agent->describe().toStdString();
    // No administrator answers here: the agent goes on without the dialog.
    EXPECT_FALSE(standin.waitForEvent(QStringLiteral("connected"), scaledMs(10000)).isEmpty())
        << agent->describe().toStdString();
    EXPECT_TRUE(agent->isRunning());
}

TEST_F(AgentTest, TerminatingSignalsEndTheAgentWithTheirNumber)
{
    for (const int signalNumber : {SIGTERM, SIGINT, SIGQUIT}) {
        SCOPED_TRACE(signalNumber);
        auto agent = startConnected();
        ASSERT_TRUE(agent->sendSignal(signalNumber));
        ASSERT_TRUE(agent->waitForExit(scaledMs(10000))) << agent->describe().toStdString();
        EXPECT_FALSE(agent->crashed()) << agent->describe().toStdString();
        EXPECT_EQ(agent->exitCode(), signalNumber) << agent->describe().toStdString();
        EXPECT_EQ(agent->errorOutput().count(QStringLiteral("Exiting with code %1").arg(signalNumber)), 1)
            << agent->describe().toStdString();
        EXPECT_EQ(leftovers(), QStringList());
    }
}

TEST_F(AgentTest, HangupFollowsTheDebugFlagFile)
{
    auto agent = startConnected();
    EXPECT_FALSE(agent->errorOutput().contains(QStringLiteral("controlArgument"))) << "normal mode at start";

    // On: the record already has the debug form.
    setDebugFlag(true);
    ASSERT_TRUE(agent->sendSignal(SIGHUP));
    const QString enabled = agent->waitForErrorLine(QStringLiteral("Debug mode enabled"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("\\[\\d+\\] Debug mode enabled$")).match(enabled).hasMatch())
        << enabled.toStdString();

    // Unchanged: nothing.
    ASSERT_TRUE(agent->sendSignal(SIGHUP));
    // Off: the record has the normal form.
    setDebugFlag(false);
    ASSERT_TRUE(agent->sendSignal(SIGHUP));
    const QString disabled = agent->waitForErrorLine(QStringLiteral("Debug mode disabled"));
    EXPECT_TRUE(disabled.endsWith(QStringLiteral(": Debug mode disabled"))) << disabled.toStdString();
    EXPECT_EQ(agent->errorOutput().count(QStringLiteral("Debug mode")), 2) << agent->describe().toStdString();
    EXPECT_TRUE(agent->isRunning());

    ASSERT_TRUE(agent->sendSignal(SIGTERM));
    ASSERT_TRUE(agent->waitForExit(scaledMs(10000)));
    EXPECT_EQ(agent->exitCode(), SIGTERM);
}

TEST_F(AgentTest, ReconnectsWithinTheConnectPeriodAfterTheDaemonRestarts)
{
    auto agent = startConnected();
    const quint16 port = standin.port();
    standin.command("quit");
    ASSERT_TRUE(standin.waitForExit(scaledMs(10000)));

    StandinProcess restarted;
    QString error;
    ASSERT_TRUE(restarted.start({QStringLiteral("--port"), QString::number(port)}, scaledMs(10000), &error))
        << error.toStdString();
    // One period of 10 ticks of a second, and a little.
    EXPECT_FALSE(restarted.waitForEvent(QStringLiteral("connected"), scaledMs(12000)).isEmpty())
        << agent->describe().toStdString();
    EXPECT_TRUE(agent->isRunning());
}

// Started as an installed program usually is: by a bare name that a shell
// finds on PATH, where a link to the bundle's program sits. Argument zero is
// then only the name; the bundle is found all the same.
TEST_F(AgentTest, StartsThroughALinkOnPath)
{
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    ASSERT_TRUE(QFile::link(kAgent, bin.filePath(QStringLiteral("tavrin-agent"))));
    const auto viaPath = [&](const QStringList& words) {
        auto agent = prepare();
        agent->setEnvironmentVariable(
            QStringLiteral("PATH"), bin.path() + QLatin1Char(':') + QString::fromLocal8Bit(qgetenv("PATH")));
        // exec: the shell's process becomes the agent, with the name as typed.
        EXPECT_TRUE(agent->start(QStringLiteral("/bin/sh"),
            QStringList {QStringLiteral("-c"), QStringLiteral("exec tavrin-agent \"$@\""), QStringLiteral("sh")}
                + words))
            << agent->errorText().toStdString();
        return agent;
    };

    auto exitStart = viaPath({QStringLiteral("exit")});
    ASSERT_TRUE(exitStart->waitForExit(scaledMs(10000))) << exitStart->describe().toStdString();
    EXPECT_EQ(exitStart->exitCode(), 0) << exitStart->describe().toStdString();
    EXPECT_EQ(exitStart->errorOutput().count(QStringLiteral("Exiting with code 0")), 1)
        << exitStart->describe().toStdString();

    auto agent = viaPath({});
    EXPECT_FALSE(standin.waitForEvent(QStringLiteral("connected"), scaledMs(10000)).isEmpty())
        << agent->describe().toStdString();
    EXPECT_FALSE(standin.waitForMessage("in", QStringLiteral("SETTINGS"), scaledMs(10000)).isEmpty())
        << agent->describe().toStdString();
    ASSERT_TRUE(agent->sendSignal(SIGTERM));
    ASSERT_TRUE(agent->waitForExit(scaledMs(10000))) << agent->describe().toStdString();
    EXPECT_EQ(agent->exitCode(), SIGTERM) << agent->describe().toStdString();
}

// A copy of the agent's bundle without its GUI plug-in: the agent reports it
// in a modal box, whose loop runs while the agent is still starting. Words
// of later starts are logged and not acted on then, and a terminating signal
// ends the agent with its number.
TEST_F(AgentTest, WordsAndSignalsWhileStartingFailsAreHandled)
{
    QTemporaryDir copy;
    ASSERT_TRUE(copy.isValid());
    const QDir bundle(QFileInfo(kAgent).absoluteDir().filePath(QStringLiteral("../..")));
    const QDir contents(copy.filePath(QStringLiteral("TavrinAgent.app/Contents")));
    ASSERT_TRUE(contents.mkpath(QStringLiteral("MacOS")));
    ASSERT_TRUE(contents.mkpath(QStringLiteral("PlugIns")));
    // Copies: the kernel would name a link's target as the program.
    const QString program = contents.filePath(QStringLiteral("MacOS/TavrinAgent"));
    ASSERT_TRUE(QFile::copy(kAgent, program));
    ASSERT_TRUE(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    ASSERT_TRUE(QFile::copy(
        bundle.filePath(QStringLiteral("Contents/Info.plist")), contents.filePath(QStringLiteral("Info.plist"))));
    const QDir plugIns(bundle.filePath(QStringLiteral("Contents/PlugIns")));
    for (const QString& type : plugIns.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        ASSERT_TRUE(QFile::link(plugIns.filePath(type), contents.filePath(QStringLiteral("PlugIns/") + type)));
    }
    ASSERT_FALSE(QFile::exists(contents.filePath(QStringLiteral("PlugIns/Gui.dylib"))));

    setDebugFlag(true);
    auto agent = prepare();
    ASSERT_TRUE(agent->start(program, {})) << agent->errorText().toStdString();
    // From here on it is in the instance list.
    ASSERT_FALSE(agent->waitForErrorLine(QStringLiteral("controlArgument = 'new_instance'")).isEmpty())
        << agent->describe().toStdString();

    const struct
    {
        QStringList arguments;
        const char* word;
    } cases[] = {
        {{}, "new_instance"},
        {{"settings"}, "settings"},
        {{"exit"}, "exit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        forward(c.arguments, *agent);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_FALSE(
            agent
                ->waitForErrorLine(
                    QStringLiteral("The agent is still starting; '%1' is not acted on").arg(QLatin1String(c.word)))
                .isEmpty())
            << agent->describe().toStdString();
        EXPECT_TRUE(agent->isRunning()) << agent->describe().toStdString();
    }

    ASSERT_TRUE(agent->sendSignal(SIGTERM));
    ASSERT_TRUE(agent->waitForExit(scaledMs(10000))) << agent->describe().toStdString();
    EXPECT_FALSE(agent->crashed()) << agent->describe().toStdString();
    EXPECT_EQ(agent->exitCode(), SIGTERM) << agent->describe().toStdString();
    const QString log = agent->errorOutput();
    EXPECT_EQ(log.count(QStringLiteral("Exiting with code")), 1) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Exiting with code 15"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("Fatal error"))) << log.toStdString();
    EXPECT_EQ(connections(), 0);
    EXPECT_EQ(leftovers(), QStringList());
}

// A listener of another user on the daemon's port is not taken for the
// daemon: the agent closes the connection before a byte goes either way.
TEST_F(AgentTest, ADaemonOfAnotherUserGetsNothing)
{
    const bool root = ::getuid() == 0;
    ChildProcess listener;
    ASSERT_TRUE(listener.start(kListener, root ? QStringList {QStringLiteral("--as-nobody")} : QStringList()))
        << listener.errorText().toStdString();
    const QString listening = listener.waitForLine(QStringLiteral("listening"), scaledMs(10000));
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("port=(\\d+) uid=(\\d+)")).match(listening);
    ASSERT_TRUE(match.hasMatch()) << listener.describe().toStdString();

    // Root is always trusted, so as root the listener runs as nobody; else
    // the agent trusts only root.
    setDebugFlag(true);
    auto agent = start({}, static_cast<quint16>(match.captured(1).toUInt()), QStringLiteral("0"));

    const QString refused = agent->waitForErrorLine(QStringLiteral("connection refused"), scaledMs(10000));
    EXPECT_TRUE(refused.contains(QStringLiteral("is owned by uid %1").arg(match.captured(2))))
        << agent->describe().toStdString();
    EXPECT_FALSE(listener.waitForLine(QStringLiteral("accepted"), scaledMs(10000)).isEmpty());
    EXPECT_FALSE(listener.waitForLine(QStringLiteral("closed bytes=0"), scaledMs(10000)).isEmpty())
        << listener.describe().toStdString();
    EXPECT_FALSE(agent->errorOutput().contains(QStringLiteral("IPC connection established.")));
    EXPECT_TRUE(agent->isRunning());
    listener.closeStdin();
}

} // namespace
