/*
 * Checks the agent's helper functions one behaviour at a time: in-place text replacement, version
 * comparison, password and user checks, random bytes, recursive file listing and the authorization
 * request. The authorization tests use FakeAuthorization, which supplies a checker program. The
 * fake records each run's arguments, action queries and exit code. A log capture sees the debug
 * record that is written when a prompt's own action is unknown. The fake's counters are read
 * before each request and compared afterwards, because one fake lives through all of a test's
 * cases. Scripts in temporary folders stand in for checkers and action queries that fail, crash or
 * hang.
 */
#include "agent/MiscUtils.h"

#include "FakeAuthorization.h"
#include "QtMessageCapture.h"
#include "QtPrinters.h"
#include "TestTimeouts.h"
#include "platform/AdminAuthorization.h"
#include "platform/PkcheckAuthorization.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

#include <pwd.h>
#include <unistd.h>

// The cases show that the result is not searched again after a replacement: "aaa" with "a"
// replaced by "aa" gives six a's instead of growing for ever. An empty search leaves the text as
// it is, and matching is case-sensitive.
TEST(MiscUtils, ReplaceAll)
{
    struct Case
    {
        const char* text;
        const char* search;
        const char* replacement;
        const char* expected;
    };
    const Case cases[] = {
        {"aaa", "a", "aa", "aaaaaa"},
        {"aaa", "", "x", "aaa"},
        {"abab", "ab", "", ""},
        {"line1\nline2\n", "\n", "\n\t", "line1\n\tline2\n\t"},
        {"Abc", "a", "x", "Abc"},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        std::string& result = MiscUtils::replaceAll(text, c.search, c.replacement);
        // The returned reference is the argument itself, which is changed in place.
        EXPECT_EQ(&result, &text);
        EXPECT_EQ(text, c.expected) << c.text << " / " << c.search;
    }
}

// The sign of the answer tells which side is higher, and its size is the 1-based position of the
// first part that differs. For example, "1.10" against "1.9" first differs at part 2, and 10 > 9,
// so the answer is 2. Parts compare as numbers, and missing or unreadable parts count as 0. So
// "1..2" against "1.0.3" first differs at part 3, where 2 < 3, giving -3.
TEST(MiscUtils, CompareVersions)
{
    struct Case
    {
        const char* left;
        const char* right;
        int expected;
    };
    const Case cases[] = {
        {"1.2", "1.2.0", 0},
        {"1.2.0", "1.2", 0},
        {"1.10", "1.9", 2},
        {"1.9", "1.10", -2},
        {"2", "10", -1},
        {"1.x", "1.0", 0},
        {"", "", 0},
        {"1..2", "1.0.3", -3},
        {"1.2.3", "1.2.4", -3},
        {"1.2.3.1", "1.2.3", 4},
        // Too large for 32 bits counts as 0.
        {"4294967296", "0", 0},
        {"4294967295", "0", 1},
        {"6.19.12726.18060", "6.19.12726.18060", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MiscUtils::compareVersions(QString::fromLatin1(c.left), QString::fromLatin1(c.right)), c.expected)
            << c.left << " vs " << c.right;
    }
}

// Null and empty are both refused while a single space passes, so whitespace is not trimmed first.
TEST(MiscUtils, APasswordMustNotBeEmpty)
{
    EXPECT_FALSE(MiscUtils::isValidPassword(QString()));
    EXPECT_FALSE(MiscUtils::isValidPassword(QStringLiteral("")));
    EXPECT_TRUE(MiscUtils::isValidPassword(QStringLiteral(" ")));
}

TEST(MiscUtils, CurrentUserIsTheEffectiveUser)
{
    const passwd* entry = ::getpwuid(::geteuid());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(MiscUtils::currentUser(), QString::fromUtf8(entry->pw_name));
}

