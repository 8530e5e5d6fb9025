#include "app/IpcDaemonConnector.h"

#include "PrivateDBus.h"
#include "QtMessageCapture.h"
#include "StandinProcess.h"
#include "TestHex.h"
#include "TestTimeouts.h"
#include "ipc/IpcFrame.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

const QString kService = QStringLiteral("com.vornmark.qozdaemonconnector");

using testsupport::StandinProcess;

bool serviceOnBus()
{
    // Asks the bus itself rather than the connector, so the answer does not depend on any cached
    // proxy.
    return QDBusConnection::systemBus().interface()->isServiceRegistered(kService).value();
}

// The connector against the daemon stand-in's connector service on a bus of
// the test's own, which stands in for the system bus for the whole program
// and, through the environment, for the stand-in too.
class DaemonConnector : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Started once per suite because the toolkit connects to the system bus only once per
        // process; a bus per test would not be picked up.
        s_bus = new testsupport::PrivateDBus();
        QString error;
        // A failure is stored instead of asserted here, so every test's SetUp reports it; the
        // address is then left unset.
        if (!s_bus->start(&error)) {
            s_error = new QString(error);
            return;
        }
        // Before the first use of the system bus: the toolkit connects once.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", s_bus->address().toUtf8());
    }

    static void TearDownTestSuite()
    {
        // Drops the shared proxy first, while the bus it was made on still exists.
        releaseCmdAgent();
        delete s_bus;
        s_bus = nullptr;
        delete s_error;
        s_error = nullptr;
    }

    void SetUp() override
    {
        // The streamed message is evaluated only when the assertion fails, that is only when
        // s_error is set, so the dereference cannot see null.
        ASSERT_EQ(s_error, nullptr) << s_error->toStdString();
        ASSERT_TRUE(QDBusConnection::systemBus().isConnected());
        releaseCmdAgent();
    }

    // Starts the stand-in with the service and waits until it owns its name;
    // null on failure.
    static std::unique_ptr<StandinProcess> startService(const QStringList& arguments)
    {
        auto service = std::make_unique<StandinProcess>();
        QString error;
        // The fixed flags come first and the caller's arguments follow, so each test only gives
        // what differs.
        if (!service->start(QStringList {QStringLiteral("--no-stdin"), QStringLiteral("--dbus-connector")} + arguments,
                testsupport::scaledMs(10000), &error)) {
            ADD_FAILURE() << error.toStdString();
            return nullptr;
        }
        if (service->waitForEvent(QStringLiteral("dbus-ready"), testsupport::scaledMs(10000)).isEmpty()) {
            ADD_FAILURE() << "the connector service did not come up: "
                          << service->errorLines().join(QLatin1Char('\n')).toStdString();
            return nullptr;
        }
        return service;
    }

    // Ends the service and waits until the bus has noticed.
    static void stopService(std::unique_ptr<StandinProcess>& service)
    {
        service.reset();
        EXPECT_TRUE(QTest::qWaitFor([] { return !serviceOnBus(); }, testsupport::scaledMs(10000)));
    }

    static testsupport::PrivateDBus* s_bus;
    static QString* s_error;
};

testsupport::PrivateDBus* DaemonConnector::s_bus = nullptr;
QString* DaemonConnector::s_error = nullptr;

