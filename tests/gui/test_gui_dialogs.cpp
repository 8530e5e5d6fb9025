// Our GUI plug-in's dialogs, driven through the interfaces the agent uses.

#include "gui/AboutDialog.h"
#include "gui/ApproveRemoteConnectionDialog.h"
#include "gui/GuiPlugin.h"
#include "gui/OptionDialog.h"
#include "gui/ProxyCredentialsDialog.h"
#include "gui/RemoteConnectionDialog.h"
#include "gui/ServiceDeskTicketDialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPixmapCache>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextDocumentFragment>

#include <gtest/gtest.h>

#include "QtPrinters.h"

#include <functional>
#include <limits>

namespace {

// Stands in for the agent's controller: slots with its names and types.
class Receiver : public QObject
{
    Q_OBJECT

public:
    // One report of a dialog's end, kept in a form that every dialog's slot can fill, so a single
    // list serves all six dialog kinds.
    struct End
    {
        // Stored as an untyped address so pointers of the different dialog interfaces can be
        // recorded together and compared with the pointer a getter returned.
        const void* dialog;
        // Each dialog's TEvent enumerator converts to this integer, which lets the tests compare
        // it with the value listed for each way of ending.
        qint32 event;
    };
    // Grows by one per reported end. Tests clear it between ends and check its size to prove that
    // a report came exactly once.
    QList<End> ends;
    // Run inside a slot, while the dialog reports its end.
    std::function<void()> duringEnd;

public slots:
    // The slot names and parameter types must match the strings in dialogCases, because the
    // plug-in connects by signature string and Qt can only find a slot whose normalized signature
    // matches.
    void onDialogAboutFinished(IAboutDialog* dialog, IAboutDialog::TEvent event) { add(dialog, event); }
    void onDialogOptionsFinished(IOptionDialog* dialog, IOptionDialog::TEvent event) { add(dialog, event); }
    void onDialogProxyCredentialsFinished(IProxyCredentialsDialog* dialog, IProxyCredentialsDialog::TEvent event)
    {
        add(dialog, event);
    }
    void onDialogServiceDeskTicketFinished(IServiceDeskTicketDialog* dialog, IServiceDeskTicketDialog::TEvent event)
    {
        add(dialog, event);
    }
    void onDialogRemoteConnectionFinished(IRemoteConnectionDialog* dialog, IRemoteConnectionDialog::TEvent event)
    {
        add(dialog, event);
    }
    void onCommandCloseApproveRemoteConnectionPopup(
        IApproveRemoteConnectionDialog* dialog, IApproveRemoteConnectionDialog::TEvent event)
    {
        add(dialog, event);
    }

private:
    // Records the end and then runs the hook. Because this happens inside the signal emission, a
    // hook can read the dialog's values, or close it, before the dialog finishes its own ending.
    void add(const void* dialog, qint32 event)
    {
        ends.append({dialog, event});
        // An empty std::function throws if it is called, so the hook runs only when a test has set
        // one.
        if (duringEnd) {
            duringEnd();
        }
    }
};

// Cross-casts from the dialog interface to the widget it is implemented as. The result is null for
// an object that is not a QWidget, and callers use it without checking.
QWidget* widgetOf(IGuiDialog* dialog)
{
    return dynamic_cast<QWidget*>(dialog);
}

// Searches the dialog's whole child tree by object name. The default type QWidget serves checks
// that need only visibility or enabled state.
template <typename T = QWidget>
T* child(IGuiDialog* dialog, const char* name)
{
    T* found = widgetOf(dialog)->findChild<T*>(QLatin1String(name));
    // A missing child is recorded as a test failure that names the child, and the lookup result is
    // still returned to the caller.
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// QAbstractButton::click does nothing on a disabled button, so this helper can also show that a
// disabled Send button reports nothing.
void click(IGuiDialog* dialog, const char* button)
{
    child<QAbstractButton>(dialog, button)->click();
}

// The key goes to the dialog window itself, where QDialog turns Escape into a rejection, which is
// the path a user's key press takes.
void pressEscape(IGuiDialog* dialog)
{
    QTest::keyClick(widgetOf(dialog), Qt::Key_Escape);
}

// QWidget::close sends a close event, the same path a window manager's close button takes, so the
// test sees the dialog's handling of that event.
void closeWindow(IGuiDialog* dialog)
{
    widgetOf(dialog)->close();
}

// Gives both required fields non-blank text, which the Send-button test shows is needed for Send
// to be enabled.
void fillTicket(IServiceDeskTicketDialog* ticket)
{
    ticket->setSubject(QStringLiteral("Printer"));
    ticket->setIssueDetails(QStringLiteral("It jams."));
}

// How a test reaches one dialog through the plug-in, connects it as the
// agent does, and ends it in each way the user can.
struct DialogCase
{
    // Used only in SCOPED_TRACE messages to tell the cases apart.
    const char* name;
    // Returns the plug-in's dialog. The tests expect the same pointer on every call.
    std::function<IGuiDialog*(GuiPlugin&)> get;
    // Wraps the plug-in's connect method for this dialog. It returns true only when a new
    // connection was made, and false for a duplicate or a bad receiver or slot.
    std::function<bool(GuiPlugin&, QObject*, const char*)> connect;
    // The agent's slot string, and the same slot spelled differently.
    const char* slot;
    // Differs from the slot only by a space after the comma. Qt normalizes both to one signature,
    // so the plug-in must treat it as the same connection.
    const char* otherSpelling;
    // Puts the dialog into a state where every listed end is possible: a filled ticket so Send is
    // enabled, a shown end-session button, or a running approval countdown.
    std::function<void(GuiPlugin&)> prepare;
    // Ways to end it, with the value each one reports.
    QList<QPair<std::function<void(IGuiDialog*)>, qint32>> ends;
};

// Builds the list anew on every call, so each test gets its own copies of the lambdas.
QList<DialogCase> dialogCases()
{
    using End = QPair<std::function<void(IGuiDialog*)>, qint32>;
    // Curried helper: given a button's object name, it returns an action that clicks that child of
    // whatever dialog it is handed.
    const auto button = [](const char* name) { return [name](IGuiDialog* dialog) { click(dialog, name); }; };
    // Used as the preparation for dialogs that can end every listed way with no setup.
    const auto nothing = [](GuiPlugin&) {};
    // The About dialog reports Closed only for its button, and Dismissed for Escape or closing the
    // window. Options maps both Escape and closing to Cancelled, and approval maps every non-Allow
    // end to Deny. The slot strings differ in where they put a space: some have it after the comma
    // and some do not.
    return {
        {"About", [](GuiPlugin& p) { return p.aboutDialog(); },
            [](GuiPlugin& p, QObject* r, const char* s) { return p.connectAboutDialog(r, s); },
            "1onDialogAboutFinished(IAboutDialog*,IAboutDialog::TEvent)",
            "1onDialogAboutFinished(IAboutDialog *, IAboutDialog::TEvent)", nothing,
            {End(button("close"), IAboutDialog::Closed), End(pressEscape, IAboutDialog::Dismissed),
                End(closeWindow, IAboutDialog::Dismissed)}},
        {"Options", [](GuiPlugin& p) { return p.optionDialog(); },
            [](GuiPlugin& p, QObject* r, const char* s) { return p.connectOptionDialog(r, s); },
            "1onDialogOptionsFinished(IOptionDialog*,IOptionDialog::TEvent)",
            "1onDialogOptionsFinished(IOptionDialog*, IOptionDialog::TEvent)", nothing,
            {End(button("ok"), IOptionDialog::Accepted), End(button("cancel"), IOptionDialog::Cancelled),
                End(pressEscape, IOptionDialog::Cancelled), End(closeWindow, IOptionDialog::Cancelled)}},
        {"ProxyCredentials", [](GuiPlugin& p) { return p.proxyCredentialsDialog(); },
            [](GuiPlugin& p, QObject* r, const char* s) { return p.connectProxyCredentialsDialog(r, s); },
            "1onDialogProxyCredentialsFinished(IProxyCredentialsDialog*, IProxyCredentialsDialog::TEvent)",
            "1onDialogProxyCredentialsFinished(IProxyCredentialsDialog*,IProxyCredentialsDialog::TEvent)", nothing,
            {End(button("ok"), IProxyCredentialsDialog::Accepted),
                End(button("cancel"), IProxyCredentialsDialog::Cancelled),
                End(closeWindow, IProxyCredentialsDialog::Cancelled)}},
        {"ServiceDeskTicket", [](GuiPlugin& p) { return p.serviceDeskTicketDialog(); },
            [](GuiPlugin& p, QObject* r, const char* s) { return p.connectServiceDeskTicketDialog(r, s); },
            "1onDialogServiceDeskTicketFinished(IServiceDeskTicketDialog*, IServiceDeskTicketDialog::TEvent)",
            "1onDialogServiceDeskTicketFinished(IServiceDeskTicketDialog*,IServiceDeskTicketDialog::TEvent)",
            [](GuiPlugin& p) { fillTicket(p.serviceDeskTicketDialog()); },
            {End(button("send"), IServiceDeskTicketDialog::Send),
                End(button("cancel"), IServiceDeskTicketDialog::Cancelled),
                End(closeWindow, IServiceDeskTicketDialog::Cancelled)}},
        {"RemoteConnection", [](GuiPlugin& p) { return p.remoteConnectionDialog(); },
            [](GuiPlugin& p, QObject* r, const char* s) { return p.connectRemoteConnectionDialog(r, s); },
            "1onDialogRemoteConnectionFinished(IRemoteConnectionDialog*, IRemoteConnectionDialog::TEvent)",
            "1onDialogRemoteConnectionFinished(IRemoteConnectionDialog*,IRemoteConnectionDialog::TEvent)",
            [](GuiPlugin& p) { p.remoteConnectionDialog()->setShowEndSessionButton(true); },
            {End(button("endSession"), IRemoteConnectionDialog::EndSession),
                End(button("close"), IRemoteConnectionDialog::Dismissed),
                End(closeWindow, IRemoteConnectionDialog::Dismissed)}},
        {"ApproveRemoteConnection", [](GuiPlugin& p) { return p.approveRemoteConnectionDialog(); },
            [](GuiPlugin& p, QObject* r, const char* s) { return p.connectApproveRemoteConnectionDialog(r, s); },
            "1onCommandCloseApproveRemoteConnectionPopup(IApproveRemoteConnectionDialog*, "
            "IApproveRemoteConnectionDialog::TEvent)",
            "1onCommandCloseApproveRemoteConnectionPopup(IApproveRemoteConnectionDialog*,"
            "IApproveRemoteConnectionDialog::TEvent)",
            [](GuiPlugin& p) { p.approveRemoteConnectionDialog()->setTimeout(30); },
            {End(button("allow"), IApproveRemoteConnectionDialog::Allow),
                End(button("deny"), IApproveRemoteConnectionDialog::Deny),
                End(pressEscape, IApproveRemoteConnectionDialog::Deny),
                End(closeWindow, IApproveRemoteConnectionDialog::Deny)}},
    };
}

} // namespace

// The texts that are ours speak of a Linux desktop: its panel, not a menu
// bar, a dock or system preferences.
TEST(GuiPluginDialogs, OurTextsUseTheWordsOfALinuxDesktop)
{
    // One plug-in serves every case, so the dialogs of earlier cases stay alive while later ones
    // are checked.
    GuiPlugin plugin;
    for (const DialogCase& dialogCase : dialogCases()) {
        SCOPED_TRACE(dialogCase.name);
        // Preparing first gives text that appears only in a prepared state, such as the countdown
        // label of a running approval, a chance to be checked.
        dialogCase.prepare(plugin);
        const QWidget* dialog = widgetOf(dialogCase.get(plugin));
        // Collects the window title and the text of labels, buttons and group-box titles.
        // Line-edit contents and tooltips are not checked.
        QStringList texts {dialog->windowTitle()};
        for (const QLabel* label : dialog->findChildren<QLabel*>()) {
            texts << label->text();
        }
        for (const QAbstractButton* button : dialog->findChildren<QAbstractButton*>()) {
            texts << button->text();
        }
        for (const QGroupBox* group : dialog->findChildren<QGroupBox*>()) {
            texts << group->title();
        }
        for (const QString& text : qAsConst(texts)) {
            // The matching ignores case. The last entry is a single symbol character given as a
            // universal character name and read back as UTF-8.
            for (const char* word : {"menu bar", "menubar", "dock", "finder", "system preferences", "\u2318"}) {
                EXPECT_FALSE(text.contains(QString::fromUtf8(word), Qt::CaseInsensitive)) << text.toStdString();
            }
        }
    }
    // The one positive check: the tray-icon option names the panel, which rules out a label that
    // passes only by leaving the place unnamed.
    EXPECT_EQ(child<QCheckBox>(plugin.optionDialog(), "showTrayIcon")->text(),
        QStringLiteral("Show the agent's icon in the panel"));
}

// A fresh plug-in and receiver per case keep one dialog's connections from reaching another case's
// checks.
TEST(GuiPluginDialogs, EachEndReachesTheSlotOnceWithItsValueHoweverOftenConnected)
{
    for (const DialogCase& dialogCase : dialogCases()) {
        SCOPED_TRACE(dialogCase.name);
        GuiPlugin plugin;
        Receiver receiver;
        IGuiDialog* dialog = dialogCase.get(plugin);
        ASSERT_NE(dialog, nullptr);
        // The connection and all later checks rely on the getter returning one object, not a new
        // dialog per call.
        EXPECT_EQ(dialogCase.get(plugin), dialog) << "a getter returns the same dialog every time";

        // The agent connects at every opening.
        EXPECT_TRUE(dialogCase.connect(plugin, &receiver, dialogCase.slot));
        // A second connect with the same string must be refused. If it were accepted, each end
        // would reach the slot twice and the size check below would fail.
        EXPECT_FALSE(dialogCase.connect(plugin, &receiver, dialogCase.slot));
        // Refusing the other spelling means duplicates are detected by normalized signature, not
        // by comparing the raw strings.
        EXPECT_FALSE(dialogCase.connect(plugin, &receiver, dialogCase.otherSpelling));

        // The same dialog object is ended once for each listed way, so every end must leave it
        // able to be shown and ended again.
        for (const auto& end : dialogCase.ends) {
            // Clearing first lets each end be counted on its own.
            receiver.ends.clear();
            // Prepared again because an earlier end may have reset state. For example, Send clears
            // the ticket, which would disable Send on the next round.
            dialogCase.prepare(plugin);
            dialog->show();
            // The dialog must really be visible first, because ending a hidden dialog is expected
            // to report nothing.
            ASSERT_TRUE(widgetOf(dialog)->isVisible());
            // Reconnecting at each opening, as the agent does, must still be refused while the
            // dialog is shown.
            EXPECT_TRUE(dialogCase.connect(plugin, &receiver, dialogCase.slot) == false);
            end.first(dialog);
            // Exactly one report after three or four connect attempts: one connection made, then
            // all duplicates refused.
            ASSERT_EQ(receiver.ends.size(), 1);
            // The reported pointer must be the dialog that ended, compared by address.
            EXPECT_EQ(receiver.ends.first().dialog, dialog);
            EXPECT_EQ(receiver.ends.first().event, end.second);
            // Every end, whether by button, key or window close, hides the dialog.
            EXPECT_FALSE(widgetOf(dialog)->isVisible());
        }
    }
}

// Closing through the plug-in is the agent's own action, so the test expects it to report nothing
// back.
TEST(GuiPluginDialogs, ClosingReportsNothingAndIsHarmlessWhenNotShown)
{
    GuiPlugin plugin;
    // Nothing created yet: every close is a no-op.
    plugin.closeAboutDialog();
    plugin.closeOptionDialog();
    plugin.closeProxyCredentialsDialog();
    plugin.closeServiceDeskTicketDialog();
    plugin.closeRemoteConnectionDialog();
    plugin.closeApproveRemoteConnectionDialog();

    // All cases share one plug-in, so each round of close calls also reaches dialogs from earlier
    // cases, which are already hidden.
    for (const DialogCase& dialogCase : dialogCases()) {
        SCOPED_TRACE(dialogCase.name);
        // A fresh receiver per case. A QObject's destruction removes its connections, so an
        // earlier case's receiver cannot add to this case's reports.
        Receiver receiver;
        IGuiDialog* dialog = dialogCase.get(plugin);
        // The first connection from this receiver must succeed. Otherwise the empty report list at
        // the end would prove nothing.
        ASSERT_TRUE(dialogCase.connect(plugin, &receiver, dialogCase.slot));
        dialogCase.prepare(plugin);
        dialog->show();
        // Hiding directly is not an end either, and the check at the end of the loop covers it as
        // well.
        dialog->hide();
        EXPECT_FALSE(widgetOf(dialog)->isVisible());
        // Shown again so that the close calls below act on a visible dialog at least once.
        dialog->show();
        // Closing twice, the second time while hidden.
        plugin.closeAboutDialog();
        plugin.closeOptionDialog();
        plugin.closeProxyCredentialsDialog();
        plugin.closeServiceDeskTicketDialog();
        plugin.closeRemoteConnectionDialog();
        plugin.closeApproveRemoteConnectionDialog();
        plugin.closeApproveRemoteConnectionDialog();
        EXPECT_FALSE(widgetOf(dialog)->isVisible());
        // Ending a hidden dialog (a late key press, say) reports nothing either.
        qobject_cast<QDialog*>(widgetOf(dialog))->reject();
        // No report at all after showing, hiding, two closes and a late rejection.
        EXPECT_TRUE(receiver.ends.isEmpty());
    }
}

TEST(GuiPluginDialogs, ConnectingToNothingFails)
{
    GuiPlugin plugin;
    Receiver receiver;
    // Three ways to fail: a null receiver, a null slot string, and a slot the receiver does not
    // have.
    EXPECT_FALSE(plugin.connectAboutDialog(nullptr, "1onDialogAboutFinished(IAboutDialog*,IAboutDialog::TEvent)"));
    EXPECT_FALSE(plugin.connectAboutDialog(&receiver, nullptr));
    EXPECT_FALSE(plugin.connectAboutDialog(&receiver, "1noSuchSlot()"));
}

TEST(GuiPluginDialogs, AboutTextsRoundTripAndStayPlainText)
{
    GuiPlugin plugin;
    IAboutDialog* about = plugin.aboutDialog();
    // Plain strings that are not dates or server names, to show the values are stored and returned
    // unparsed.
    about->setVersion(QStringLiteral("6.19.12726.18060"));
    about->setServer(QStringLiteral("(n/a)"));
    about->setLastCommunicationTime(QStringLiteral("pending..."));
    EXPECT_EQ(about->version(), QStringLiteral("6.19.12726.18060"));
    EXPECT_EQ(about->server(), QStringLiteral("(n/a)"));
    EXPECT_EQ(about->lastCommunicationTime(), QStringLiteral("pending..."));

    // The daemon's texts are shown as they are, never as markup.
    about->setServer(QStringLiteral("<img src=x>mdm"));
    // The getter returns the text exactly as set, markup included.
    EXPECT_EQ(about->server(), QStringLiteral("<img src=x>mdm"));
    // With plain-text format, the tag-like text is displayed literally and never interpreted.
    EXPECT_EQ(child<QLabel>(about, "server")->textFormat(), Qt::PlainText);
    // The application name is a fixed string that does not depend on any setter.
    EXPECT_EQ(child<QLabel>(about, "applicationName")->text(), QStringLiteral("VORNMARK TAVRIN Agent"));
}

// The logo comes from the agent's compiled-in resources, which this test
// links and takes away for a while: without them the dialog has no picture.
TEST(GuiPluginDialogs, AboutShowsTheLogoOfTheResourcesAndNoneWithoutThem)
{
    // The 97x98 in the file name matches the logical size checked in the second round.
    const QString logoPath = QStringLiteral(":/images/tavrin_logo_97x98.png");
    // Each round builds a new plug-in, so the logo is looked up with the resources as they are at
    // that moment and not reused from an earlier dialog.
    const auto showAbout = [](const std::function<void(QLabel*)>& check) {
        GuiPlugin plugin;
        IAboutDialog* about = plugin.aboutDialog();
        about->show();
        check(child<QLabel>(about, "logo"));
        plugin.closeAboutDialog();
    };

    // Q_CLEANUP_RESOURCE unregisters the compiled-in resource bundle named Agent, so its paths
    // stop existing until it is registered again.
    Q_CLEANUP_RESOURCE(Agent);
    // A picture loaded before would still be found in the toolkit's cache.
    QPixmapCache::clear();
    // Proves the unregistering worked before the dialog is checked for a missing logo.
    ASSERT_FALSE(QFile::exists(logoPath));
    showAbout([](QLabel* logo) {
        // Without a picture the label is hidden rather than left as empty space.
        EXPECT_FALSE(logo->isVisible());
        // pixmap(Qt::ReturnByValue) returns a copy, which is null when no picture was set.
        EXPECT_TRUE(logo->pixmap(Qt::ReturnByValue).isNull());
    });

    // Registering the bundle again restores it for this round and for any later test that needs
    // it.
    Q_INIT_RESOURCE(Agent);
    ASSERT_TRUE(QFile::exists(logoPath));
    showAbout([](QLabel* logo) {
        EXPECT_TRUE(logo->isVisible());
        const QPixmap shown = logo->pixmap(Qt::ReturnByValue);
        ASSERT_FALSE(shown.isNull());
        // Dividing by the device pixel ratio gives the logical size. At a ratio of 2, a 194x196
        // pixmap still compares equal to 97x98.
        EXPECT_EQ(shown.size() / shown.devicePixelRatio(), QSize(97, 98));
    });
}

TEST(GuiPluginDialogs, OptionsRoundTrip)
{
    GuiPlugin plugin;
    IOptionDialog* options = plugin.optionDialog();
    // Each flag is set opposite to its neighbour. A getter wired to the wrong checkbox then fails
    // in at least one of the two rounds.
    for (const bool flag : {true, false}) {
        options->setShowTrayIcon(flag);
        options->setFollowLoginSwitch(!flag);
        options->setUseProxy(flag);
        options->setUseProxyAuthorization(!flag);
        EXPECT_EQ(options->showTrayIcon(), flag);
        EXPECT_EQ(options->followLoginSwitch(), !flag);
        EXPECT_EQ(options->useProxy(), flag);
        EXPECT_EQ(options->useProxyAuthorization(), !flag);
    }
    // Empty, ASCII and non-Latin text, checked in all three text fields.
    for (const QString& text : {QString(), QStringLiteral("proxy.example.com"), QStringLiteral("прокси 代理")}) {
        options->setProxyHost(text);
        options->setProxyUser(text);
        options->setProxyPassword(text);
        EXPECT_EQ(options->proxyHost(), text);
        EXPECT_EQ(options->proxyUser(), text);
        EXPECT_EQ(options->proxyPassword(), text);
    }
    // 0 (no port) reads back as 0: accepting unchanged options changes nothing.
    for (const quint16 port : {quint16(0), quint16(1), quint16(8080), quint16(65535)}) {
        options->setProxyPort(port);
        // Covers both ends of the port range and a common value, each read back unchanged.
        EXPECT_EQ(options->proxyPort(), port);
    }
    // The proxy password is typed with masking.
    EXPECT_EQ(child<QLineEdit>(options, "proxyPassword")->echoMode(), QLineEdit::Password);
}

TEST(GuiPluginDialogs, OptionsPortTakesOnly1To65535)
{
    GuiPlugin plugin;
    IOptionDialog* options = plugin.optionDialog();
    // The port field is enabled only while a proxy is in use, and typed keys do not reach a
    // disabled field.
    options->setUseProxy(true);
    // Shown so that simulated typing reaches the field.
    options->show();
    auto* port = child<QLineEdit>(options, "proxyPort");
    const struct
    {
        const char* typed;
        quint16 port;
    } cases[] = {{"1", 1}, {"65535", 65535}, {"65536", 6553}, {"0", 0}, {"80a", 80}, {"-1", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // Cleared each round so that every case types into an empty field.
        port->clear();
        // Typed one key at a time, so the field's input checks act on every character.
        QTest::keyClicks(port, QLatin1String(c.typed));
        // An empty field reads as port 0.
        EXPECT_EQ(options->proxyPort(), c.port);
    }
    plugin.closeOptionDialog();
}

TEST(GuiPluginDialogs, OptionsEnableDependentFieldsOnlyWithTheirBox)
{
    GuiPlugin plugin;
    IOptionDialog* options = plugin.optionDialog();
    const struct
    {
        bool useProxy;
        bool useAuthorization;
        bool serverFields;
        bool credentialFields;
    } cases[] = {{false, false, false, false}, {false, true, false, false}, {true, false, true, false},
        {true, true, true, true}};
    for (const auto& c : cases) {
        // Prints both flags as digits, for example 10 for proxy on and authorization off.
        SCOPED_TRACE(testing::Message() << c.useProxy << c.useAuthorization);
        options->setUseProxy(c.useProxy);
        options->setUseProxyAuthorization(c.useAuthorization);
        // Default template type: only the enabled state is needed.
        EXPECT_EQ(child(options, "proxyHost")->isEnabled(), c.serverFields);
        EXPECT_EQ(child(options, "proxyPort")->isEnabled(), c.serverFields);
        EXPECT_EQ(child(options, "useProxyAuthorization")->isEnabled(), c.useProxy);
        EXPECT_EQ(child(options, "proxyUser")->isEnabled(), c.credentialFields);
        EXPECT_EQ(child(options, "proxyPassword")->isEnabled(), c.credentialFields);
        // A disabled field keeps its value for the agent.
        EXPECT_EQ(options->useProxyAuthorization(), c.useAuthorization);
    }
}

TEST(GuiPluginDialogs, ProxyCredentialsRoundTrip)
{
    GuiPlugin plugin;
    IProxyCredentialsDialog* credentials = plugin.proxyCredentialsDialog();
    ASSERT_NE(credentials, nullptr);
    // A host containing colons and a number shows the value is stored whole and never split into
    // host and port.
    for (const QString& text : {QString(), QStringLiteral("proxy:8080:x"), QStringLiteral("пользователь")}) {
        credentials->setHost(text);
        credentials->setUser(text);
        credentials->setPassword(text);
        EXPECT_EQ(credentials->host(), text);
        EXPECT_EQ(credentials->user(), text);
        EXPECT_EQ(credentials->password(), text);
    }
    // Port 0 and the maximum port read back unchanged.
    for (const quint16 port : {quint16(0), quint16(3128), quint16(65535)}) {
        credentials->setPort(port);
        EXPECT_EQ(credentials->port(), port);
    }
    // The proxy password is typed with masking.
    EXPECT_EQ(child<QLineEdit>(credentials, "password")->echoMode(), QLineEdit::Password);
}

TEST(GuiPluginDialogs, TicketListsAndSelection)
{
    GuiPlugin plugin;
    IServiceDeskTicketDialog* ticket = plugin.serviceDeskTicketDialog();
    // Before any list is set there is no selection: an index of -1 and an empty name, matching an
    // empty combo box.
    EXPECT_EQ(ticket->departmentIndex(), -1);
    EXPECT_EQ(ticket->departmentName(), QString());

    ticket->setDepartments({QStringLiteral("Maintenance Department"), QStringLiteral("Support Department")});
    ticket->setPriorities(
        {QStringLiteral("Low"), QStringLiteral("Normal"), QStringLiteral("High"), QStringLiteral("Critical")});
    // Selection is by exact text.
    ticket->setCurrentDepartment(QStringLiteral("Support Department"));
    ticket->setCurrentPriority(QStringLiteral("Normal"));
    // Support Department is the second entry, so its index is 1. Normal is likewise second in its
    // list.
    EXPECT_EQ(ticket->departmentIndex(), 1);
    EXPECT_EQ(ticket->departmentName(), QStringLiteral("Support Department"));
    EXPECT_EQ(ticket->priorityIndex(), 1);
    EXPECT_EQ(ticket->priorityName(), QStringLiteral("Normal"));

    // Unknown text (or another case) keeps the selection.
    ticket->setCurrentPriority(QStringLiteral("normal"));
    // Normal stays selected because the lower-case text matches no entry.
    EXPECT_EQ(ticket->priorityIndex(), 1);
    // The user's choice is what the getters tell.
    child<QComboBox>(ticket, "priorities")->setCurrentIndex(3);
    // The getters follow the combo box the user changed, not the last value set through the
    // interface.
    EXPECT_EQ(ticket->priorityIndex(), 3);
    EXPECT_EQ(ticket->priorityName(), QStringLiteral("Critical"));
    // Filling the lists again (the agent does at every opening) keeps a selection still offered.
    ticket->setPriorities(
        {QStringLiteral("Low"), QStringLiteral("Normal"), QStringLiteral("High"), QStringLiteral("Critical")});
    // Setting the same four priorities again keeps Critical selected, which the agent relies on
    // because it refills the lists at each opening.
    EXPECT_EQ(ticket->priorityName(), QStringLiteral("Critical"));

    ticket->setIncludeDeviceData(true);
    EXPECT_TRUE(ticket->includeDeviceData());
    ticket->setIncludeDeviceData(false);
    EXPECT_FALSE(ticket->includeDeviceData());
    // These two numbers are the subject and details limits, as the limits test shows.
    ticket->setFirstIntParameter(100);
    ticket->setSecondIntParameter(5000);
    EXPECT_EQ(ticket->firstIntParameter(), 100);
    EXPECT_EQ(ticket->secondIntParameter(), 5000);
}

TEST(GuiPluginDialogs, TicketSendNeedsSubjectAndDetails)
{
    GuiPlugin plugin;
    Receiver receiver;
    IServiceDeskTicketDialog* ticket = plugin.serviceDeskTicketDialog();
    // The return value is ignored; only the report list is checked.
    plugin.connectServiceDeskTicketDialog(
        &receiver, "1onDialogServiceDeskTicketFinished(IServiceDeskTicketDialog*, IServiceDeskTicketDialog::TEvent)");
    ticket->show();
    auto* send = child<QPushButton>(ticket, "send");
    const struct
    {
        const char* subject;
        const char* details;
        bool enabled;
    } cases[] = {{"", "", false}, {"Printer", "", false}, {"", "It jams.", false}, {"  ", "x", false},
        {"x", " \n\t", false}, {"Printer", "It jams.", true}};
    for (const auto& c : cases) {
        // Quotes around each value make the empty and whitespace cases readable in failure output.
        SCOPED_TRACE(testing::Message() << '"' << c.subject << "\" \"" << c.details << '"');
        ticket->setSubject(QString::fromUtf8(c.subject));
        ticket->setIssueDetails(QString::fromUtf8(c.details));
        EXPECT_EQ(send->isEnabled(), c.enabled);
        if (!c.enabled) {
            // Neither the button nor Enter sends it.
            send->click();
            // Return in the subject line would trigger a dialog's default button. With Send
            // disabled, it must neither send nor close the dialog.
            QTest::keyClick(child(ticket, "subject"), Qt::Key_Return);
            // Neither the click nor Return produced a report.
            EXPECT_TRUE(receiver.ends.isEmpty());
            // The dialog stays open after the failed attempts.
            EXPECT_TRUE(widgetOf(ticket)->isVisible());
        }
    }
    // Typing counts as well as setting.
    ticket->setSubject(QString());
    // Clearing the subject through the setter disables Send at once.
    EXPECT_FALSE(send->isEnabled());
    // The details still hold the last case's text, so typing a subject alone enables Send.
    QTest::keyClicks(child(ticket, "subject"), QStringLiteral("VPN"));
    EXPECT_TRUE(send->isEnabled());
    // Closed through the plug-in, which reports nothing, so this test leaves no dialog shown.
    plugin.closeServiceDeskTicketDialog();
}

TEST(GuiPluginDialogs, TicketValuesAreReadableWhileSendIsReportedAndClearedAfterwards)
{
    GuiPlugin plugin;
    Receiver receiver;
    IServiceDeskTicketDialog* ticket = plugin.serviceDeskTicketDialog();
    plugin.connectServiceDeskTicketDialog(
        &receiver, "1onDialogServiceDeskTicketFinished(IServiceDeskTicketDialog*, IServiceDeskTicketDialog::TEvent)");
    QString subjectSeen;
    QString detailsSeen;
    // The hook acts as the agent's slot does: it reads the values while the end is reported, then
    // closes the dialog from inside the slot.
    receiver.duringEnd = [&] {
        subjectSeen = ticket->subject();
        detailsSeen = ticket->issueDetails();
        // Closing during the report must not lead to a second report, as the count of two after
        // both clicks shows.
        plugin.closeServiceDeskTicketDialog();
    };

    fillTicket(ticket);
    ticket->show();
    // Cancel is the first report. The hook has already seen the subject.
    click(ticket, "cancel");
    EXPECT_EQ(subjectSeen, QStringLiteral("Printer"));
    // A cancelled ticket keeps its text for the next opening.
    EXPECT_EQ(ticket->subject(), QStringLiteral("Printer")) << "a cancelled ticket stays as a draft";

    // The draft is still filled, so Send is enabled when the dialog is shown again.
    ticket->show();
    click(ticket, "send");
    // Two reports in all: the cancel and then the send.
    ASSERT_EQ(receiver.ends.size(), 2);
    EXPECT_EQ(receiver.ends.last().event, IServiceDeskTicketDialog::Send);
    EXPECT_EQ(subjectSeen, QStringLiteral("Printer"));
    // During the Send report the slot still reads the full details.
    EXPECT_EQ(detailsSeen, QStringLiteral("It jams."));
    // The fields are empty only after the slot returns, so the next ticket starts blank.
    EXPECT_EQ(ticket->subject(), QString());
    EXPECT_EQ(ticket->issueDetails(), QString());
}

TEST(GuiPluginDialogs, TicketLimitsSubjectAndDetails)
{
    GuiPlugin plugin;
    IServiceDeskTicketDialog* ticket = plugin.serviceDeskTicketDialog();
    // Shown so that the typing and pasting below reach the widgets.
    ticket->show();

    // Text that is already there is cut when the limit arrives.
    ticket->setSubject(QString(150, QLatin1Char('s')));
    // Both texts are set while there is no limit yet, and are longer than the limits set next.
    ticket->setIssueDetails(QString(6000, QLatin1Char('d')));
    // Setting the limits cuts the existing text: 150 characters become 100, and 6000 become 5000.
    ticket->setFirstIntParameter(100);
    ticket->setSecondIntParameter(5000);
    EXPECT_EQ(ticket->subject().size(), 100);
    EXPECT_EQ(ticket->issueDetails().size(), 5000);

    // Setting, typing and pasting past the limit.
    ticket->setSubject(QString(101, QLatin1Char('t')));
    // One character over the limit is dropped: 101 become 100.
    EXPECT_EQ(ticket->subject(), QString(100, QLatin1Char('t')));
    // Typing into a full subject adds nothing.
    QTest::keyClicks(child(ticket, "subject"), QStringLiteral("more"));
    EXPECT_EQ(ticket->subject().size(), 100);
    ticket->setIssueDetails(QString(5001, QLatin1Char('u')));
    EXPECT_EQ(ticket->issueDetails(), QString(5000, QLatin1Char('u')));
    auto* details = child<QPlainTextEdit>(ticket, "issueDetails");
    // The paste goes at the start of full details. The pasted text is kept and the end of the old
    // text is cut, so the total stays at 5000.
    details->moveCursor(QTextCursor::Start);
    details->insertPlainText(QStringLiteral("pasted text"));
    EXPECT_EQ(ticket->issueDetails().size(), 5000);
    EXPECT_TRUE(ticket->issueDetails().startsWith(QStringLiteral("pasted text")));
    // The counter shows the current and maximum length in the form N of M characters.
    EXPECT_EQ(child<QLabel>(ticket, "issueDetailsCount")->text(), QStringLiteral("5000 of 5000 characters"));

    // A cut never leaves half a character behind.
    ticket->setSecondIntParameter(3);
    // The last character here lies outside the Basic Multilingual Plane and takes two UTF-16
    // units. With a limit of 3, keeping one of them would split it, so only ab remains.
    ticket->setIssueDetails(QStringLiteral("ab\U0001F600"));
    EXPECT_EQ(ticket->issueDetails(), QStringLiteral("ab"));
    ticket->setFirstIntParameter(1);
    // With a limit of 1, the two-unit character does not fit, so the subject becomes empty.
    ticket->setSubject(QStringLiteral("\U0001F600"));
    EXPECT_EQ(ticket->subject(), QString());

    // 0 or less: no limit of ours.
    ticket->setFirstIntParameter(0);
    // Zero and a negative value both remove the limit, so text far longer than the old limits is
    // kept whole.
    ticket->setSecondIntParameter(-1);
    ticket->setSubject(QString(300, QLatin1Char('v')));
    ticket->setIssueDetails(QString(9000, QLatin1Char('w')));
    EXPECT_EQ(ticket->subject().size(), 300);
    EXPECT_EQ(ticket->issueDetails().size(), 9000);
    // Closed through the plug-in to leave nothing shown.
    plugin.closeServiceDeskTicketDialog();
}

TEST(GuiPluginDialogs, RemoteSessionKeepsWhatWasSetAcrossClosing)
{
    GuiPlugin plugin;
    IRemoteConnectionDialog* session = plugin.remoteConnectionDialog();
    // A start time built from a local date and time and given to the dialog in whole seconds.
    const qint64 start = QDateTime(QDate(2024, 5, 17), QTime(9, 30)).toSecsSinceEpoch();
    // Angle brackets in the user name, later checked to be shown as plain text.
    session->setUserName(QStringLiteral("Alex <admin>"));
    session->setStartTime(start);
    session->setShowEndSessionButton(false);
    session->show();
    // With the flag off, the end-session button is hidden while the dialog is shown.
    EXPECT_FALSE(child(session, "endSession")->isVisible());
    // Closed as the agent does at the end of a session display.
    plugin.closeRemoteConnectionDialog();

    // "Show session info" shows it again without setting anything.
    IRemoteConnectionDialog* again = plugin.remoteConnectionDialog();
    // The getter returns the same dialog, which is why the values can survive closing.
    ASSERT_EQ(again, session);
    again->show();
    // All three values, including the hidden button, are still there without being set again.
    EXPECT_EQ(again->userName(), QStringLiteral("Alex <admin>"));
    // The user name label shows its brackets literally.
    EXPECT_EQ(child<QLabel>(again, "userName")->textFormat(), Qt::PlainText);
    EXPECT_EQ(again->startTime(), start);
    EXPECT_FALSE(again->showEndSessionButton());
    EXPECT_FALSE(child(again, "endSession")->isVisible());

    // Turning the flag on while the dialog is shown reveals the button at once.
    again->setShowEndSessionButton(true);
    EXPECT_TRUE(again->showEndSessionButton());
    EXPECT_TRUE(child(again, "endSession")->isVisible());
    plugin.closeRemoteConnectionDialog();
}

TEST(GuiPluginDialogs, RemoteSessionShowsTheStartAsLocalDateAndTime)
{
    const QDateTime start(QDate(2024, 5, 17), QTime(9, 30, 15));
    // The expected text uses the default locale's short format, so the test follows the machine's
    // locale and time zone.
    const QString expected = QLocale().toString(start, QLocale::ShortFormat);
    const struct
    {
        qint64 startTime;
        QString shown;
    } cases[]
        = {{start.toSecsSinceEpoch(), expected}, {start.toMSecsSinceEpoch(), expected}, {0, QStringLiteral("unknown")},
            {-5, QStringLiteral("unknown")}, {std::numeric_limits<qint64>::max(), QString()}};
    GuiPlugin plugin;
    IRemoteConnectionDialog* session = plugin.remoteConnectionDialog();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.startTime);
        session->setStartTime(c.startTime);
        // The getter returns the raw number set, even when it was given in milliseconds.
        EXPECT_EQ(session->startTime(), c.startTime);
        const QString shown = child<QLabel>(session, "startTime")->text();
        // An empty expectation marks the case where only a non-empty display is required.
        if (c.shown.isEmpty()) {
            EXPECT_FALSE(shown.isEmpty());
        } else {
            EXPECT_EQ(shown, c.shown);
        }
    }
}