TEST(MiscUtils, RandomBytes)
{
    QByteArray empty;
    // The buffer's own size sets how many bytes are drawn, so an empty buffer succeeds and stays
    // empty.
    EXPECT_TRUE(MiscUtils::getRandomBytes(empty));
    EXPECT_TRUE(empty.isEmpty());

    // 64 zero bytes staying zero by chance: 2^-512.
    QByteArray buffer(64, '\0');
    ASSERT_TRUE(MiscUtils::getRandomBytes(buffer));
    EXPECT_EQ(buffer.size(), 64);
    EXPECT_NE(buffer, QByteArray(64, '\0'));

    double value = -1.0;
    // Both forms are checked: one fills an out value and reports success, the other returns the
    // value. Starting at -1 shows that the out value was really written.
    ASSERT_TRUE(MiscUtils::getRandomInRange0_1(value));
    EXPECT_GE(value, 0.0);
    EXPECT_LE(value, 1.0);
    const double other = MiscUtils::getRandomInRange0_1();
    EXPECT_FALSE(std::isnan(other));
    EXPECT_GE(other, 0.0);
    EXPECT_LE(other, 1.0);
}

// The QDir's name filter and flags decide what is listed. Folders are still entered whatever the
// filter, so *.txt with Files alone reaches sub/deeper/d.txt.
TEST(MiscUtils, FindFilesRecursively)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    QDir dir(root.path());
    ASSERT_TRUE(dir.mkpath(QStringLiteral("sub/deeper")));
    ASSERT_TRUE(dir.mkpath(QStringLiteral("elsewhere")));
    for (const char* name : {"a.txt", "b.log", "sub/c.txt", "sub/deeper/d.txt", "elsewhere/e.txt"}) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // A link to a folder is listed, not entered.
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("elsewhere")), dir.filePath(QStringLiteral("sub/link"))));

    QDir filtered(dir.filePath(QStringLiteral("sub")), QStringLiteral("*.txt"), QDir::Name, QDir::Files);
    QStack<QString> result;
    // This entry, and later the first call's results, are gone after each call, so the stack is
    // cleared rather than appended to.
    result.push(QStringLiteral("left over"));
    MiscUtils::findFilesRecursively(filtered, result);
    QStringList found(result.begin(), result.end());
    found.sort();
    EXPECT_EQ(found,
        QStringList({dir.filePath(QStringLiteral("sub/c.txt")), dir.filePath(QStringLiteral("sub/deeper/d.txt"))}));

    QDir all(dir.filePath(QStringLiteral("sub")), QString(), QDir::Name, QDir::AllEntries | QDir::NoDotAndDotDot);
    MiscUtils::findFilesRecursively(all, result);
    found = QStringList(result.begin(), result.end());
    found.sort();
    EXPECT_EQ(found,
        QStringList({dir.filePath(QStringLiteral("sub/c.txt")), dir.filePath(QStringLiteral("sub/deeper")),
            dir.filePath(QStringLiteral("sub/deeper/d.txt")), dir.filePath(QStringLiteral("sub/link"))}));
}

TEST(MiscUtils, RequestAuthorizationFollowsTheChecker)
{
    testsupport::FakeAuthorization fake;
    // Only 0 grants; polkit's refusals, its errors and anything else refuse.
    const std::pair<int, bool> answers[]
        = {{0, true}, {1, false}, {2, false}, {3, false}, {126, false}, {127, false}, {42, false}};
    // Each request runs the checker exactly once, so the call count must match the number of
    // requests so far.
    int runs = 0;
    for (const auto& [code, granted] : answers) {
        fake.setExitCode(code);
        EXPECT_EQ(MiscUtils::requestAuthorization(QStringLiteral("Change the settings")), granted) << code;
        EXPECT_EQ(fake.calls(), ++runs);
    }

    // The empty prompt still asks.
    fake.setExitCode(0);
    EXPECT_TRUE(MiscUtils::requestAuthorization(QString()));
    fake.setExitCode(1);
    EXPECT_FALSE(MiscUtils::requestAuthorization(QString()));
    EXPECT_EQ(fake.calls(), runs + 2);
}

