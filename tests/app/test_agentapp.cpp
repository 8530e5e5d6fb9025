// The application object in start-up corners that the program's own command
// line cannot reach on purpose, in a child process (agentapp_child).

#include "AgentScratch.h"
#include "ChildProcess.h"
#include "QtPrinters.h"
#include "RefusingPort.h"
#include "TestTimeouts.h"

#include <gtest/gtest.h>

namespace {

using testsupport::ChildProcess;
using testsupport::scaledMs;

const QString kChild = QStringLiteral(AGENTAPP_CHILD);

class AgentAppTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(scratch.isValid());
        ASSERT_TRUE(scratch.setDebugFlag(true));
        scratch.applyTo(child, noDaemon.port());
    }

    testsupport::AgentScratch scratch;
    testsupport::RefusingPort noDaemon;
    ChildProcess child;
};

// The agent's own "exit", applied before the toolkit loop runs, as when the
// agent it was meant for ended between the two instance checks: the agent
// ends, with 0, instead of staying on with its icon hidden.
TEST_F(AgentAppTest, ExitAppliedDuringInitializationEndsTheAgentWithZero)
{
    ASSERT_TRUE(child.start(kChild, {QStringLiteral("exit-while-starting")})) << child.errorText();
    ASSERT_TRUE(child.waitForExit(scaledMs(10000))) << child.describe();
    EXPECT_EQ(child.exitCode(), 0) << child.describe();
    const QString log = child.errorOutput();
    EXPECT_EQ(log.count(QStringLiteral("Exiting with code")), 1) << log;
    const int word = log.indexOf(QStringLiteral("Message from another instance: 'exit'"));
    const int hidden = log.indexOf(QStringLiteral("Tray icon hidden."));
    const int exiting = log.indexOf(QStringLiteral("Exiting with code 0"));
    EXPECT_TRUE(word >= 0 && word < hidden && hidden < exiting) << log;
    EXPECT_EQ(scratch.leftovers(), QStringList());
}

// Without the signal pipe a handler would record into nothing: the signals
// keep their default actions, so SIGTERM still ends the agent.
TEST_F(AgentAppTest, TerminatingSignalsStillEndTheAgentWhenThePipeCannotBeMade)
{
    ASSERT_TRUE(child.start(kChild, {QStringLiteral("no-signal-pipe")})) << child.errorText();
    ASSERT_TRUE(child.waitForExit(scaledMs(10000))) << child.describe();
    EXPECT_TRUE(child.crashed()) << child.describe();
    EXPECT_FALSE(child.output().contains(QStringLiteral("survived"))) << child.describe();
    const QString log = child.errorOutput();
    EXPECT_TRUE(log.contains(QStringLiteral("A signal pipe exists already"))) << log;
    EXPECT_TRUE(log.contains(QStringLiteral("Signals keep their default actions"))) << log;
}

} // namespace