TEST(GuiPluginDialogs, ApprovalRoundTrip)
{
    GuiPlugin plugin;
    IApproveRemoteConnectionDialog* approve = plugin.approveRemoteConnectionDialog();
    // Timeouts are stored as given, including negative and extreme values.
    for (const qint64 timeout : {qint64(-1), qint64(0), qint64(60), std::numeric_limits<qint64>::max()}) {
        approve->setTimeout(timeout);
        EXPECT_EQ(approve->timeout(), timeout);
    }
    approve->setUserName(QStringLiteral("Alex"));
    approve->setDenyOnTimeout(false);
    // The message is stored with its markup untouched.
    approve->setMessage(QStringLiteral("<b>Hello</b>"));
    approve->setJid(QStringLiteral("alex@example.com/res"));
    approve->setToken(QStringLiteral("t0k3n"));
    EXPECT_EQ(approve->userName(), QStringLiteral("Alex"));
    EXPECT_FALSE(approve->denyOnTimeout());
    approve->setDenyOnTimeout(true);
    EXPECT_TRUE(approve->denyOnTimeout());
    EXPECT_EQ(approve->message(), QStringLiteral("<b>Hello</b>"));
    EXPECT_EQ(approve->jid(), QStringLiteral("alex@example.com/res"));
    EXPECT_EQ(approve->token(), QStringLiteral("t0k3n"));
    // Deny is the default button: Enter must not let anybody in.
    EXPECT_TRUE(child<QPushButton>(approve, "deny")->isDefault());
    // Allow is not the default button.
    EXPECT_FALSE(child<QPushButton>(approve, "allow")->isDefault());
}

