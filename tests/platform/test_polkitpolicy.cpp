// The agent's polkit policy file: read as polkit reads it, against the
// prompts the agent asks with, and, where the tools are there, validated by
// polkit's DTD and shown by a running polkit.

#include "ChildProcess.h"
#include "QtPrinters.h"
#include "TestTimeouts.h"
#include "platform/PolkitActions.h"

#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <vector>

using testsupport::ChildProcess;
using testsupport::scaledMs;

namespace {

// kPolicy is the policy file's path from the build. kVendor is the text that both the file's
// <vendor> and pkaction's vendor line must equal.
const QString kPolicy = QStringLiteral(AGENT_POLKIT_POLICY);
const QString kVendor = QStringLiteral("VORNMARK TAVRIN Agent");

// One action as the tests require it: its id, and the exact message polkit shows.
struct Expected
{
    QString id;
    QString message;
};

// The prompts of the Options and unenroll roads, word for word.
const std::vector<Expected> kExpected = {
    {QStringLiteral("com.vornmark.osxclient.agent.options"),
        QStringLiteral("VORNMARK TAVRIN Agent Options dialog is opening.")},
    {QStringLiteral("com.vornmark.osxclient.agent.unenroll"),
        QStringLiteral("Your device will be removed from the TAVRIN portal.")},
};

// Administrator authentication everywhere, kept for a while in an active session.
const QMap<QString, QString> kDefaults = {
    {QStringLiteral("allow_any"), QStringLiteral("auth_admin")},
    {QStringLiteral("allow_inactive"), QStringLiteral("auth_admin")},
    {QStringLiteral("allow_active"), QStringLiteral("auth_admin_keep")},
};

// Descriptions and messages are collected as lists, so a repeated element shows up in the size and
// equality checks instead of overwriting a single value.
struct Action
{
    QString id;
    QStringList descriptions;
    QStringList messages;
    QMap<QString, QString> defaults;
};

// What readPolicy gathered. `error` stays empty only when the file opened and parsed without an
// XML error.
struct Policy
{
    QString doctype;
    QString root;
    QString vendor;
    std::vector<Action> actions;
    QString error;
};

// Stores every child of <defaults> under its element name, so a repeated child overwrites the
// earlier one. It returns once readNextStartElement reaches the end of <defaults>.
void readDefaults(QXmlStreamReader& xml, Action& action)
{
    while (xml.readNextStartElement()) {
        const QString name = xml.name().toString();
        action.defaults.insert(name, xml.readElementText());
    }
}

// Must be called while positioned on an <action> start tag. A missing id attribute gives an empty
// id. Unknown children are skipped, so the loop stays at the action's own level. The action is
// stored even if it lacks parts.
void readAction(QXmlStreamReader& xml, Policy& policy)
{
    Action action;
    action.id = xml.attributes().value(QLatin1String("id")).toString();
    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("description")) {
            action.descriptions.append(xml.readElementText());
        } else if (xml.name() == QLatin1String("message")) {
            action.messages.append(xml.readElementText());
        } else if (xml.name() == QLatin1String("defaults")) {
            readDefaults(xml, action);
        } else {
            xml.skipCurrentElement();
        }
    }
    policy.actions.push_back(action);
}

// Reads only the elements these tests look at: the doctype, the root name, <vendor> and each
// <action>. Other children of the root are skipped.
Policy readPolicy(const QString& path)
{
    Policy policy;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        policy.error = file.errorString();
        return policy;
    }
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        xml.readNext();
        // The DTD token carries the doctype name. It comes before the root element, so it is
        // recorded first.
        if (xml.isDTD()) {
            policy.doctype = xml.dtdName().toString();
        } else if (xml.isStartElement()) {
            policy.root = xml.name().toString();
            while (xml.readNextStartElement()) {
                if (xml.name() == QLatin1String("vendor")) {
                    policy.vendor = xml.readElementText();
                } else if (xml.name() == QLatin1String("action")) {
                    readAction(xml, policy);
                } else {
                    xml.skipCurrentElement();
                }
            }
        }
    }
    // atEnd() also turns true on an XML error, so the loop ends normally and the error is reported
    // here with its line number.
    if (xml.hasError()) {
        policy.error = QStringLiteral("line %1: %2").arg(xml.lineNumber()).arg(xml.errorString());
    }
    return policy;
}

} // namespace

