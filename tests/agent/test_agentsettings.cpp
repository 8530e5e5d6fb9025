/*
 * Tests the agent's settings mirror: each case builds an AgentSettings with no parent, drives it
 * through setup() from an IpcSettingsResponse, through its setters, its changed slot or
 * initIpcSettingMessage(), and compares its nine values as one Values record. The Setup table
 * fixes which records change the mirror, how many onChanged notifications follow and what each
 * field ends up holding. Each row starts from prepare(), so that a change both towards and away
 * from a default shows. The write-back tests check the record that goes out, then read it back
 * through a second mirror.
 */
#include "agent/AgentSettings.h"
#include "ipc/IpcSettingsResponse.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

namespace {

using Record = xanoIpc::IpcSettingsMessage;

// The mirror's values as one comparable value.
struct Values
{
    // Each default is what a fresh mirror must report, as AFreshMirrorHoldsTheDefaults checks; the
    // port's default is 1, not 0.
    bool showTrayIcon = true;
    bool followLoginSwitch = true;
    bool useProxy = false;
    QString proxyHost;
    quint16 proxyPort = 1;
    bool useProxyAuthorization = false;
    QString proxyUser;
    QString proxyPassword;
    bool enableServiceDesk = false;

    // Reads the mirror through its getters in the same order as the fields, since brace
    // initialization fills them by position.
    static Values of(const AgentSettings& s)
    {
        return {s.isShowTrayIcon(), s.isFollowLoginSwitch(), s.isUseProxy(), s.getProxyHost(), s.getProxyPort(),
            s.isUseProxyAuthorization(), s.getProxyUser(), s.getProxyPassword(), s.isEnableServiceDesk()};
    }
    // QString equality treats a null and an empty text as equal, so this comparison cannot tell
    // them apart.
    bool operator==(const Values& o) const
    {
        return showTrayIcon == o.showTrayIcon && followLoginSwitch == o.followLoginSwitch && useProxy == o.useProxy
            && proxyHost == o.proxyHost && proxyPort == o.proxyPort && useProxyAuthorization == o.useProxyAuthorization
            && proxyUser == o.proxyUser && proxyPassword == o.proxyPassword && enableServiceDesk == o.enableServiceDesk;
    }
};

// Lets gtest print a Values in a failure message; the password shows only as its length, so its
// text never reaches the output.
void PrintTo(const Values& v, std::ostream* os)
{
    *os << "{tray " << v.showTrayIcon << ", follow " << v.followLoginSwitch << ", proxy " << v.useProxy << " "
        << v.proxyHost.toStdString() << ":" << v.proxyPort << ", auth " << v.useProxyAuthorization << " "
        << v.proxyUser.toStdString() << "/" << v.proxyPassword.size() << " chars, desk " << v.enableServiceDesk << "}";
}

// A mirror that is not at its defaults, so that both directions of a
// change show.
void prepare(AgentSettings& s)
{
    s.setProxyHost(QStringLiteral("proxy.example"));
    s.setProxyPort(3128);
    s.setProxyUser(QStringLiteral("user"));
}

// The values prepare() leaves: the defaults with that host, port and user; the two functions must
// change together.
Values prepared()
{
    Values v;
    v.proxyHost = QStringLiteral("proxy.example");
    v.proxyPort = 3128;
    v.proxyUser = QStringLiteral("user");
    return v;
}

// What the agent shows until the daemon's first settings arrive.
TEST(AgentSettings, AFreshMirrorHoldsTheDefaults)
{
    AgentSettings settings(nullptr);
    EXPECT_EQ(Values::of(settings), Values());
    // Values compares null and empty as equal, so only these checks show that each text starts
    // empty rather than null.
    EXPECT_FALSE(settings.getProxyHost().isNull());
    EXPECT_FALSE(settings.getProxyUser().isNull());
    EXPECT_FALSE(settings.getProxyPassword().isNull());
}

// One row of the Setup table: whether the response holds a settings record and how to fill it, the
// force flag for setup(), the count of onChanged emissions expected, and how the expected values
// differ from prepared().
struct SetupCase
{
    const char* name;
    bool hasRecord;
    std::function<void(Record&)> fill;
    bool force;
    int notifications;
    std::function<void(Values&)> expect;
};

TEST(AgentSettings, Setup)
{
    // The port rows expect the wire's value cut to its low 16 bits: 80 + 65536 = 65616 becomes 80,
    // and 65536 becomes 0. Text is expected cut at its first NUL, so "user\0x" equals the prepared
    // "user" and "\0secret" equals the empty password, and neither row notifies.
    const SetupCase cases[] = {
        {"no record", false, [](Record&) {}, false, 0, [](Values&) {}},
        {"no record, forced", false, [](Record&) {}, true, 1, [](Values&) {}},
        {"empty record", true, [](Record&) {}, false, 0, [](Values&) {}},
        {"equal record", true,
            [](Record& r) {
                // Every field holds what prepare() left, the empty password included, so nothing
                // differs and no signal is expected.
                r.set_isshowtrayicon(true);
                r.set_isfollowloginswitch(true);
                r.set_isuseproxy(false);
                r.set_proxyhost("proxy.example");
                r.set_proxyport(3128);
                r.set_isuseproxyauthorization(false);
                r.set_proxyuser("user");
                r.set_proxypassword("");
                r.set_isenableservicedesk(false);
            },
            false, 0, [](Values&) {}},
        {"equal record, forced", true, [](Record& r) { r.set_proxyhost("proxy.example"); }, true, 1, [](Values&) {}},
        {"three changes, one signal", true,
            [](Record& r) {
                // Three fields change in one setup() call; the row expects a single notification,
                // not one per field.
                r.set_isshowtrayicon(false);
                r.set_proxyhost("other.example");
                r.set_isenableservicedesk(true);
            },
            false, 1,
            [](Values& v) {
                v.showTrayIcon = false;
                v.proxyHost = QStringLiteral("other.example");
                v.enableServiceDesk = true;
            }},
        {"every field", true,
            [](Record& r) {
                r.set_isshowtrayicon(false);
                r.set_isfollowloginswitch(false);
                r.set_isuseproxy(true);
                r.set_proxyhost("h");
                r.set_proxyport(8080);
                r.set_isuseproxyauthorization(true);
                r.set_proxyuser("u");
                r.set_proxypassword("p");
                r.set_isenableservicedesk(true);
            },
            false, 1,
            [](Values& v) {
                // Brace assignment fills Values by position, in the order of its fields.
                v = {false, false, true, QStringLiteral("h"), 8080, true, QStringLiteral("u"), QStringLiteral("p"),
                    true};
            }},
        {"port kept to 16 bits", true, [](Record& r) { r.set_proxyport(80 + 65536); }, false, 1,
            [](Values& v) { v.proxyPort = 80; }},
        {"port 65536 is 0", true, [](Record& r) { r.set_proxyport(65536); }, false, 1,
            [](Values& v) { v.proxyPort = 0; }},
        {"user cut at NUL", true, [](Record& r) { r.set_proxyuser(std::string("ab\0cd", 5)); }, false, 1,
            [](Values& v) { v.proxyUser = QStringLiteral("ab"); }},
        {"user equal up to NUL", true, [](Record& r) { r.set_proxyuser(std::string("user\0x", 6)); }, false, 0,
            [](Values&) {}},
        {"password only NUL", true, [](Record& r) { r.set_proxypassword(std::string("\0secret", 7)); }, false, 0,
            [](Values&) {}},
        {"host present and empty clears it", true, [](Record& r) { r.set_proxyhost(""); }, false, 1,
            [](Values& v) { v.proxyHost = QString(); }},
        {"UTF-8 host", true, [](Record& r) { r.set_proxyhost("pr\xC3\xB6xy"); }, false, 1,
            [](Values& v) { v.proxyHost = QString::fromUtf8("pr\xC3\xB6xy"); }},
        {"bad UTF-8 is decoded all the same", true, [](Record& r) { r.set_proxyhost("a\xFF"); }, false, 1,
            [](Values& v) { v.proxyHost = QString::fromUtf8("a\xFF"); }},
        {"auto update is never read", true, [](Record& r) { r.set_isautoupdate(true); }, false, 0, [](Values&) {}},
    };
    // Each row gets a fresh mirror, so no value or connection carries over from one row to the
    // next.
    for (const SetupCase& c : cases) {
        SCOPED_TRACE(c.name);
        AgentSettings settings(nullptr);
        prepare(settings);
        IpcSettingsResponse message;
        if (c.hasRecord) {
            // Calling getSettingsMessage() on a non-const response must create the record, as the
            // next assertion checks for the empty-record row; rows without a record never call it.
            c.fill(*message.getSettingsMessage());
        }
        ASSERT_EQ(message.hasSettingsMessage(), c.hasRecord);

        // Whoever hears the signal finds every new value in place.
        Values expected = prepared();
        c.expect(expected);
        int heard = 0;
        // The comparison runs inside the slot, so the row fails should setup() emit before every
        // field is stored.
        QObject::connect(&settings, &AgentSettings::onChanged, [&] {
            ++heard;
            EXPECT_EQ(Values::of(settings), expected);
        });
        settings.setup(message, c.force);
        EXPECT_EQ(heard, c.notifications);
        EXPECT_EQ(Values::of(settings), expected);
        // Checked after every row, since the next test shows setup() unblocks signals even when
        // the caller had blocked them.
        EXPECT_FALSE(settings.signalsBlocked());
    }
}

TEST(AgentSettings, SetupUnblocksSignalsWhateverTheirStateBefore)
{
    AgentSettings settings(nullptr);
    QSignalSpy spy(&settings, &AgentSettings::onChanged);
    settings.blockSignals(true);
    IpcSettingsResponse message;
    message.getSettingsMessage()->set_isuseproxy(true);
    // Although the caller blocked signals, setup() is expected to unblock them and emit once for
    // the proxy flag it changes.
    settings.setup(message, false);
    EXPECT_FALSE(settings.signalsBlocked());
    EXPECT_EQ(spy.count(), 1);
}

TEST(AgentSettings, SettersNotifyOnlyOnChange)
{
    struct Case
    {
        const char* name;
        std::function<void(AgentSettings&)> same;
        std::function<void(AgentSettings&)> other;
    };
    // Each row pairs a setter call that keeps the default with one that changes it; calling the
    // changing one twice must notify only once.
    const Case cases[] = {
        {"showTrayIcon", [](AgentSettings& s) { s.setShowTrayIcon(true); },
            [](AgentSettings& s) { s.setShowTrayIcon(false); }},
        {"followLoginSwitch", [](AgentSettings& s) { s.setFollowLoginSwitch(true); },
            [](AgentSettings& s) { s.setFollowLoginSwitch(false); }},
        {"useProxy", [](AgentSettings& s) { s.setUseProxy(false); }, [](AgentSettings& s) { s.setUseProxy(true); }},
        // A null and an empty text are the same text.
        {"proxyHost", [](AgentSettings& s) { s.setProxyHost(QString()); },
            [](AgentSettings& s) { s.setProxyHost(QStringLiteral("h")); }},
        {"proxyPort", [](AgentSettings& s) { s.setProxyPort(1); }, [](AgentSettings& s) { s.setProxyPort(2); }},
        {"useProxyAuthorization", [](AgentSettings& s) { s.setUseProxyAuthorization(false); },
            [](AgentSettings& s) { s.setUseProxyAuthorization(true); }},
        {"proxyUser", [](AgentSettings& s) { s.setProxyUser(QStringLiteral("")); },
            [](AgentSettings& s) { s.setProxyUser(QStringLiteral("u")); }},
        {"proxyPassword", [](AgentSettings& s) { s.setProxyPassword(QString()); },
            [](AgentSettings& s) { s.setProxyPassword(QStringLiteral("p")); }},
        {"enableServiceDesk", [](AgentSettings& s) { s.setEnableServiceDesk(false); },
            [](AgentSettings& s) { s.setEnableServiceDesk(true); }},
        {"showRemoteConnection", [](AgentSettings& s) { s.setShowRemoteConnection(true); },
            [](AgentSettings& s) { s.setShowRemoteConnection(false); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AgentSettings settings(nullptr);
        QSignalSpy spy(&settings, &AgentSettings::onChanged);
        c.same(settings);
        EXPECT_EQ(spy.count(), 0);
        c.other(settings);
        EXPECT_EQ(spy.count(), 1);
        c.other(settings);
        EXPECT_EQ(spy.count(), 1);
    }
    // showRemoteConnection is not part of Values, so its getter is checked here on its own.
    AgentSettings settings(nullptr);
    settings.setShowRemoteConnection(false);
    EXPECT_FALSE(settings.isShowRemoteConnection());
}

TEST(AgentSettings, ChangedSlotNotifies)
{
    AgentSettings settings(nullptr);
    QSignalSpy spy(&settings, &AgentSettings::onChanged);
    // invokeMethod finds changed by name through the meta-object and returns false when it is
    // neither a slot nor invokable.
    ASSERT_TRUE(QMetaObject::invokeMethod(&settings, "changed"));
    EXPECT_EQ(spy.count(), 1);
}

TEST(AgentSettings, NewMirrorWritesEveryField)
{
    AgentSettings settings(nullptr);
    QSignalSpy spy(&settings, &AgentSettings::onChanged);
    IpcSettingsResponse message;
    // Writing the record must neither alter the mirror nor emit; every field of Values is expected
    // present at its default, while isautoupdate stays unset.
    settings.initIpcSettingMessage(message);
    EXPECT_EQ(spy.count(), 0);
    ASSERT_TRUE(message.hasSettingsMessage());
    // std::as_const picks the const overload, which returns the record by reference rather than
    // the pointer the non-const one gives.
    const Record& r = std::as_const(message).getSettingsMessage();
    EXPECT_TRUE(r.has_isshowtrayicon() && r.isshowtrayicon());
    EXPECT_TRUE(r.has_isfollowloginswitch() && r.isfollowloginswitch());
    EXPECT_TRUE(r.has_isuseproxy() && !r.isuseproxy());
    EXPECT_TRUE(r.has_proxyhost() && r.proxyhost().empty());
    EXPECT_TRUE(r.has_proxyport());
    EXPECT_EQ(r.proxyport(), 1u);
    EXPECT_TRUE(r.has_isuseproxyauthorization() && !r.isuseproxyauthorization());
    EXPECT_TRUE(r.has_proxyuser() && r.proxyuser().empty());
    EXPECT_TRUE(r.has_proxypassword() && r.proxypassword().empty());
    EXPECT_TRUE(r.has_isenableservicedesk() && !r.isenableservicedesk());
    // isautoupdate is never written, just as the Setup row shows it is never read.
    EXPECT_FALSE(r.has_isautoupdate());
}

TEST(AgentSettings, WrittenRecordCarriesTheMirror)
{
    AgentSettings settings(nullptr);
    settings.setShowTrayIcon(false);
    settings.setFollowLoginSwitch(false);
    settings.setUseProxy(true);
    settings.setProxyHost(QString::fromUtf8("pr\xC3\xB6xy"));
    settings.setProxyPort(80);
    settings.setUseProxyAuthorization(true);
    // Text the agent sends is written whole, NUL included.
    settings.setProxyUser(QString::fromUtf8("a\0b", 3));
    settings.setProxyPassword(QStringLiteral("secret"));
    settings.setEnableServiceDesk(true);
    const Values before = Values::of(settings);

    IpcSettingsResponse message;
    // A flag the record already holds stays as it is.
    message.getSettingsMessage()->set_isautoupdate(true);
    QSignalSpy spy(&settings, &AgentSettings::onChanged);
    settings.initIpcSettingMessage(message);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(Values::of(settings), before);

    const Record& r = std::as_const(message).getSettingsMessage();
    EXPECT_FALSE(r.isshowtrayicon());
    EXPECT_FALSE(r.isfollowloginswitch());
    EXPECT_TRUE(r.isuseproxy());
    EXPECT_EQ(r.proxyhost(), "pr\xC3\xB6xy");
    EXPECT_EQ(r.proxyport(), 80u);
    EXPECT_TRUE(r.isuseproxyauthorization());
    EXPECT_EQ(r.proxyuser(), std::string("a\0b", 3));
    EXPECT_EQ(r.proxypassword(), "secret");
    EXPECT_TRUE(r.isenableservicedesk());
    EXPECT_TRUE(r.has_isautoupdate() && r.isautoupdate());

    // Read back, the record changes nothing but what the wire cuts.
    AgentSettings copy(nullptr);
    // Reading back through setup() cuts the user at its NUL, so "a\0b" returns as "a"; every other
    // field survives the round trip.
    copy.setup(message, false);
    Values expected = before;
    expected.proxyUser = QStringLiteral("a");
    EXPECT_EQ(Values::of(copy), expected);
}

} // namespace