// The checker gets exactly five words: the action option and its value, the process subject, and
// the interaction flag.
TEST(MiscUtils, RequestAuthorizationNamesThisProcessToTheChecker)
{
    testsupport::FakeAuthorization fake;
    ASSERT_TRUE(MiscUtils::requestAuthorization(QStringLiteral("prompt")));
    const QStringList arguments = fake.lastArguments();
    ASSERT_EQ(arguments.size(), 5) << arguments.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(arguments.at(0), QStringLiteral("--action-id"));
    EXPECT_EQ(arguments.at(1), QStringLiteral("org.freedesktop.policykit.exec"));
    EXPECT_EQ(arguments.at(2), QStringLiteral("--process"));
    EXPECT_EQ(arguments.at(4), QStringLiteral("--allow-user-interaction"));

    // pid,starttime,uid: the short forms race with a recycled pid.
    const QStringList subject = arguments.at(3).split(QLatin1Char(','));
    ASSERT_EQ(subject.size(), 3);
    EXPECT_EQ(subject.at(0).toLongLong(), static_cast<qlonglong>(::getpid()));
    bool ok = false;
    // The start time is only checked to parse and to be above zero, since the test cannot know its
    // true value.
    EXPECT_GT(subject.at(1).toULongLong(&ok), 0u);
    EXPECT_TRUE(ok);
    EXPECT_EQ(subject.at(2).toULongLong(), static_cast<qulonglong>(::getuid()));
}

namespace {

// The action the checker is run with whenever a prompt has no action of its own, or its own action
// is unknown.
const QString kGenericAction = QStringLiteral("org.freedesktop.policykit.exec");
const QString kOptionsAction = QStringLiteral("com.vornmark.osxclient.agent.options");
const QString kUnenrollAction = QStringLiteral("com.vornmark.osxclient.agent.unenroll");
const QString kOptionsPrompt = QStringLiteral("VORNMARK TAVRIN Agent Options dialog is opening.");
const QString kUnenrollPrompt = QStringLiteral("Your device will be removed from the TAVRIN portal.");
// The prefix of the debug record left on fall-back; the queried action's name follows it directly.
const QString kFallBack = QStringLiteral("polkit does not know the action ");

} // namespace

TEST(MiscUtils, RequestAuthorizationAsksForTheActionOfThePrompt)
{
    testsupport::FakeAuthorization fake;
    // known is the set of actions the fake's query recognises, queried is the action the query
    // must name, and asked is the action the checker must finally be run with.
    const struct
    {
        QString prompt;
        QStringList known;
        // Empty: polkit is not asked about an action of ours.
        QString queried;
        QString asked;
    } cases[] = {
        {kOptionsPrompt, {kOptionsAction, kUnenrollAction}, kOptionsAction, kOptionsAction},
        {kUnenrollPrompt, {kOptionsAction, kUnenrollAction}, kUnenrollAction, kUnenrollAction},
        // Policy not installed: today's generic action, so the prompt still works.
        {kOptionsPrompt, {}, kOptionsAction, kGenericAction},
        // Each action on its own: an older policy without it.
        {kUnenrollPrompt, {kOptionsAction}, kUnenrollAction, kGenericAction},
        // Only the exact prompt has an action of its own.
        {QStringLiteral("VORNMARK TAVRIN Agent options dialog is opening."), {kOptionsAction}, {}, kGenericAction},
        {kOptionsPrompt + QLatin1Char(' '), {kOptionsAction}, {}, kGenericAction},
        {QStringLiteral("Change the settings"), {kOptionsAction}, {}, kGenericAction},
        {QString(), {kOptionsAction}, {}, kGenericAction},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prompt.toStdString() + " / known: " + c.known.join(QLatin1Char(' ')).toStdString());
        fake.setKnownActions(c.known);
        // Counters are taken per case, because the one fake serves all cases.
        const int queries = fake.queries();
        const int calls = fake.calls();
        testsupport::QtMessageCapture log;
        EXPECT_TRUE(MiscUtils::requestAuthorization(c.prompt));
        EXPECT_EQ(fake.calls(), calls + 1);
        EXPECT_EQ(fake.lastAction(), c.asked);
        if (c.queried.isEmpty()) {
            EXPECT_EQ(fake.queries(), queries);
        } else {
            EXPECT_EQ(fake.queries(), queries + 1);
            EXPECT_EQ(fake.lastQueryArguments(), QStringList({QStringLiteral("--action-id"), c.queried}));
        }
        // The fall-back, and only it, leaves a debug record naming our action.
        const bool fellBack = !c.queried.isEmpty() && c.asked == kGenericAction;
        // Checking the bare prefix as well shows that no fall-back record at all appears when none
        // is expected, not merely none naming this action.
        EXPECT_EQ(log.contains(QtDebugMsg, kFallBack + c.queried), fellBack);
        EXPECT_EQ(log.contains(QtDebugMsg, kFallBack), fellBack);
    }

    // The action changes nothing about the answer: only 0 grants.
    fake.setExitCode(1);
    EXPECT_FALSE(MiscUtils::requestAuthorization(kOptionsPrompt));
    EXPECT_EQ(fake.lastAction(), kOptionsAction);
}

