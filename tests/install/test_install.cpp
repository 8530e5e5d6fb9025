// The install as a user makes it: `cmake --install` of this build into a
// temporary prefix, the tree it leaves, the manifest an uninstall goes by,
// and the installed agent started from there against the daemon stand-in.

#include "AgentScratch.h"
#include "ChildProcess.h"
#include "QtPrinters.h"
#include "StandinProcess.h"
#include "TestTimeouts.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

using testsupport::ChildProcess;
using testsupport::scaledMs;
using testsupport::StandinProcess;

const QString kBuildDir = QStringLiteral(AGENT_BUILD_DIR);
const QString kBuiltBundle = QStringLiteral(AGENT_BUNDLE_DIR);
const QString kPolicySource = QStringLiteral(AGENT_POLKIT_POLICY);
const QString kActionsDir = QStringLiteral(AGENT_POLKIT_ACTIONS_DIR);
const QString kComponent = QStringLiteral("agent");

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Everything below `root` that is not a folder (files and links, broken or
// not), as paths relative to `root`.
QSet<QString> entriesBelow(const QString& root)
{
    QSet<QString> entries;
    QDirIterator it(
        root, QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        entries.insert(QDir(root).relativeFilePath(it.next()));
    }
    return entries;
}

QString sorted(const QSet<QString>& set)
{
    QStringList list = set.values();
    list.sort();
    return list.join(QLatin1Char('\n'));
}

class InstallTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_scratch = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(s_scratch->isValid());
        // A policy folder configured as the system's own goes into a staging
        // folder (DESTDIR), never into the system.
        s_root = QDir::isAbsolutePath(kActionsDir) ? s_scratch->filePath(QStringLiteral("stage")) : QString();
        ChildProcess install;
        install.setEnvironmentVariable(QStringLiteral("DESTDIR"), s_root);
        // Our own component: a real install's install_manifest.txt stays as it is.
        if (!install.start(QStringLiteral(CMAKE_PROGRAM),
                {QStringLiteral("--install"), kBuildDir, QStringLiteral("--prefix"), prefix(),
                    QStringLiteral("--component"), kComponent})) {
            s_failure = install.errorText();
            return;
        }
        if (!install.waitForExit(scaledMs(60000)) || install.exitCode() != 0) {
            s_failure = install.describe();
        }
    }

    static void TearDownTestSuite() { s_scratch.reset(); }

    void SetUp() override { ASSERT_TRUE(s_failure.isEmpty()) << s_failure.toStdString(); }

    static QString prefix() { return s_scratch->filePath(QStringLiteral("prefix")); }
    // Where the install's files are on disk: below DESTDIR when there is one.
    static QString onDisk(const QString& absolute) { return s_root + absolute; }
    static QString bundle() { return onDisk(prefix() + QStringLiteral("/TavrinAgent.app")); }
    static QString policy()
    {
        const QString folder
            = QDir::isAbsolutePath(kActionsDir) ? kActionsDir : prefix() + QLatin1Char('/') + kActionsDir;
        return onDisk(folder + QStringLiteral("/com.vornmark.osxclient.agent.policy"));
    }
    static QString agent() { return bundle() + QStringLiteral("/Contents/MacOS/TavrinAgent"); }

    static std::unique_ptr<QTemporaryDir> s_scratch;
    static QString s_root;
    static QString s_failure;
};

std::unique_ptr<QTemporaryDir> InstallTest::s_scratch;
QString InstallTest::s_root;
QString InstallTest::s_failure;