TEST(GuiPluginDialogs, ApprovalMessageIsTheGivenRichTextOrTheDefaultWithTheEscapedUserName)
{
    GuiPlugin plugin;
    Receiver receiver;
    IApproveRemoteConnectionDialog* approve = plugin.approveRemoteConnectionDialog();
    plugin.connectApproveRemoteConnectionDialog(&receiver,
        "1onCommandCloseApproveRemoteConnectionPopup("
        "IApproveRemoteConnectionDialog*, "
        "IApproveRemoteConnectionDialog::TEvent)");
    auto* label = child<QLabel>(approve, "message");
    // The label renders rich text, so any user name inserted into the default text must be
    // escaped.
    EXPECT_EQ(label->textFormat(), Qt::RichText);

    approve->setUserName(QStringLiteral("Eve <img src=x>"));
    // The default sentence has each angle bracket of the name escaped as &lt; or &gt;, so no tag
    // is formed.
    EXPECT_EQ(label->text(),
        QStringLiteral("Your IT administrator (Eve &lt;img src=x&gt;) would like to view and "
                       "control your desktop.<br/>Please click «Allow» to start remote session."));

    // A given message replaces the default and is shown as it is, markup included.
    approve->setMessage(QStringLiteral("<i>Support</i> wants to help"));
    EXPECT_EQ(label->text(), QStringLiteral("<i>Support</i> wants to help"));

    // The message belongs to its request: the next one without a message
    // shows the default text again.
    approve->show();
    // Answering the request clears its message, so it does not carry over to the next request.
    click(approve, "deny");
    EXPECT_EQ(approve->message(), QString());
    approve->setUserName(QStringLiteral("Bob"));
    // With no message set, the default text comes back and uses the new user name.
    EXPECT_TRUE(label->text().startsWith(QStringLiteral("Your IT administrator (Bob)")));
}

