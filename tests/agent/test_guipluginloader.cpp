// The GUI plug-in loader against real plug-in files: the scriptable fixture,
// a plug-in without the interface, a file that is no library, and our own
// Gui plug-in. The failures end the process, so they run as death tests;
// the modal message box is read and dismissed from a timer in the child.

#include "agent/GuiInterface.h"
#include "agent/GuiPluginLoader.h"
#include "agent/IAboutDialog.h"
#include "tests/gui/fixtures/ScriptableGui.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopWidget>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QPluginLoader>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "TestTimeouts.h"

namespace {

const QString kScriptableDir = QStringLiteral(GUI_FIXTURE_SCRIPTABLE_DIR);
const QString kWrongInterfaceDir = QStringLiteral(GUI_FIXTURE_WRONG_INTERFACE_DIR);
const QString kNotALibraryDir = QStringLiteral(GUI_FIXTURE_NOT_A_LIBRARY_DIR);
const QString kOurPluginDir = QStringLiteral(AGENT_GUI_PLUGIN_DIR);

// Sets the library search path and the current directory for one test and
// puts both back afterwards.
class LoaderPlace
{
public:
    LoaderPlace(const QString& libraryPath, const QString& currentDir)
        : m_libraryPaths(QCoreApplication::libraryPaths())
        , m_currentDir(QDir::currentPath())
    {
        QCoreApplication::setLibraryPaths({libraryPath});
        EXPECT_TRUE(QDir::setCurrent(currentDir)) << currentDir.toStdString();
    }
    ~LoaderPlace()
    {
        QCoreApplication::setLibraryPaths(m_libraryPaths);
        QDir::setCurrent(m_currentDir);
    }

private:
    QStringList m_libraryPaths;
    QString m_currentDir;
};

// Writes the text of the next modal message box to standard error as
// "message box: <text>" and dismisses it, as a user would. Gives up (and
// ends the process with a distinct line) if none comes in time.
void answerNextMessageBox()
{
    auto* timer = new QTimer(qApp);
    auto* clock = new QElapsedTimer;
    clock->start();
    QObject::connect(timer, &QTimer::timeout, [timer, clock] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            timer->stop();
            std::fprintf(stderr, "message box: %s\n", box->text().toLocal8Bit().constData());
            std::fflush(stderr);
            box->button(QMessageBox::Ok)->click();
        } else if (clock->elapsed() > testsupport::scaledMs(10000)) {
            std::fprintf(stderr, "no message box came\n");
            std::_Exit(3);
        }
    });
    timer->start(10);
}

// Has the agent's About slot, reached by its name.
class AboutReceiver : public QObject
{
    Q_OBJECT

public:
    QList<IAboutDialog*> dialogs;
    QList<qint32> events;

public slots:
    void onDialogAboutFinished(IAboutDialog* dialog, IAboutDialog::TEvent event)
    {
        dialogs.append(dialog);
        events.append(event);
    }
};

// A death test's pattern (POSIX extended) for an exact text.
std::string escaped(const QString& text)
{
    std::string pattern;
    for (const char c : text.toStdString()) {
        if (std::strchr(".[]{}()\\*+?|^$", c) != nullptr) {
            pattern += '\\';
        }
        pattern += c;
    }
    return pattern;
}

// The box shows `text`, then the text goes to the log, then the fatal record.
std::string boxThenFatal(const QString& text)
{
    return "message box: " + escaped(text) + ".*" + escaped(text) + ".*Fatal error";
}

} // namespace

TEST(GuiPluginLoader, ResolvesThePluginFileName)
{
    GuiPluginLoader loader(kScriptableDir);
    const struct
    {
        QString name;
        QString file;
    } cases[] = {{QStringLiteral("Gui"), QStringLiteral("Gui.dylib")}, {QString(), QStringLiteral(".dylib")},
        {QStringLiteral("a%1b"), QStringLiteral("a%1b.dylib")}};
    for (const auto& c : cases) {
        EXPECT_EQ(loader.resolvePluginName(c.name), c.file);
    }
}

TEST(GuiPluginLoader, ScaleFactorIsTheLogicalDpiOver96)
{
    const struct
    {
        int dpi;
        float scale;
    } cases[] = {{72, 0.75f}, {96, 1.0f}, {120, 1.25f}, {144, 1.5f}};
    for (const auto& c : cases) {
        EXPECT_EQ(GuiPluginLoader::scaleFactorForDpi(c.dpi), c.scale) << c.dpi;
    }
}