TEST_F(DaemonConnector, AnswersTheThreeValues)
{
    struct Case
    {
        QString commandUrl;
        QString hardwareUuid;
        bool enrolled;
    };
    const Case cases[] = {
        {QStringLiteral("https://mdm.example.test:8443/commands"),
            QStringLiteral("4C4C4544-0042-3510-8052-B7C04F4B4E31"), true},
        {QStringLiteral("https://m\u00e4rz.example.test/\u4e2d"), QStringLiteral("uuid"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commandUrl.toStdString());
        QStringList arguments {
            QStringLiteral("--command-url"), c.commandUrl, QStringLiteral("--hardware-uuid"), c.hardwareUuid};
        if (c.enrolled) {
            arguments << QStringLiteral("--enrolled");
        }
        auto service = startService(arguments);
        ASSERT_TRUE(service);

        IpcDaemonConnector connector;
        EXPECT_NE(connector.qozDaemonConnector(), nullptr);
        std::string url;
        std::string uuid;
        EXPECT_TRUE(connector.getCommandURL(url));
        EXPECT_EQ(url, c.commandUrl.toStdString());
        EXPECT_TRUE(connector.getHardwareUUID(uuid));
        EXPECT_EQ(uuid, c.hardwareUuid.toStdString());
        EXPECT_EQ(connector.isEnrolled(), c.enrolled);

        stopService(service);
    }
}

// The cached proxy stays with the daemon process it was looked up from: while
// that process lives, a newer owner of the name is not seen until something
// asks for a new look-up.
TEST_F(DaemonConnector, LooksTheServiceUpOnceUntilAskedAgain)
{
    auto first = startService({QStringLiteral("--command-url"), QStringLiteral("first")});
    ASSERT_TRUE(first);
    IpcDaemonConnector connector;
    std::string url;
    EXPECT_TRUE(connector.getCommandURL(url));
    EXPECT_EQ(url, "first");

    auto second
        = startService({QStringLiteral("--replace"), QStringLiteral("--command-url"), QStringLiteral("second")});
    ASSERT_TRUE(second);
    // Still "first": the cached proxy stays bound to the first process, not to whoever owns the
    // name now.
    EXPECT_TRUE(connector.getCommandURL(url));
    EXPECT_EQ(url, "first");
    EXPECT_TRUE(connector.getCommandURL(url));
    EXPECT_EQ(url, "first");

    // Constructing any connector drops the proxy that all of them share.
    IpcDaemonConnector another;
    EXPECT_TRUE(connector.getCommandURL(url));
    EXPECT_EQ(url, "second");

    auto third = startService({QStringLiteral("--replace"), QStringLiteral("--command-url"), QStringLiteral("third")});
    ASSERT_TRUE(third);
    EXPECT_TRUE(another.getCommandURL(url));
    EXPECT_EQ(url, "second");
    // Dropping the cache by hand has the same effect as constructing a connector.
    releaseCmdAgent();
    EXPECT_TRUE(another.getCommandURL(url));
    EXPECT_EQ(url, "third");
}

TEST_F(DaemonConnector, NoServiceGivesFalseAndLooksAgainNextTime)
{
    ASSERT_FALSE(serviceOnBus());
    testsupport::QtMessageCapture log;
    IpcDaemonConnector connector;
    std::string url = "untouched";
    std::string uuid = "untouched";
    EXPECT_EQ(connector.qozDaemonConnector(), nullptr);
    EXPECT_FALSE(connector.getCommandURL(url));
    EXPECT_FALSE(connector.getHardwareUUID(uuid));
    EXPECT_FALSE(connector.isEnrolled());
    EXPECT_EQ(url, "untouched");
    EXPECT_EQ(uuid, "untouched");
    // An absent daemon is no failure of the connection.
    EXPECT_TRUE(log.records().isEmpty());

    auto service
        = startService({QStringLiteral("--hardware-uuid"), QStringLiteral("late"), QStringLiteral("--enrolled")});
    ASSERT_TRUE(service);
    EXPECT_TRUE(connector.getHardwareUUID(uuid));
    EXPECT_EQ(uuid, "late");
    EXPECT_TRUE(connector.isEnrolled());
}

TEST_F(DaemonConnector, DaemonThatLeftIsReplacedAtTheNextQuery)
{
    auto service = startService({QStringLiteral("--command-url"), QStringLiteral("before")});
    ASSERT_TRUE(service);
    IpcDaemonConnector connector;
    std::string url;
    EXPECT_TRUE(connector.getCommandURL(url));
    EXPECT_EQ(url, "before");

    stopService(service);
    // No releaseCmdAgent here: the departure of the cached owner alone makes the next query look
    // up again.
    service = startService({QStringLiteral("--command-url"), QStringLiteral("after")});
    ASSERT_TRUE(service);
    EXPECT_TRUE(connector.getCommandURL(url));
    EXPECT_EQ(url, "after");

    stopService(service);
    EXPECT_FALSE(connector.getCommandURL(url));
    EXPECT_FALSE(connector.isEnrolled());
    EXPECT_EQ(connector.qozDaemonConnector(), nullptr);
}

TEST_F(DaemonConnector, AnswersWithoutTextGiveFalseAndEmptyOutput)
{
    struct Case
    {
        const char* name;
        QStringList arguments;
    };
    const Case cases[] = {
        {"empty texts", {QStringLiteral("--enrolled"), QStringLiteral("--command-url"), QString()}},
        {"replies without arguments", {QStringLiteral("--enrolled"), QStringLiteral("--answers=no-arguments")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto service = startService(c.arguments);
        ASSERT_TRUE(service);
        testsupport::QtMessageCapture log;
        IpcDaemonConnector connector;
        std::string url = "stale";
        std::string uuid = "stale";
        EXPECT_FALSE(connector.getCommandURL(url));
        // Unlike an absent service, a reply without text clears the output to empty while still
        // returning false.
        EXPECT_EQ(url, "");
        EXPECT_FALSE(connector.getHardwareUUID(uuid));
        EXPECT_EQ(uuid, "");
        EXPECT_EQ(
            log.count(QtWarningMsg, QStringLiteral("Daemon connector: the answer to commandURL holds no text")), 1);
        EXPECT_EQ(
            log.count(QtWarningMsg, QStringLiteral("Daemon connector: the answer to hardwareUUID holds no text")), 1);
        stopService(service);
    }

    // The boolean check runs with only the no-arguments form; --enrolled is given, yet the answer
    // is false.
    auto service = startService({QStringLiteral("--enrolled"), QStringLiteral("--answers=no-arguments")});
    ASSERT_TRUE(service);
    testsupport::QtMessageCapture log;
    IpcDaemonConnector connector;
    EXPECT_FALSE(connector.isEnrolled());
    EXPECT_EQ(
        log.count(QtWarningMsg, QStringLiteral("Daemon connector: the answer to isEnrolled holds no boolean")), 1);
}

TEST_F(DaemonConnector, FailedCallIsLoggedAndDropsTheProxy)
{
    auto failing = startService({QStringLiteral("--answers=errors")});
    ASSERT_TRUE(failing);
    testsupport::QtMessageCapture log;
    IpcDaemonConnector connector;
    std::string url = "untouched";
    EXPECT_FALSE(connector.getCommandURL(url));
    EXPECT_EQ(url, "untouched");
    EXPECT_FALSE(connector.isEnrolled());
    // Two records, one per failed call: the first failure dropped the proxy, so isEnrolled looked
    // up and failed again.
    EXPECT_EQ(log.count(QtDebugMsg,
                  QStringLiteral("Proxy connection failed: org.freedesktop.DBus.Error.Failed: told to fail")),
        2);

    // The failing daemon still lives, but the next query looks the name up again.
    auto working
        = startService({QStringLiteral("--replace"), QStringLiteral("--command-url"), QStringLiteral("works")});
    ASSERT_TRUE(working);
    EXPECT_TRUE(connector.getCommandURL(url));
    EXPECT_EQ(url, "works");
}

// The same daemon on both roads: an unenroll request on the TCP link ends
// the enrolment that the connector reports.
TEST_F(DaemonConnector, UnenrollOnTheLinkEndsTheEnrolment)
{
    auto service = startService({QStringLiteral("--enrolled")});
    ASSERT_TRUE(service);
    IpcDaemonConnector connector;
    EXPECT_TRUE(connector.isEnrolled());

    QTcpSocket link;
    link.connectToHost(QHostAddress::LocalHost, service->port());
    ASSERT_TRUE(link.waitForConnected(testsupport::scaledMs(5000)));
    const std::string unenroll = testsupport::fromHex("08 02 10 01 1A 04 12 02 08 0B");
    // The frame carries the length taken from the std::string, so bytes after a zero byte are sent
    // too.
    link.write(IpcFrame::encode(unenroll.data(), static_cast<int>(unenroll.size())));
    // Waiting for the recorded event ensures the daemon has applied the request before the
    // connector is asked again.
    const QJsonObject recorded = service->waitForEvent(QStringLiteral("recorded"), testsupport::scaledMs(5000));
    EXPECT_EQ(recorded.value(QStringLiteral("what")).toString(), QStringLiteral("unenroll"));
    EXPECT_FALSE(connector.isEnrolled());
}

} // namespace