// A request that arrives while another is shown takes the dialog over, filled
// as the controller fills it: connect first, a message only when there is one.
TEST(GuiPluginDialogs, ApprovalRequestOverAShownOneShowsItsOwnMessageAndIsAnsweredAsItsOwn)
{
    // One request as the controller passes it. The jid identifies which request an answer belongs
    // to.
    struct Request
    {
        const char* user;
        const char* message; // empty: none passed on
        const char* jid;
    };
    // The default sentence with the second request's user name, expected whenever that request
    // brings no message.
    const QString mallorysOwnText
        = QStringLiteral("Your IT administrator (mallory) would like to view and control your desktop.<br/>"
                         "Please click «Allow» to start remote session.");
    // Three orders: a message then none, a message then another message, and none in both. The
    // first order checks that an earlier message does not remain on screen.
    const struct
    {
        Request first;
        Request second;
        QString shown;
    } cases[] = {
        {{"alice", "Zebra Quartz from the helpdesk asks to help you", "j-1"}, {"mallory", "", "j-2"}, mallorysOwnText},
        {{"alice", "Zebra Quartz from the helpdesk asks to help you", "j-1"}, {"mallory", "<i>Mallory</i> asks", "j-2"},
            QStringLiteral("<i>Mallory</i> asks")},
        {{"alice", "", "j-1"}, {"mallory", "", "j-2"}, mallorysOwnText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.first.message << "\" then \"" << c.second.message << '"');
        GuiPlugin plugin;
        Receiver receiver;
        QString answeredJid;
        QString answeredUser;
        // Records the jid and user name at the moment of the answer, which tells which request the
        // single report answered.
        receiver.duringEnd = [&] {
            answeredJid = plugin.approveRemoteConnectionDialog()->jid();
            answeredUser = plugin.approveRemoteConnectionDialog()->userName();
        };
        // The second request is filled in while the first is still shown, connecting first as the
        // controller does each time.
        for (const Request& request : {c.first, c.second}) {
            IApproveRemoteConnectionDialog* approve = plugin.approveRemoteConnectionDialog();
            plugin.connectApproveRemoteConnectionDialog(&receiver,
                "1onCommandCloseApproveRemoteConnectionPopup("
                "IApproveRemoteConnectionDialog*, "
                "IApproveRemoteConnectionDialog::TEvent)");
            approve->setDenyOnTimeout(true);
            approve->setTimeout(30);
            approve->setUserName(QString::fromUtf8(request.user));
            // An empty message means setMessage is never called, as when the controller has no
            // message to pass on.
            if (*request.message != '\0') {
                approve->setMessage(QString::fromUtf8(request.message));
            }
            approve->setJid(QString::fromUtf8(request.jid));
            approve->setToken(QStringLiteral("token"));
            approve->show();
        }
        IApproveRemoteConnectionDialog* approve = plugin.approveRemoteConnectionDialog();
        ASSERT_TRUE(widgetOf(approve)->isVisible());
        // The label shows the second request's own text, either its message or the default with
        // its user.
        EXPECT_EQ(child<QLabel>(approve, "message")->text(), c.shown);
        // The getter also gives the second request's message, or an empty text when it had none.
        EXPECT_EQ(approve->message(), QString::fromUtf8(c.second.message));

        // A single Allow must answer the second request only. The first request got no report when
        // it was replaced.
        click(approve, "allow");
        // The replaced request is not answered: one dialog, one answer.
        ASSERT_EQ(receiver.ends.size(), 1);
        EXPECT_EQ(receiver.ends.first().event, IApproveRemoteConnectionDialog::Allow);
        EXPECT_EQ(answeredJid, QStringLiteral("j-2"));
        EXPECT_EQ(answeredUser, QStringLiteral("mallory"));
    }
}

