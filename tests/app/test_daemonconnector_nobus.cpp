#include "app/IpcDaemonConnector.h"

#include "QtMessageCapture.h"

#include <QDir>

#include <gtest/gtest.h>

#include <string>

// Without a reachable system bus every query fails cleanly, with the debug
// record, and tries again the next time.
TEST(DaemonConnectorWithoutBus, QueriesFailWithTheDebugRecord)
{
    // Before the first use of the system bus in this program.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + QDir::temp().filePath(QStringLiteral("no-bus-here")).toUtf8());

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

    int failures = 0;
    for (const auto& record : log.records()) {
        if (record.type == QtDebugMsg && record.text.startsWith(QLatin1String("Proxy connection failed: "))) {
            ++failures;
        }
    }
    EXPECT_EQ(failures, 4);
}