TEST(PolkitPolicy, OneActionPerPromptWithThePromptAsItsMessage)
{
    const Policy policy = readPolicy(kPolicy);
    ASSERT_TRUE(policy.error.isEmpty()) << policy.error.toStdString();
    EXPECT_EQ(policy.doctype, QStringLiteral("policyconfig"));
    EXPECT_EQ(policy.root, QStringLiteral("policyconfig"));
    EXPECT_EQ(policy.vendor, kVendor);

    // Checked first so that the at(i) calls below never go past the end. Actions are compared with
    // kExpected by position, so their order in the file matters.
    ASSERT_EQ(policy.actions.size(), kExpected.size());
    for (std::size_t i = 0; i < kExpected.size(); ++i) {
        const Action& action = policy.actions.at(i);
        SCOPED_TRACE(action.id.toStdString());
        EXPECT_EQ(action.id, kExpected.at(i).id);
        // polkit's ids: lower-case letters, digits, dots and dashes; ours under the bundle identifier.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^com\\.vornmark\\.osxclient\\.agent\\.[a-z0-9.-]+$"))
                        .match(action.id)
                        .hasMatch());
        // Exactly one message per action, equal word for word to the prompt.
        EXPECT_EQ(action.messages, QStringList({kExpected.at(i).message}));
        ASSERT_EQ(action.descriptions.size(), 1);
        EXPECT_FALSE(action.descriptions.first().trimmed().isEmpty());
        EXPECT_EQ(action.defaults, kDefaults);
    }
}

// Checks the agent's table against the file by position, then checks that agentPolkitActionFor
// maps each prompt back to its action id.
TEST(PolkitPolicy, TheAgentAsksForTheActionsOfThePolicy)
{
    // The table the agent looks prompts up in and the file polkit reads
    // must not drift apart: a prompt without its action falls back to
    // polkit's generic text, an action without its prompt is never asked.
    ASSERT_EQ(platform::kAgentPolkitActions.size(), kExpected.size());
    for (std::size_t i = 0; i < kExpected.size(); ++i) {
        const platform::PolkitAction& action = platform::kAgentPolkitActions.at(i);
        EXPECT_EQ(QString::fromLatin1(action.id), kExpected.at(i).id);
        EXPECT_EQ(QString::fromUtf8(action.prompt), kExpected.at(i).message);
        EXPECT_EQ(platform::agentPolkitActionFor(kExpected.at(i).message), kExpected.at(i).id);
    }
}

TEST(PolkitPolicy, ValidAgainstPolkitsDtd)
{
    const QString xmllint = QStringLiteral("/usr/bin/xmllint");
    const QString dtd = QStringLiteral("/usr/share/polkit-1/policyconfig-1.dtd");
    if (!QFileInfo(xmllint).isExecutable() || !QFileInfo::exists(dtd)) {
        // GTEST_SKIP returns from the test, so nothing below runs without both the tool and the
        // DTD.
        GTEST_SKIP() << "needs xmllint (libxml2-utils) and polkit's DTD (polkitd)";
    }
    ChildProcess check;
    // --noout prints nothing on success, and --nonet forbids network loads, so validation uses
    // only the local DTD. Exit code 0 means the file is valid.
    ASSERT_TRUE(check.start(
        xmllint, {QStringLiteral("--noout"), QStringLiteral("--nonet"), QStringLiteral("--dtdvalid"), dtd, kPolicy}))
        << check.errorText().toStdString();
    ASSERT_TRUE(check.waitForExit(scaledMs(10000))) << check.describe().toStdString();
    EXPECT_EQ(check.exitCode(), 0) << check.describe().toStdString();
}

TEST(PolkitPolicy, WhatARunningPolkitShows)
{
    // Only where the policy is installed and polkit runs; a stale policy
    // installed on this machine fails here.
    const QString pkaction = QStringLiteral("/usr/bin/pkaction");
    if (!QFileInfo(pkaction).isExecutable()) {
        GTEST_SKIP() << "polkit is not installed";
    }
    for (const Expected& expected : kExpected) {
        SCOPED_TRACE(expected.id.toStdString());
        ChildProcess query;
        ASSERT_TRUE(query.start(pkaction, {QStringLiteral("--verbose"), QStringLiteral("--action-id"), expected.id}))
            << query.errorText().toStdString();
        ASSERT_TRUE(query.waitForExit(scaledMs(30000))) << query.describe().toStdString();
        // GTEST_SKIP leaves the whole test, so later actions are not queried either.
        if (query.exitCode() != 0) {
            GTEST_SKIP() << "polkit does not know the agent's actions here: "
                         << query.errorOutput().trimmed().toStdString();
        }
        QMap<QString, QString> shown;
        for (const QString& line : query.outputLines()) {
            // Each line is split at its first colon only, so a value that contains a colon stays
            // whole. Lines without a colon, or starting with one, are ignored.
            const int colon = line.indexOf(QLatin1Char(':'));
            if (colon > 0) {
                shown.insert(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
            }
        }
        EXPECT_EQ(shown.value(QStringLiteral("message")), expected.message) << query.output().toStdString();
        EXPECT_EQ(shown.value(QStringLiteral("vendor")), kVendor);
        EXPECT_EQ(shown.value(QStringLiteral("implicit any")), QStringLiteral("auth_admin"));
        EXPECT_EQ(shown.value(QStringLiteral("implicit inactive")), QStringLiteral("auth_admin"));
        EXPECT_EQ(shown.value(QStringLiteral("implicit active")), QStringLiteral("auth_admin_keep"));
    }
}