TEST(GuiPluginDialogs, ApprovalCountdownEndsWithTheToldTimeoutValueOnce)
{
    const struct
    {
        bool denyOnTimeout;
        qint32 event;
        const char* text;
    } cases[] = {{true, IApproveRemoteConnectionDialog::TimeoutDeny, "denied automatically in 0:02"},
        {false, IApproveRemoteConnectionDialog::TimeoutAllow, "allowed automatically in 0:02"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.denyOnTimeout);
        GuiPlugin plugin;
        Receiver receiver;
        // The cast reaches the concrete dialog, whose tick and countdown members are not part of
        // the interface. The tests drive time by calling tick directly.
        auto* approve = dynamic_cast<ApproveRemoteConnectionDialog*>(plugin.approveRemoteConnectionDialog());
        ASSERT_NE(approve, nullptr);
        plugin.connectApproveRemoteConnectionDialog(&receiver,
            "1onCommandCloseApproveRemoteConnectionPopup("
            "IApproveRemoteConnectionDialog*, "
            "IApproveRemoteConnectionDialog::TEvent)");
        approve->setDenyOnTimeout(c.denyOnTimeout);
        // Three seconds: ticks take the count to 2, then 1, then 0. Only the third tick reports
        // and ends the dialog.
        approve->setTimeout(3);
        approve->show();
        EXPECT_TRUE(approve->isCountingDown());
        // Showing the dialog starts the count at the whole timeout.
        EXPECT_EQ(approve->remainingSeconds(), 3);

        approve->tick();
        EXPECT_EQ(approve->remainingSeconds(), 2);
        EXPECT_TRUE(child<QLabel>(approve, "countdown")->text().contains(QLatin1String(c.text)))
            << child<QLabel>(approve, "countdown")->text().toStdString();
        approve->tick();
        // After two ticks, one second is left and nothing has been reported.
        EXPECT_TRUE(receiver.ends.isEmpty());
        approve->tick();
        // The tick that reaches zero reports exactly once, with TimeoutDeny or TimeoutAllow
        // according to the flag.
        ASSERT_EQ(receiver.ends.size(), 1);
        EXPECT_EQ(receiver.ends.first().event, c.event);
        EXPECT_FALSE(approve->isVisible());
        // The end hides the dialog and stops the countdown.
        EXPECT_FALSE(approve->isCountingDown());

        approve->tick();
        approve->tick();
        // Ticks after the end add nothing.
        EXPECT_EQ(receiver.ends.size(), 1);
    }
}