TEST(GuiPluginLoader, HandsThePluginTheDesktopScaleOnce)
{
    // Each resolution needs a fresh process: the toolkit reads it at start.
    const struct
    {
        const char* dpi;
        const char* scale;
    } cases[] = {{"72", "0.75"}, {"96", "1"}, {"120", "1.25"}, {"144", "1.5"}};
    const QByteArray before = qgetenv("QT_FONT_DPI");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dpi);
        qputenv("QT_FONT_DPI", c.dpi);
        EXPECT_EXIT(
            {
                GuiPluginLoader loader(kScriptableDir);
                const QStringList calls = testsupport::scriptableGui()->calls();
                std::fprintf(stderr, "dpi %d calls: %s\n", QApplication::desktop()->logicalDpiX(),
                    calls.join(QLatin1Char(';')).toLocal8Bit().constData());
                std::_Exit(0);
            },
            testing::ExitedWithCode(0), std::string("dpi ") + c.dpi + " calls: setScaleFactor\\(" + c.scale + "\\)\n");
    }
    qputenv("QT_FONT_DPI", before);
}

TEST(GuiPluginLoader, LoadsFromThePluginFolderByItsFullPathWhateverTheCurrentDirectoryHolds)
{
    // The current directory holds a Gui.dylib that would fail.
    const LoaderPlace place(kScriptableDir, kNotALibraryDir);
    GuiPluginLoader loader;
    ASSERT_NE(loader.gui(), nullptr);
    IScriptableGui* script = testsupport::scriptableGui();
    ASSERT_NE(script, nullptr);
    EXPECT_EQ(dynamic_cast<QObject*>(loader.gui()), dynamic_cast<QObject*>(script));
    EXPECT_EQ(script->lastScaleFactor(), GuiPluginLoader::scaleFactorForDpi(QApplication::desktop()->logicalDpiX()));

    // The same file, from the same folder given explicitly.
    EXPECT_EQ(loader.loadGuiPlugin(kScriptableDir), loader.gui());
}

TEST(GuiPluginLoader, AGivenFolderTakesThePlaceOfTheLibraryPath)
{
    const LoaderPlace place(kNotALibraryDir, kNotALibraryDir);
    GuiPluginLoader loader(kScriptableDir);
    EXPECT_EQ(dynamic_cast<QObject*>(loader.gui()), dynamic_cast<QObject*>(testsupport::scriptableGui()));
}

TEST(GuiPluginLoader, FallsBackToTheCurrentDirectory)
{
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    const LoaderPlace place(empty.path(), kScriptableDir);
    GuiPluginLoader loader;
    EXPECT_EQ(dynamic_cast<QObject*>(loader.gui()), dynamic_cast<QObject*>(testsupport::scriptableGui()));
}

TEST(GuiPluginLoader, InitLoadsAgainIntoAnExistingLoader)
{
    GuiPluginLoader loader(kScriptableDir);
    IScriptableGui* script = testsupport::scriptableGui();
    script->clearCalls();
    loader.init(kScriptableDir);
    EXPECT_EQ(dynamic_cast<QObject*>(loader.gui()), dynamic_cast<QObject*>(script));
    ASSERT_EQ(script->calls().size(), 1);
    EXPECT_TRUE(script->calls().first().startsWith(QStringLiteral("setScaleFactor(")));
}

TEST(GuiPluginLoader, LoadsOurOwnPluginAndItsDialogsReportToTheAgentsSlots)
{
    GuiPluginLoader loader(kOurPluginDir);
    GuiInterface* gui = loader.gui();
    ASSERT_NE(gui, nullptr);
    EXPECT_EQ(gui->scaleFactor(), GuiPluginLoader::scaleFactorForDpi(QApplication::desktop()->logicalDpiX()));
    EXPECT_NE(gui->optionDialog(), nullptr);
    EXPECT_NE(gui->proxyCredentialsDialog(), nullptr);
    EXPECT_NE(gui->serviceDeskTicketDialog(), nullptr);
    EXPECT_NE(gui->remoteConnectionDialog(), nullptr);
    EXPECT_NE(gui->approveRemoteConnectionDialog(), nullptr);

    IAboutDialog* about = gui->aboutDialog();
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(gui->aboutDialog(), about);
    AboutReceiver receiver;
    EXPECT_TRUE(gui->connectAboutDialog(&receiver, "1onDialogAboutFinished(IAboutDialog*,IAboutDialog::TEvent)"));
    EXPECT_FALSE(gui->connectAboutDialog(&receiver, "1onDialogAboutFinished(IAboutDialog*,IAboutDialog::TEvent)"));
    about->setVersion(QStringLiteral("6.19.12726.18060"));
    about->show();
    auto* widget = dynamic_cast<QWidget*>(about);
    ASSERT_NE(widget, nullptr);
    ASSERT_TRUE(widget->isVisible());
    widget->findChild<QAbstractButton*>(QStringLiteral("close"))->click();
    EXPECT_EQ(receiver.events, QList<qint32> {IAboutDialog::Closed});
    EXPECT_EQ(receiver.dialogs, QList<IAboutDialog*> {about});
    EXPECT_FALSE(widget->isVisible());
    gui->closeAboutDialog();
}

