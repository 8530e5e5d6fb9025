// The bundle: the main bundle's identifier for Info.plist variants beside a
// copy of platform_child in a temporary bundle, and the built bundle, whose
// probe program starts on the toolkit plug-ins of the bundle alone.

#include "platform/ApplicationMain.h"

#include "ChildProcess.h"
#include "QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>

using testsupport::ChildProcess;

namespace {

// Paths fixed at build time. kChild is the program that each case copies into a temporary layout.
// kProbe is started where it lies, inside the built bundle. kBundleDir is that bundle's root, from
// which Contents/PlugIns and Contents/MacOS are derived.
const QString kChild = QStringLiteral(PLATFORM_CHILD);
const QString kProbe = QStringLiteral(BUNDLE_PROBE);
const QString kBundleDir = QStringLiteral(AGENT_BUNDLE_DIR);
// 1024 * 1024 = 1048576 bytes is the largest Info.plist the cases expect to be read.
// paddedTo(kBound) must still yield the identifier, while paddedTo(kBound + 1) must bring a
// warning naming 1048576.
constexpr int kBound = 1024 * 1024;

// Where the copy of the child sits.
enum class Place { Bundle, FolderWithoutAppSuffix, NoBundle };
// What stands at Contents/Info.plist.
enum class Plist { File, Missing, Fifo, Directory };

// One layout for the child to find. `content` is written only when `plist` is File. An empty
// `identifier` means the child must print bundle-id=[] with nothing between the brackets.
struct IdentifierCase
{
    const char* name;
    Place place;
    Plist plist;
    QByteArray content;
    QString identifier;
    // A fragment of the warning, or empty when none may come.
    QString warning;
};

// gtest calls this to print a parameter, so a failing case shows its name instead of a dump of up
// to a megabyte of `content`.
void PrintTo(const IdentifierCase& c, std::ostream* os)
{
    *os << c.name;
}

// Wraps the given dict entries in an XML declaration and a plist root, so plist(kIdentifierEntry)
// is a complete one-key list. The tests then damage, nest or pad it.
QByteArray plist(const QByteArray& dictBody)
{
    return QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n") + dictBody
        + QByteArrayLiteral("</dict>\n</plist>\n");
}

// `content` is taken by value, so the caller's bytes stay as they were. plist() emits "<plist
// version" once, so exactly one DOCTYPE line is inserted in front of the root.
QByteArray withDoctype(QByteArray content)
{
    return content.replace("<plist version", "<!DOCTYPE plist>\n<plist version");
}

// The single top-level entry whose string the accepting cases expect back. key_twice repeats it,
// and key_only_in_a_nested_dict hides it inside a nested dict.
const QByteArray kIdentifierEntry
    = QByteArrayLiteral("<key>CFBundleIdentifier</key><string>com.example.probe</string>\n");

// The valid list padded with a comment to exactly `size` bytes.
QByteArray paddedTo(int size)
{
    // The total is body + 4 + filler + 4 bytes. The filler is size - body - 8, so the sum is
    // exactly `size`. For size 1048576 the comment carries 1048576 - body.size() - 8 'x' bytes.
    // This holds for sizes of at least body.size() + 8.
    const QByteArray body = plist(kIdentifierEntry);
    const QByteArray open = QByteArrayLiteral("<!--");
    const QByteArray close = QByteArrayLiteral("-->\n");
    return body + open + QByteArray(size - body.size() - open.size() - close.size(), 'x') + close;
}

// Empty fixture. Each run gets one IdentifierCase through GetParam().
class BundleIdentifier : public ::testing::TestWithParam<IdentifierCase>
{
};

TEST_P(BundleIdentifier, ComesFromTheBundlesInfoPlist)
{
    const IdentifierCase& c = GetParam();
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // Only Place::Bundle ends the folder in ".app". NoBundle puts the program in root/bin, so no
    // Contents folder lies above it, and infoPlist below points at a path that is never created.
    const QString bundle
        = root.filePath(c.place == Place::Bundle ? QStringLiteral("Probe.app") : QStringLiteral("Probe"));
    const QString executableDir = c.place == Place::NoBundle ? root.filePath(QStringLiteral("bin"))
                                                             : bundle + QStringLiteral("/Contents/MacOS");
    // mkpath creates every missing level, including Contents for the bundle layouts.
    ASSERT_TRUE(QDir().mkpath(executableDir));
    // A copy, not a link: the kernel names a link's target as our program.
    const QString executable = executableDir + QStringLiteral("/platform_child");
    // QFile::copy refuses an existing destination. Each run has a fresh QTemporaryDir, so the
    // target is always new. The permissions then give the owner read, write and execute so the
    // copy can be started.
    ASSERT_TRUE(QFile::copy(kChild, executable));
    ASSERT_TRUE(QFile::setPermissions(executable, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    const QString infoPlist = bundle + QStringLiteral("/Contents/Info.plist");
    switch (c.plist) {
    case Plist::File: {
        QFile file(infoPlist);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Comparing the byte count makes a short write fail here, not later as a wrong identifier.
        // For empty_file this writes 0 bytes and leaves an empty Info.plist.
        ASSERT_EQ(file.write(c.content), c.content.size());
        break;
    }
    case Plist::Fifo:
        // No writer ever opens the other end of this FIFO. The case still expects the child to
        // exit with code 0 and report kNotRegular.
        ASSERT_EQ(::mkfifo(QFile::encodeName(infoPlist).constData(), 0600), 0);
        break;
    case Plist::Directory:
        // A folder standing at the Info.plist path, which must be reported the same way as the
        // FIFO.
        ASSERT_TRUE(QDir().mkpath(infoPlist));
        break;
    case Plist::Missing:
        break;
    }

    ChildProcess child;
    // The "bundle-id" argument makes the child print one line holding the identifier it found.
    ASSERT_TRUE(child.start(executable, {QStringLiteral("bundle-id")})) << child.errorText();
    ASSERT_TRUE(child.waitForExit()) << child.describe();
    EXPECT_EQ(child.exitCode(), 0) << child.describe();
    // Exactly one stdout line is allowed, so any extra output from the child fails the case as
    // well.
    EXPECT_EQ(child.outputLines(), QStringList(QStringLiteral("bundle-id=[%1]").arg(c.identifier))) << child.describe();
    const QString errors = child.errorOutput();
    // With no expected warning, stderr may not mention "Bundle information" at all. A missing file
    // and a folder without the .app suffix must therefore stay silent.
    if (c.warning.isEmpty()) {
        EXPECT_FALSE(errors.contains(QStringLiteral("Bundle information"))) << child.describe();
    } else {
        // The warning must carry the full Info.plist path followed by ": ". The case's fragment is
        // then checked separately, so its position after the path is not fixed.
        EXPECT_TRUE(errors.contains(QStringLiteral("Bundle information ") + infoPlist + QStringLiteral(": ")))
            << child.describe();
        EXPECT_TRUE(errors.contains(c.warning)) << child.describe();
    }
}

const QString kId = QStringLiteral("com.example.probe");
const QString kNotRegular = QStringLiteral("not a regular file");
const QString kNotXml = QStringLiteral("not well-formed XML");

// The lambda turns each case's `name` into the test name, which is why the names use only letters
// and underscores. In `valid`, a nested CFBundleIdentifier comes first and must not win over the
// top-level one. damaged_xml keeps only the first 110 bytes of a valid list.
INSTANTIATE_TEST_SUITE_P(Variants, BundleIdentifier,
    ::testing::Values(IdentifierCase {"no_bundle", Place::NoBundle, Plist::Missing, {}, {}, {}},
        IdentifierCase {
            "folder_without_app_suffix", Place::FolderWithoutAppSuffix, Plist::File, plist(kIdentifierEntry), {}, {}},
        IdentifierCase {"valid", Place::Bundle, Plist::File,
            withDoctype(plist(QByteArrayLiteral("<key>Nested</key><dict><key>CFBundleIdentifier</key>"
                                                "<string>nested.wrong</string></dict>\n"
                                                "<key>List</key><array><string>a</string><dict/></array>\n")
                + kIdentifierEntry + QByteArrayLiteral("<key>CFBundleName</key><string>Probe</string>\n"))),
            kId, {}},
        IdentifierCase {"exactly_at_the_bound", Place::Bundle, Plist::File, paddedTo(kBound), kId, {}},
        IdentifierCase {"no_file", Place::Bundle, Plist::Missing, {}, {}, {}},
        IdentifierCase {"key_only_in_a_nested_dict", Place::Bundle, Plist::File,
            plist(QByteArrayLiteral("<key>Nested</key><dict>") + kIdentifierEntry + QByteArrayLiteral("</dict>\n")), {},
            {}},
        IdentifierCase {"damaged_xml", Place::Bundle, Plist::File, plist(kIdentifierEntry).left(110), {}, kNotXml},
        IdentifierCase {"damaged_after_the_key", Place::Bundle, Plist::File,
            plist(kIdentifierEntry + QByteArrayLiteral("<key>Other</key><string>a</strin>\n")), {}, kNotXml},
        IdentifierCase {"empty_file", Place::Bundle, Plist::File, {}, {}, kNotXml},
        IdentifierCase {"not_a_property_list", Place::Bundle, Plist::File,
            QByteArrayLiteral("<html><dict><key>CFBundleIdentifier</key><string>x</string></dict></html>"), {},
            QStringLiteral("not a property list")},
        IdentifierCase {"value_not_a_string", Place::Bundle, Plist::File,
            plist(QByteArrayLiteral("<key>CFBundleIdentifier</key><integer>5</integer>\n")), {},
            QStringLiteral("CFBundleIdentifier is a <integer>, not a string")},
        IdentifierCase {"key_without_value", Place::Bundle, Plist::File,
            plist(QByteArrayLiteral("<key>CFBundleIdentifier</key>\n")), {},
            QStringLiteral("key CFBundleIdentifier has no value")},
        IdentifierCase {"key_twice", Place::Bundle, Plist::File, plist(kIdentifierEntry + kIdentifierEntry), {},
            QStringLiteral("CFBundleIdentifier appears twice")},
        IdentifierCase {"fifo", Place::Bundle, Plist::Fifo, {}, {}, kNotRegular},
        IdentifierCase {"directory", Place::Bundle, Plist::Directory, {}, {}, kNotRegular},
        IdentifierCase {"over_the_bound", Place::Bundle, Plist::File, paddedTo(kBound + 1), {},
            QStringLiteral("larger than 1048576 bytes")}),
    [](const ::testing::TestParamInfo<IdentifierCase>& info) { return std::string(info.param.name); });

// Parameterised by the Qt platform plug-in name that is put into QT_QPA_PLATFORM.
class BuiltBundle : public ::testing::TestWithParam<const char*>
{
};

// Only the bundle's PlugIns folder is searched, as in the agent: the platform
// starts, the image formats work, and every platform and GL integration the
// bundle needs on a desktop is there and readable.
TEST_P(BuiltBundle, ProbeStartsOnTheBundlesOwnPlugIns)
{
    const QString platform = QString::fromLatin1(GetParam());
    const QString plugIns = QDir(kBundleDir).absoluteFilePath(QStringLiteral("Contents/PlugIns"));
    // The plug-in folder is derived from the program's own location, so the probe must sit in
    // Contents/MacOS of kBundleDir for `plugIns` to be the folder it reports.
    ASSERT_EQ(QFileInfo(kProbe).absolutePath(), QDir(kBundleDir).absoluteFilePath(QStringLiteral("Contents/MacOS")));

    ChildProcess child;
    child.setEnvironmentVariable(QStringLiteral("QT_QPA_PLATFORM"), platform);
    // Nothing from the environment may add a folder.
    child.setEnvironmentVariable(QStringLiteral("QT_PLUGIN_PATH"), QString());
    child.setEnvironmentVariable(QStringLiteral("QT_QPA_PLATFORM_PLUGIN_PATH"), QString());
    ASSERT_TRUE(child.start(kProbe, {})) << child.errorText();
    ASSERT_TRUE(child.waitForExit()) << child.describe();
    EXPECT_EQ(child.exitCode(), 0) << child.describe();

    // Each expected line only has to appear somewhere in the output. Their order, and any further
    // lines, are not checked.
    const QStringList lines = child.outputLines();
    const QStringList expected = {
        QStringLiteral("library-path=") + plugIns,
        QStringLiteral("bundle-id=[%1]").arg(QStringLiteral(AGENT_BUNDLE_IDENTIFIER)),
        QStringLiteral("plugin platforms xcb"),
        QStringLiteral("plugin platforms offscreen"),
        QStringLiteral("plugin platforms minimal"),
        QStringLiteral("plugin xcbglintegrations xcb_glx"),
        QStringLiteral("plugin xcbglintegrations xcb_egl"),
        QStringLiteral("plugin imageformats gif"),
        QStringLiteral("plugin imageformats jpeg"),
        QStringLiteral("plugin imageformats ico"),
        QStringLiteral("platform=") + platform,
        QStringLiteral("image png ok"),
        QStringLiteral("image jpeg ok"),
        QStringLiteral("image ico ok"),
    };
    for (const QString& line : expected) {
        EXPECT_TRUE(lines.contains(line)) << line << "\n" << child.describe();
    }
    // If several "library-paths=" lines appear, the last one wins. If none appears, `held` stays
    // empty, split gives one empty string, and the first-path check fails.
    QString held;
    for (const QString& line : lines) {
        if (line.startsWith(QStringLiteral("library-paths="))) {
            // Drops the 14-character prefix "library-paths=", leaving the colon-separated list.
            held = line.mid(int(qstrlen("library-paths=")));
        }
    }
    // The bundle's PlugIns must come first, and the toolkit's own installed plug-in folder must
    // not appear anywhere in the list.
    const QStringList paths = held.split(QLatin1Char(':'));
    EXPECT_EQ(paths.value(0), plugIns) << child.describe();
    EXPECT_FALSE(paths.contains(QLibraryInfo::location(QLibraryInfo::PluginsPath))) << child.describe();
}

// Only the headless plug-ins are run, so the suite needs no display server.
INSTANTIATE_TEST_SUITE_P(Headless, BuiltBundle, ::testing::Values("offscreen", "minimal"),
    [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

} // namespace

namespace {

// The plug-in folder from a program path, as the entry point narrows the
// toolkit's library path to it.
TEST(PluginFolder, TwoLevelsUpFromTheProgramThenPlugIns)
{
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QDir root(scratch.path());
    // A.app gets a PlugIns folder and B.app does not, which gives the two outcomes the table
    // checks.
    ASSERT_TRUE(root.mkpath(QStringLiteral("A.app/Contents/MacOS")));
    ASSERT_TRUE(root.mkpath(QStringLiteral("A.app/Contents/PlugIns")));
    ASSERT_TRUE(root.mkpath(QStringLiteral("B.app/Contents/MacOS")));

    const struct
    {
        const char* program;
        const char* folder;
    } cases[] = {
        {"A.app/Contents/MacOS/TavrinAgent", "A.app/Contents/PlugIns"},
        // No PlugIns folder: the path stays two levels up.
        {"B.app/Contents/MacOS/TavrinAgent", "B.app/Contents"},
    };
    // SCOPED_TRACE adds the program path to any failure inside this iteration.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        EXPECT_EQ(platform::pluginFolderForProgram(root.filePath(QLatin1String(c.program))),
            root.filePath(QLatin1String(c.folder)));
    }

    // A program path relative to the current folder, as a shell passes it.
    const QString current = QDir::currentPath();
    // The relative call must be resolved against the folder made current here. That folder is
    // A.app/Contents/MacOS, so the expected result is A.app's PlugIns.
    ASSERT_TRUE(QDir::setCurrent(root.filePath(QStringLiteral("A.app/Contents/MacOS"))));
    const QString relative = platform::pluginFolderForProgram(QStringLiteral("./TavrinAgent"));
    // Restores the old current folder before checking, so a failure does not leave the process
    // inside a folder that QTemporaryDir removes.
    QDir::setCurrent(current);
    EXPECT_EQ(relative, root.filePath(QStringLiteral("A.app/Contents/PlugIns")));
}

} // namespace