TEST(GuiPluginDialogs, ApprovalCountdownStopsWhenClosedAndRestartsWhenShown)
{
    GuiPlugin plugin;
    Receiver receiver;
    auto* approve = dynamic_cast<ApproveRemoteConnectionDialog*>(plugin.approveRemoteConnectionDialog());
    plugin.connectApproveRemoteConnectionDialog(&receiver,
        "1onCommandCloseApproveRemoteConnectionPopup("
        "IApproveRemoteConnectionDialog*, "
        "IApproveRemoteConnectionDialog::TEvent)");
    // Two seconds with one tick leaves one. Without the close, the next tick would end the dialog.
    approve->setTimeout(2);
    approve->show();
    approve->tick();
    // The daemon's STOP or a lost link closes it: no late decision.
    plugin.closeApproveRemoteConnectionDialog();
    // Closing through the plug-in stops the countdown.
    EXPECT_FALSE(approve->isCountingDown());
    approve->tick();
    approve->tick();
    // Two later ticks, one more than enough to reach zero, report nothing.
    EXPECT_TRUE(receiver.ends.isEmpty());

    // A new request counts from its own time-out.
    approve->setTimeout(5);
    // Showing again starts from the new timeout, not from what was left before.
    approve->show();
    EXPECT_EQ(approve->remainingSeconds(), 5);
    approve->setTimeout(2);
    // Setting a timeout while the dialog is shown restarts the count from that value.
    EXPECT_EQ(approve->remainingSeconds(), 2) << "a new time-out while shown starts the count again";
    plugin.closeApproveRemoteConnectionDialog();
}