TEST(GuiPluginLoader, ScriptableFixtureRecordsCallsAndEndsDialogsOnRequest)
{
    GuiPluginLoader loader(kScriptableDir);
    GuiInterface* gui = loader.gui();
    IScriptableGui* script = testsupport::scriptableGui();
    script->reset();

    AboutReceiver receiver;
    const char* slot = "1onDialogAboutFinished(IAboutDialog*,IAboutDialog::TEvent)";
    IAboutDialog* about = gui->aboutDialog();
    EXPECT_TRUE(gui->connectAboutDialog(&receiver, slot));
    EXPECT_FALSE(gui->connectAboutDialog(&receiver, slot));
    EXPECT_EQ(script->connectionCount(IScriptableGui::About), 1);
    about->setVersion(QStringLiteral("6.19"));
    about->show();
    EXPECT_TRUE(script->isShown(IScriptableGui::About));
    EXPECT_EQ(about->version(), QStringLiteral("6.19"));
    gui->closeAboutDialog();
    EXPECT_FALSE(script->isShown(IScriptableGui::About));
    EXPECT_EQ(script->calls(),
        QStringList({QStringLiteral("aboutDialog()"), QStringLiteral("connectAboutDialog(AboutReceiver, %1)").arg(slot),
            QStringLiteral("connectAboutDialog(AboutReceiver, %1)").arg(slot), QStringLiteral("About.setVersion(6.19)"),
            QStringLiteral("About.show()"), QStringLiteral("About.version()"), QStringLiteral("closeAboutDialog()")}));

    // Any value, also one outside the enumeration, reaches the slot once.
    for (const qint32 event : {0, 2, 7}) {
        script->finish(IScriptableGui::About, event);
    }
    EXPECT_EQ(receiver.events, QList<qint32>({0, 2, 7}));
    EXPECT_EQ(receiver.dialogs, QList<IAboutDialog*>({about, about, about}));

    script->setProxyCredentialsDialogAvailable(false);
    EXPECT_EQ(gui->proxyCredentialsDialog(), nullptr);
    script->reset();
    EXPECT_NE(gui->proxyCredentialsDialog(), nullptr);
    EXPECT_EQ(script->connectionCount(IScriptableGui::About), 0);
    EXPECT_EQ(gui->aboutDialog()->version(), QString());
}

// A death test's child dies with whatever it made still there: the folders
// without a plug-in are the test's own temporary folder, which it does not
// make, rather than folders of their own.
TEST(GuiPluginLoaderDeathTest, NotFoundInEitherPlace)
{
    ASSERT_FALSE(QDir::temp().exists(QStringLiteral("Gui.dylib")));
    EXPECT_DEATH(
        {
            const LoaderPlace place(QDir::tempPath(), QDir::tempPath());
            answerNextMessageBox();
            GuiPluginLoader loader;
        },
        boxThenFatal(QStringLiteral("Gui plugin: Gui.dylib not found.")));
}

TEST(GuiPluginLoaderDeathTest, NotALibraryShowsTheToolkitLoadersOwnError)
{
    // The toolkit's text for this file, learnt from a copy: the toolkit keeps
    // one state per file, and a failed probe of the file itself would change
    // what the loader reports about it in the child process.
    // The child runs this too: the copy's folder is gone before it dies.
    const QString path = kNotALibraryDir + QStringLiteral("/Gui.dylib");
    QString error;
    {
        QTemporaryDir copyDir;
        ASSERT_TRUE(copyDir.isValid());
        const QString copy = copyDir.filePath(QStringLiteral("Gui.dylib"));
        ASSERT_TRUE(QFile::copy(path, copy));
        QPluginLoader probe(copy);
        ASSERT_FALSE(probe.load());
        ASSERT_TRUE(probe.errorString().contains(copy)) << probe.errorString().toStdString();
        error = probe.errorString().replace(copy, path);
    }
    EXPECT_DEATH(
        {
            answerNextMessageBox();
            GuiPluginLoader loader(kNotALibraryDir);
        },
        boxThenFatal(error));
}

TEST(GuiPluginLoaderDeathTest, WrongInterfaceNamesTheFullPath)
{
    EXPECT_DEATH(
        {
            answerNextMessageBox();
            GuiPluginLoader loader(kWrongInterfaceDir);
        },
        boxThenFatal(
            QStringLiteral("Loaded plugin: %1/Gui.dylib is not instance of GuiInterface.").arg(kWrongInterfaceDir)));
}

TEST(GuiPluginLoaderDeathTest, WrongInterfaceInTheCurrentDirectoryNamesTheBareFile)
{
    ASSERT_FALSE(QDir::temp().exists(QStringLiteral("Gui.dylib")));
    EXPECT_DEATH(
        {
            const LoaderPlace place(QDir::tempPath(), kWrongInterfaceDir);
            answerNextMessageBox();
            GuiPluginLoader loader;
        },
        boxThenFatal(QStringLiteral("Loaded plugin: Gui.dylib is not instance of GuiInterface.")));
}

#include "test_guipluginloader.moc"