// Each failure of the action query is treated like an unknown action: a missing program, a killed
// one, a nonzero exit or one outliving the timeout. The checker still runs with the generic
// action, and the request returns its exit code of 0.
TEST(MiscUtils, ActionQueryThatCannotAnswerFallsBackToTheGenericAction)
{
    testsupport::FakeAuthorization fake;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Writes the text as a script that only the owner may read and run, and returns its path; the
    // shebang line lets the query run it directly.
    const auto script = [&dir](const char* name, const char* text) {
        const QString path = dir.filePath(QLatin1String(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        file.close();
        QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner);
        return path;
    };
    const struct
    {
        QString query;
        int timeoutMs;
        const char* reason;
    } cases[] = {
        {dir.filePath(QStringLiteral("no-such-query")), 0, "cannot run "},
        {script("killed", "#!/bin/sh\nkill -9 $$\n"), 0, "ended abnormally"},
        {script("no-daemon", "#!/bin/sh\necho 'Error enumerating actions' >&2\nexit 1\n"), 0, "exit code 1 of "},
        // A query stuck for good must not hold the prompt back for ever.
        {script("stuck", "#!/bin/sh\nexec sleep 600\n"), testsupport::scaledMs(300), "did not answer within "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query.toStdString());
        // Built directly from the fake's checker and this case's query program, instead of going
        // through the system-wide helper.
        platform::PkcheckAuthorization authorization(fake.checkerPath(), c.query);
        // A zero timeout leaves the setting alone. Only the stuck script gets a short one, so the
        // test does not sit through its sleep.
        if (c.timeoutMs > 0) {
            authorization.setActionQueryTimeout(c.timeoutMs);
        }
        testsupport::QtMessageCapture log;
        EXPECT_EQ(authorization.request(kUnenrollPrompt), 0);
        EXPECT_EQ(fake.lastAction(), kGenericAction);
        EXPECT_TRUE(log.contains(QtDebugMsg, kFallBack + kUnenrollAction)) << log.texts(QtDebugMsg).join('\n');
        EXPECT_TRUE(log.contains(QtDebugMsg, QLatin1String(c.reason))) << log.texts(QtDebugMsg).join('\n');
    }
}

// request returns the checker's outcome as a number. A missing or killed checker gives a nonzero
// one, and the MiscUtils helper turns that into a refusal.
TEST(MiscUtils, CheckerThatCannotAnswerRefuses)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());

    platform::PkcheckAuthorization missing(dir.filePath(QStringLiteral("no-such-checker")));
    EXPECT_NE(missing.request(QStringLiteral("prompt")), 0);

    // Killed before it could answer.
    const QString path = dir.filePath(QStringLiteral("crashing"));
    QFile script(path);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nkill -9 $$\n");
    script.close();
    QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner);
    platform::PkcheckAuthorization crashing(path);
    EXPECT_NE(crashing.request(QStringLiteral("prompt")), 0);

    // Through the helper, a vanished checker is a refusal too.
    testsupport::FakeAuthorization fake;
    platform::systemAdminAuthorization().setCheckerPath(dir.filePath(QStringLiteral("no-such-checker")));
    EXPECT_FALSE(MiscUtils::requestAuthorization(QStringLiteral("prompt")));
}