TEST(GuiPluginDialogs, ApprovalWithoutPositiveTimeoutWaitsForTheUser)
{
    // Zero, minus one and the smallest qint64 all mean no countdown.
    for (const qint64 timeout : {qint64(0), qint64(-1), std::numeric_limits<qint64>::min()}) {
        SCOPED_TRACE(timeout);
        GuiPlugin plugin;
        Receiver receiver;
        auto* approve = dynamic_cast<ApproveRemoteConnectionDialog*>(plugin.approveRemoteConnectionDialog());
        plugin.connectApproveRemoteConnectionDialog(&receiver,
            "1onCommandCloseApproveRemoteConnectionPopup("
            "IApproveRemoteConnectionDialog*, "
            "IApproveRemoteConnectionDialog::TEvent)");
        // With allow on timeout, a wrong expiry would report TimeoutAllow, so the test expects no
        // report at all.
        approve->setDenyOnTimeout(false);
        approve->setTimeout(timeout);
        approve->show();
        EXPECT_FALSE(approve->isCountingDown());
        // The countdown label is hidden when there is no count.
        EXPECT_FALSE(child(approve, "countdown")->isVisible());
        approve->tick();
        EXPECT_TRUE(receiver.ends.isEmpty());
        // A tick neither reports nor hides the dialog, which waits for the user.
        EXPECT_TRUE(approve->isVisible());
        plugin.closeApproveRemoteConnectionDialog();
    }
}

TEST(GuiPluginDialogs, ApprovalCountdownShowsHoursForLongTimeouts)
{
    GuiPlugin plugin;
    auto* approve = dynamic_cast<ApproveRemoteConnectionDialog*>(plugin.approveRemoteConnectionDialog());
    // 3 × 3600 + 5 = 10805 seconds, shown with hours as 3:00:05.
    approve->setTimeout(3 * 3600 + 5);
    approve->show();
    EXPECT_TRUE(child<QLabel>(approve, "countdown")->text().contains(QLatin1String("3:00:05")));
    approve->setTimeout(std::numeric_limits<qint64>::max());
    EXPECT_TRUE(approve->isCountingDown());
    approve->tick();
    // The largest timeout counts down by one per tick, with no overflow and no early end.
    EXPECT_EQ(approve->remainingSeconds(), std::numeric_limits<qint64>::max() - 1);
    plugin.closeApproveRemoteConnectionDialog();
}

// Where a dialog shows a text from outside the plug-in, filled the way the
// agent fills that dialog, with the text in that one place.
struct OutsideText
{
    // Names the field in trace messages.
    const char* place;
    // Fills the dialog the way the agent does, with the given text in one field and ordinary
    // values elsewhere, and returns the dialog.
    std::function<IGuiDialog*(GuiPlugin&, const QString&)> fill;
    // Reads the field back through the interface, to check that the whole text is kept.
    std::function<QString(IGuiDialog*)> read;
    // The one-line label that shows it; null: the approval message, which scrolls.
    const char* label;
    // Object names of the buttons that must stay visible and on screen.
    QStringList buttons;
};

QList<OutsideText> outsideTexts()
{
    // Fills the approval dialog in the controller's order. An empty message is not passed on.
    const auto approval = [](GuiPlugin& p, const QString& user, const QString& message) {
        IApproveRemoteConnectionDialog* approve = p.approveRemoteConnectionDialog();
        approve->setDenyOnTimeout(true);
        approve->setTimeout(30);
        approve->setUserName(user);
        if (!message.isEmpty()) {
            approve->setMessage(message);
        }
        approve->setJid(QStringLiteral("j-1"));
        approve->setToken(QStringLiteral("t-1"));
        return approve;
    };
    // Sets all three About texts, one of them being the text under test.
    const auto about = [](GuiPlugin& p, const QString& version, const QString& server, const QString& time) {
        IAboutDialog* dialog = p.aboutDialog();
        dialog->setVersion(version);
        dialog->setServer(server);
        dialog->setLastCommunicationTime(time);
        return dialog;
    };
    // Ordinary values for the About fields that are not under test.
    const QString version = QStringLiteral("6.19.12726.18060");
    const QString server = QStringLiteral("mdm.example.com:443");
    const QString time = QStringLiteral("2024-05-17 09:42:13");
    // The approval dialog's two answer buttons.
    const QStringList approvalButtons {QStringLiteral("allow"), QStringLiteral("deny")};
    const QStringList aboutButtons {QStringLiteral("close")};
    // Six places. Only the approval message has no one-line label, because it scrolls instead.
    return {
        {"approval user name", [=](GuiPlugin& p, const QString& t) { return approval(p, t, QString()); },
            [](IGuiDialog* d) { return dynamic_cast<IApproveRemoteConnectionDialog*>(d)->userName(); }, "userName",
            approvalButtons},
        {"approval message", [=](GuiPlugin& p, const QString& t) { return approval(p, QStringLiteral("mallory"), t); },
            [](IGuiDialog* d) { return dynamic_cast<IApproveRemoteConnectionDialog*>(d)->message(); }, nullptr,
            approvalButtons},
        {"session user name",
            [](GuiPlugin& p, const QString& t) {
                // The session dialog is filled with a start time and the end-session button shown,
                // so that both of its buttons take part in the layout.
                IRemoteConnectionDialog* session = p.remoteConnectionDialog();
                session->setUserName(t);
                session->setStartTime(QDateTime(QDate(2024, 5, 17), QTime(9, 30)).toSecsSinceEpoch());
                session->setShowEndSessionButton(true);
                return session;
            },
            [](IGuiDialog* d) { return dynamic_cast<IRemoteConnectionDialog*>(d)->userName(); }, "userName",
            {QStringLiteral("close"), QStringLiteral("endSession")}},
        {"About version", [=](GuiPlugin& p, const QString& t) { return about(p, t, server, time); },
            [](IGuiDialog* d) { return dynamic_cast<IAboutDialog*>(d)->version(); }, "version", aboutButtons},
        {"About server", [=](GuiPlugin& p, const QString& t) { return about(p, version, t, time); },
            [](IGuiDialog* d) { return dynamic_cast<IAboutDialog*>(d)->server(); }, "server", aboutButtons},
        {"About last communication", [=](GuiPlugin& p, const QString& t) { return about(p, version, server, t); },
            [](IGuiDialog* d) { return dynamic_cast<IAboutDialog*>(d)->lastCommunicationTime(); },
            "lastCommunicationTime", aboutButtons},
    };
}