TEST_F(InstallTest, TheBundleAsBuiltAndThePolicyWherePolkitReadsIt)
{
    // The agent alone in MacOS: the build's test programs stay behind.
    EXPECT_EQ(QDir(bundle() + QStringLiteral("/Contents/MacOS")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
        QStringList({QStringLiteral("TavrinAgent")}));
    EXPECT_TRUE(QFileInfo(agent()).isExecutable());

    // Everything else of the bundle as in the build.
    QSet<QString> built = entriesBelow(kBuiltBundle);
    QSet<QString> installed = entriesBelow(bundle());
    for (QSet<QString>* set : {&built, &installed}) {
        for (auto it = set->begin(); it != set->end();) {
            it = it->startsWith(QLatin1String("Contents/MacOS/")) ? set->erase(it) : std::next(it);
        }
    }
    EXPECT_EQ(sorted(installed), sorted(built));
    EXPECT_TRUE(built.contains(QStringLiteral("Contents/PlugIns/platforms/libqoffscreen.so")));

    EXPECT_EQ(contents(bundle() + QStringLiteral("/Contents/Info.plist")),
        contents(kBuiltBundle + QStringLiteral("/Contents/Info.plist")));
    const QFileInfo gui(bundle() + QStringLiteral("/Contents/PlugIns/Gui.dylib"));
    EXPECT_TRUE(gui.isFile() && !gui.isSymLink());

    // The toolkit's plug-ins: links that lead to its own files, not into this build.
    const QString buildTree = QFileInfo(kBuildDir).canonicalFilePath() + QLatin1Char('/');
    for (const QString& entry : installed) {
        if (!entry.startsWith(QLatin1String("Contents/PlugIns/")) || !entry.contains(QLatin1String(".so"))) {
            continue;
        }
        SCOPED_TRACE(entry.toStdString());
        const QFileInfo link(bundle() + QLatin1Char('/') + entry);
        const QString target = link.canonicalFilePath();
        EXPECT_FALSE(target.isEmpty()) << "broken: " << link.symLinkTarget().toStdString();
        EXPECT_FALSE(target.startsWith(buildTree)) << target.toStdString();
        EXPECT_EQ(target, QFileInfo(kBuiltBundle + QLatin1Char('/') + entry).canonicalFilePath());
    }

    EXPECT_EQ(contents(policy()), contents(kPolicySource)) << policy().toStdString();
    EXPECT_FALSE(contents(policy()).isEmpty());
}

TEST_F(InstallTest, TheManifestListsEverythingItInstalled)
{
    // What `xargs rm < install_manifest.txt` removes: every file and link
    // of the install, and nothing else.
    const QString manifest = kBuildDir + QStringLiteral("/install_manifest_%1.txt").arg(kComponent);
    QSet<QString> listed;
    for (const QByteArray& line : contents(manifest).split('\n')) {
        if (!line.isEmpty()) {
            listed.insert(QString::fromUtf8(line));
        }
    }
    const QString walked = s_root.isEmpty() ? prefix() : s_root;
    QSet<QString> found;
    for (const QString& entry : entriesBelow(walked)) {
        // The manifest names the final paths, without DESTDIR.
        found.insert(QDir(walked).filePath(entry).mid(s_root.size()));
    }
    EXPECT_EQ(sorted(listed), sorted(found));
    EXPECT_TRUE(listed.contains(QDir::cleanPath(agent().mid(s_root.size()))));
}

TEST_F(InstallTest, TheInstalledAgentStartsFromItsPlace)
{
    testsupport::AgentScratch scratch;
    ASSERT_TRUE(scratch.isValid());
    ASSERT_TRUE(scratch.setDebugFlag(true));
    StandinProcess standin;
    QString error;
    ASSERT_TRUE(standin.start({}, scaledMs(10000), &error)) << error.toStdString();

    const auto start = [&](const QStringList& arguments) {
        auto agent = std::make_unique<ChildProcess>();
        scratch.applyTo(*agent, standin.port());
        agent->setEnvironmentVariable(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        EXPECT_TRUE(agent->start(InstallTest::agent(), arguments)) << agent->errorText().toStdString();
        return agent;
    };

    // "exit" with no agent running: the application object is built on the
    // bundle's own platform plug-ins, then the start ends with 0.
    {
        auto alone = start({QStringLiteral("exit")});
        ASSERT_TRUE(alone->waitForExit(scaledMs(10000))) << alone->describe().toStdString();
        EXPECT_EQ(alone->exitCode(), 0) << alone->describe().toStdString();
        EXPECT_TRUE(alone->errorOutput().contains(QStringLiteral("controlArgument = 'exit'")))
            << alone->describe().toStdString();
    }

    // The whole agent, GUI plug-in included, up to the link with the daemon.
    auto agent = start({});
    EXPECT_FALSE(standin.waitForEvent(QStringLiteral("connected"), scaledMs(15000)).isEmpty())
        << agent->describe().toStdString();
    auto messenger = start({QStringLiteral("exit")});
    ASSERT_TRUE(messenger->waitForExit(scaledMs(10000))) << messenger->describe().toStdString();
    EXPECT_EQ(messenger->exitCode(), 0) << messenger->describe().toStdString();
    ASSERT_TRUE(agent->waitForExit(scaledMs(10000))) << agent->describe().toStdString();
    EXPECT_EQ(agent->exitCode(), 0) << agent->describe().toStdString();
}

} // namespace