// Formats a rectangle as width x height at x,y for failure messages.
QString describe(const QRect& rect)
{
    return QStringLiteral("%1x%2 at %3,%4").arg(rect.width()).arg(rect.height()).arg(rect.x()).arg(rect.y());
}

// Long texts from the daemon: the dialog's frame stays within the available
// area of its screen, with its buttons; a value is elided on its one line,
// with the whole of it in the tooltip; the long message scrolls; the getters
// still give the whole text.
TEST(GuiPluginDialogs, LongOutsideTextsKeepTheDialogAndItsButtonsOnTheScreen)
{
    // A 13-character chunk repeated 800 times gives 10,400 characters, cut to 10,000, with no
    // space where a line could break.
    const QString unbroken = QStringLiteral("MalloryQuartz").repeated(800).left(10000);
    // Fifteen-character phrases repeated 700 times, cut to 9,999, plus a final letter make 10,000
    // characters that end in a non-space.
    const QString spaced = QStringLiteral("Mallory Quartz ").repeated(700).left(9999) + QLatin1Char('z');
    // Markup-like phrases cut the same way, plus a final angle bracket, make 10,000 characters
    // that could be taken for tags.
    const QString markup = QStringLiteral("<b>Mallory</b> ").repeated(700).left(9999) + QLatin1Char('>');
    // A 56-character sentence with bold markup, repeated 200 times and cut to 10,400 characters.
    const QString message
        = QStringLiteral("Zebra Quartz from the <b>helpdesk</b> asks to help you. ").repeated(200).left(10400);
    // These checks confirm that the lengths named in the trace labels are true.
    ASSERT_EQ(unbroken.size(), 10000);
    ASSERT_EQ(spaced.size(), 10000);
    ASSERT_EQ(markup.size(), 10000);
    ASSERT_EQ(message.size(), 10400);
    using Text = QPair<const char*, QString>;
    // The two texts that every place is tested with.
    const QList<Text> names {{"10,000 characters without spaces", unbroken}, {"10,000 characters with spaces", spaced}};
    for (const OutsideText& outside : outsideTexts()) {
        // Markup matters where the text is plain; the message is rich text by design.
        const QList<Text> texts = outside.label != nullptr
            ? names + QList<Text> {{"10,000 characters that look like markup", markup}}
            : names + QList<Text> {{"10,400 characters of rich text", message}};
        for (const Text& text : texts) {
            // Shown at once, or filled in again while a short one is shown,
            // as when a request comes over another.
            for (const bool overAShownOne : {false, true}) {
                SCOPED_TRACE(testing::Message()
                    << outside.place << ", " << text.first << (overAShownOne ? ", over a shown one" : ""));
                GuiPlugin plugin;
                if (overAShownOne) {
                    // The short fill is shown first, so the long fill below must resize a dialog
                    // that is already laid out.
                    outside.fill(plugin, QStringLiteral("alice"))->show();
                }
                IGuiDialog* dialog = outside.fill(plugin, text.second);
                dialog->show();
                // Handles pending layout and resize events before any geometry is read.
                QCoreApplication::processEvents();
                QWidget* window = widgetOf(dialog);
                ASSERT_TRUE(window->isVisible());

                // The available geometry excludes areas the desktop reserves, such as the panel.
                const QRect available = window->screen()->availableGeometry();
                // The frame geometry includes the window decoration, so the title bar must stay on
                // screen as well.
                EXPECT_TRUE(available.contains(window->frameGeometry()))
                    << describe(window->frameGeometry()) << " on " << describe(available);
                for (const QString& name : outside.buttons) {
                    SCOPED_TRACE(name);
                    const auto* button = window->findChild<QAbstractButton*>(name);
                    ASSERT_NE(button, nullptr);
                    EXPECT_TRUE(button->isVisible());
                    // The button's rectangle in window coordinates, which must lie inside the
                    // window.
                    const QRect inWindow(button->mapTo(window, QPoint(0, 0)), button->size());
                    EXPECT_TRUE(window->rect().contains(inWindow)) << describe(inWindow);
                    // The button's rectangle in global coordinates, which must lie inside the
                    // available area.
                    const QRect onScreen(button->mapToGlobal(QPoint(0, 0)), button->size());
                    EXPECT_TRUE(available.contains(onScreen)) << describe(onScreen);
                }
                // Compared without printing: the texts are long.
                EXPECT_TRUE(outside.read(dialog) == text.second) << outside.read(dialog).size() << " characters";

                if (outside.label != nullptr) {
                    const auto* label = child<QLabel>(dialog, outside.label);
                    // As the tooltip shows it: never as markup.
                    const QString tip = label->toolTip();
                    // A tooltip that Qt would render as rich text is converted to what it
                    // displays, so escaped or wrapped markup counts as the plain value it shows.
                    const QString tipShown
                        = Qt::mightBeRichText(tip) ? QTextDocumentFragment::fromHtml(tip).toPlainText() : tip;
                    EXPECT_TRUE(tipShown == text.second) << tipShown.size() << " characters";
                    // The label shows a shortened text.
                    EXPECT_LT(label->text().size(), text.second.size());
                    // The shortened text fits the label's width.
                    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->contentsRect().width());
                    // A height within two line spacings means the label did not wrap onto several
                    // lines.
                    EXPECT_LE(label->height(), 2 * label->fontMetrics().lineSpacing()) << "one line";
                } else {
                    // The message as given, in a scroll area that reaches all of it.
                    const auto* label = child<QLabel>(dialog, "message");
                    EXPECT_EQ(label->textFormat(), Qt::RichText);
                    EXPECT_TRUE(label->text() == text.second);
                    const QAbstractScrollArea* area = nullptr;
                    // Walks up the parents, because a scroll area holds its contents inside a
                    // viewport and not as a direct child.
                    for (QWidget* up = label->parentWidget(); up != nullptr && area == nullptr;
                         up = up->parentWidget()) {
                        area = qobject_cast<const QAbstractScrollArea*>(up);
                    }
                    EXPECT_NE(area, nullptr) << "the message does not scroll";
                    if (area != nullptr) {
                        // The label is at least as tall as its text needs at its width, so no part
                        // is cut off.
                        EXPECT_GE(label->height(), label->heightForWidth(label->width()));
                        // The scroll range equals the label's height minus the visible height, so
                        // every part of the message can be scrolled into view.
                        EXPECT_EQ(area->verticalScrollBar()->maximum(), label->height() - area->viewport()->height());
                    }
                }

                // A short text after it: the dialog is as it would be with that alone.
                GuiPlugin fresh;
                IGuiDialog* shortOnly = outside.fill(fresh, QStringLiteral("alice"));
                shortOnly->show();
                // Filling the short text back in must shrink the dialog again.
                outside.fill(plugin, QStringLiteral("alice"))->show();
                QCoreApplication::processEvents();
                // Sizes are compared exactly, so no growth from the long text may remain.
                EXPECT_EQ(window->size(), widgetOf(shortOnly)->size());
            }
        }
    }
}

TEST(GuiPluginDialogs, ScaleFactorScalesSizesAndIsKeptInRange)
{
    const struct
    {
        float given;
        float taken;
    } cases[] = {{1.0f, 1.0f}, {1.5f, 1.5f}, {0.75f, 0.75f}, {0.0f, 1.0f}, {-2.0f, 1.0f},
        {std::numeric_limits<float>::quiet_NaN(), 1.0f}, {std::numeric_limits<float>::infinity(), 1.0f}, {0.1f, 0.5f},
        {10.0f, 4.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        GuiPlugin plugin;
        // Created before the factor is set, so dialogs that already exist must also follow a
        // change.
        QWidget* before = widgetOf(plugin.optionDialog());
        plugin.setScaleFactor(c.given);
        // Compared exactly: a factor that is kept is stored without change.
        EXPECT_EQ(plugin.scaleFactor(), c.taken);
        // Dialogs made before and after the factor both follow it.
        for (QWidget* dialog : {before, widgetOf(plugin.aboutDialog())}) {
            // An unscaled margin of 18 is multiplied and rounded with qRound: 1.5 gives 27, and
            // 0.75 gives 13.5, which rounds to 14.
            EXPECT_EQ(dialog->layout()->contentsMargins().left(), qRound(18 * c.taken));
        }
    }
}

#include "test_gui_dialogs.moc"
